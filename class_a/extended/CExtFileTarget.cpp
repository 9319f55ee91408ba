#include "extended/CExtFileTarget.h"

#include "exp_eval/CMultiVariant.h"
#include "standard/CException.h"
#include "standard/qelm_text.h"

#include <utility>

CExtFileTarget::CExtFileTarget(qelm::CExpEval* evaluator, std::string name)
    : CFileTarget(std::move(name)), _expression(evaluator) {}

CExtFileTarget::~CExtFileTarget() = default;

void CExtFileTarget::reconfigure(std::string setting) {
  std::string text = std::move(setting);
  trim_left(text, ' ');
  trim_right(text, ' ');
  // A plain name becomes a string literal, so that whatever it holds ("/", "-", spaces) is one
  // operand and not an expression. This is the only quoting: the expression compiles the text
  // as written.
  if (!is_bracketed(text)) text = quote(text);
  try {
    _expression = qelm::CExpression::Verbatim{text};
    CFileTarget::reconfigure(text);
  } catch (const qelm::CException& e) {
    _throwAsOwn(e);
  }
}

std::string CExtFileTarget::fileName() {
  const qelm::CMultiVariant& values = *_expression;
  return values.empty() ? std::string() : values.begin()->string();
}
