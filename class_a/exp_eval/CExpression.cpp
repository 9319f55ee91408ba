/*
 * Stores an expression text and compiles it through the bound evaluator. Plain text is quoted
 * first, so it compiles as one operand. Dereferencing clears the result list and has the evaluator
 * execute the shared tree into it. A failure in either compiling or executing goes through _fail,
 * which notifies the controller's exception facade and throws a new exception naming the text.
 */
#include "exp_eval/CExpression.h"

#include "exp_eval/CExpEval.h"
#include "extended/CExceptionFacade.h"
#include "extended/CMasterController.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <utility>

namespace qelm {

CExpression::CExpression(CExpEval* evaluator) : _evaluator(evaluator) {}

CExpression::CExpression(CExpEval* evaluator, std::string text) : _evaluator(evaluator) {
  *this = std::move(text);
}

CExpression::CExpression(const CExpression& other)
    : _evaluator(other._evaluator), _text(other._text), _tree(other._tree) {}

CExpression& CExpression::operator=(const CExpression& other) {
  // The copy is made first, so a throwing copy leaves this object unchanged; _result is not
  // swapped, so each expression keeps its own list.
  CExpression copy(other);
  std::swap(_evaluator, copy._evaluator);
  _text.swap(copy._text);
  _tree.swap(copy._tree);
  return *this;
}

CExpression::~CExpression() = default;

CMultiVariant& CExpression::operator*() {
  // The list is cleared before executing, so a failed run never leaves the previous values behind.
  _result.clear();
  try {
    _evaluator->execute(_result, _tree);
  } catch (CException& e) {
    _fail(e, "CExpression::operator*", "Cannot execute expression '%1'.", _text);
  }
  return _result;
}

CExpression& CExpression::operator=(std::string text) {
  // For example, abc compiles as 'abc', while [1 + 2] compiles as written.
  const std::string compiled = isPlainText(text) ? quote(text) : text;
  return _assign(std::move(text), compiled);
}

CExpression& CExpression::operator=(Verbatim verbatim) {
  const std::string compiled = verbatim.text;
  return _assign(std::move(verbatim.text), compiled);
}

CExpression& CExpression::_assign(std::string text, const std::string& compiled) {
  _text = std::move(text);
  // An empty text leaves a null tree; isEmpty reports it, but toString and operator== then
  // dereference null.
  if (_text.empty()) {
    _tree = nullptr;
    return *this;
  }
  try {
    _tree = _evaluator->compile(compiled);
  } catch (CException& e) {
    // By this point _text already holds the new text, while _tree still holds the previous tree.
    _fail(e, "CExpression::operator=", "Cannot parse expression '%1'.", compiled);
  }
  return *this;
}

bool CExpression::operator==(const CExpression& other) const {
  return _text == other._text && _tree->tokens() == other._tree->tokens();
}

bool CExpression::isEmpty() const { return _tree.isNull() || _tree.get()->size() == 0; }

std::string CExpression::toString() const {
  const CTokenList& tokens = _tree->tokens();
  std::string text;
  // The tokens are walked from the back to the front to give the postfix order, with no separator
  // between them.
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) text += token->toString();
  return text;
}

bool CExpression::isPlainText(std::string text) { return !is_bracketed(std::move(text)); }

std::string CExpression::quote(std::string text) {
  trim_left(text, ' ');
  trim_right(text, ' ');
  const auto enclosedIn = [&text](char quote) {
    return !text.empty() && text.front() == quote && text.back() == quote;
  };
  // For example, ' "x" ' returns "x" unchanged, while a returns 'a'.
  if (enclosedIn('"') || enclosedIn('\'')) return text;
  return "'" + text + "'";
}

void CExpression::_fail(CException& caught, const char* function, const char* headline,
                        const std::string& text) {
  CMasterController* controller = _evaluator->controller();
  // Without a controller the facade passed is null.
  caught.notify(controller != nullptr ? controller->getExceptionFacade() : nullptr);
  throwException(QELM_SITE(function), originOf(this), this, 0, caught.severity(),
                 CMessage(headline) << text, CMessage("Expression does not evaluate."));
}

}  // namespace qelm
