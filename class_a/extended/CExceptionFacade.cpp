#include "extended/CExceptionFacade.h"

#include "extended/CMasterController.h"
#include "extended/CSyncLog.h"
#include "standard/CThrow.h"

using qelm::CException;
using qelm::CMessage;

namespace {

const size_t kMaxEntries = 25;

}  // namespace

CExceptionFacade::CExceptionFacade(CMasterController* owner) : _owner(owner) {}

CExceptionFacade::~CExceptionFacade() = default;

void CExceptionFacade::push(qelm::CExceptionPtr exception) {
  _stack.push_back(exception);
  if (_stack.size() <= kMaxEntries) return;
  CMessage notice(
      "The exception stack is exhausted. The next %1 message(s) are from the exception stack.");
  notice << static_cast<unsigned int>(_stack.size());
  // The entries are off the stack while the notice is written: a target that fails while
  // writing it (a log file whose computed name fails) pushes onto this facade again, and that
  // push must start a new stack rather than announce this one once more, endlessly.
  Stack announced;
  announced.swap(_stack);
  try {
    _owner->log()->log(CException::severityError, notice, 0);
  } catch (...) {
    _stack.splice(_stack.begin(), announced);
    throw;
  }
  _stack.splice(_stack.begin(), announced);
  flush();
}

void CExceptionFacade::clear() { _stack.clear(); }

int32_t CExceptionFacade::severity() const {
  if (_stack.empty()) {
    QELM_THROW("CExceptionFacade::severity", CMessage("Cannot compute exception severity."),
               CMessage("Exception stack is empty."));
  }
  return _stack.back()->severity();
}

std::string CExceptionFacade::text() const {
  std::string text;
  for (const qelm::CExceptionPtr& entry : _stack) {
    if (!text.empty()) text += " / ";
    text += entry->report();
  }
  return text;
}

std::string CExceptionFacade::describe() const {
  if (_stack.empty()) return "<No data>";
  CException described(*_stack.front().get());
  described.setReason(_stack.back()->reason());
  return described.report();
}

void CExceptionFacade::flush() {
  Stack flushing;
  flushing.swap(_stack);
  try {
    _owner->log()->logExceptions(flushing);
  } catch (...) {
    _stack.splice(_stack.begin(), flushing);
    throw;
  }
}

const CException& CExceptionFacade::inner() const {
  if (_stack.empty()) {
    QELM_THROW("CExceptionFacade::inner", CMessage("Cannot retrieve inner exception."),
               CMessage("Exception stack is empty."));
  }
  return *_stack.front().get();
}

const CException& CExceptionFacade::outer() const {
  if (_stack.empty()) {
    QELM_THROW("CExceptionFacade::outer", CMessage("Cannot retrieve outer exception."),
               CMessage("Exception stack is empty."));
  }
  return *_stack.back().get();
}
