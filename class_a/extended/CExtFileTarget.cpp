#include "extended/CExtFileTarget.h"

#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <utility>

using qelm::CMessage;

CExtFileTarget::CExtFileTarget(qelm::CExpEval* evaluator, std::string name)
    : CFileTarget(std::move(name)), _evaluator(evaluator) {}

CExtFileTarget::~CExtFileTarget() = default;

void CExtFileTarget::reconfigure(std::string setting) {
  std::string text = std::move(setting);
  trim_left(text, ' ');
  trim_right(text, ' ');
  // The one place that needs the expression language: once the library has it, a plain name
  // becomes a string literal (`quote`) and both kinds compile into an expression that `fileName`
  // evaluates for every message.
  if (is_bracketed(text)) {
    QELM_THROW("CExtFileTarget::reconfigure", CMessage("Cannot configure log file target."),
               CMessage("Computed file names are not supported in this build."));
  }
  trim_left(text, '"');
  trim_right(text, '"');
  CFileTarget::reconfigure(text);
}
