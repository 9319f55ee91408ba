/*
 * Implements the exception: construction stamps the current time, copies start unreported, and
 * notify hands one shared heap clone to a handler at most once per exception. reason fills its
 * template from the system text of the error code only when asked and only while the template is
 * empty; report builds the text from copies of both messages, translated when a catalogue is
 * given. severityMask and severityText convert between comma-separated names and bits through one
 * name table.
 */
#include "standard/CException.h"

#include "platform/SystemError.h"
#include "standard/CIExceptionFacade.h"
#include "standard/CMessageStore.h"
#include "standard/CThrow.h"
#include "standard/CTimeT.h"

#include <memory>

namespace qelm {
namespace {

// Only the space character is trimmed, not tabs; a piece of spaces alone becomes empty. Example: "
// warning " has first 1 and last 7, so substr(1, 7) gives "warning".
std::string trimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Pairs a severity name with its bit; both severityMask and severityText search the same table.
struct SeverityName {
  const char* name;
  int32_t bit;
};

// The order in which severityText lists the bits.
constexpr SeverityName kSeverityNames[] = {
    {"error", CException::severityError}, {"warning", CException::severityWarning},
    {"info", CException::severityInfo},   {"audit", CException::severityAudit},
    {"debug", CException::severityDebug}, {"verbose", CException::severityVerbose},
};

}  // namespace

CException::CException() : _time(CTimeT::now().value()) {}

// `_reported` is reset rather than copied, so the clone that notify hands on can itself be
// notified again.
CException::CException(const CException& other)
    : _origin(other._origin),
      _line(other._line),
      _file(other._file),
      _message(other._message),
      _reason(other._reason),
      _module(other._module),
      _function(other._function),
      _errorCode(other._errorCode),
      _severity(other._severity),
      _time(other._time),
      _object(other._object),
      _reported(false) {}

CException::~CException() = default;

void CException::notify(CIExceptionFacade* handler) {
  if (_reported || handler == nullptr) return;
  // Held by unique_ptr until the shared pointer has its count, so a failed allocation there
  // does not leak the copy.
  std::unique_ptr<CException> copy(clone());
  CExceptionPtr shared(copy.get());
  copy.release();
  handler->push(shared);
  _reported = true;
}

CException* CException::clone() const { return new CException(*this); }

const CMessage& CException::reason() const {
  // Both conditions are needed: a reason set explicitly is never overwritten, and error code 0
  // leaves an empty reason empty.
  if (_reason.templateText().empty() && _errorCode != 0) {
    _reason.setTemplateText(systemErrorText(_errorCode));
  }
  return _reason;
}

CMessage& CException::reason() {
  // The const overload does the fill, through the mutable field; this one then returns the same
  // member for changes.
  static_cast<const CException&>(*this).reason();
  return _reason;
}

std::string CException::location() const {
  return _origin + ", " + _file + ", " + std::to_string(_line);
}

std::string CException::report(const CMessageStore* catalogue) const {
  // Headline and reason are copied before translation, so the exception's own messages keep their
  // templates.
  CMessage headline(_message);
  if (catalogue != nullptr) catalogue->translate(headline);
  std::string text = headline.format();
  // Calling reason() here stores the system text in the exception as a side effect, before the
  // copy is taken.
  CMessage detail(reason());
  if (catalogue != nullptr && _errorCode == 0) catalogue->translate(detail);
  const std::string& why = detail.format();
  if (!why.empty()) text += " (" + why + ")";
  return text;
}

// Example: "error, debug" gives 4 | 8 = 12. "all" sets every bit, and names after it only OR into
// that. A trailing comma ends the loop without a piece, but an empty or blank piece between or
// after commas matches no name and throws.
int32_t CException::severityMask(const std::string& text) {
  int32_t mask = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string piece = trimSpaces(text.substr(start, comma - start));
    start = comma + 1;
    // "all" assigns instead of OR-ing, but since every bit is already set the result does not
    // depend on where it appears.
    if (piece == "all") {
      mask = severityAll;
      continue;
    }
    bool known = false;
    for (const auto& entry : kSeverityNames) {
      if (piece == entry.name) {
        mask |= entry.bit;
        known = true;
        break;
      }
    }
    if (!known) {
      QELM_THROW_STATIC("CException::severityMask",
                        CMessage("Cannot parse severity mask '%1'.") << piece,
                        CMessage("Invalid value."));
    }
  }
  return mask;
}

// Example: 12 gives "error,debug", listed in table order whatever the bit values; bits outside the
// table are ignored, and -1 gives all six names.
std::string CException::severityText(int32_t bits) {
  std::string text;
  for (const auto& entry : kSeverityNames) {
    if ((bits & entry.bit) == 0) continue;
    if (!text.empty()) text += ",";
    text += entry.name;
  }
  return text;
}

std::string CException::systemErrorText(int32_t code) { return platform::errorText(code); }

}  // namespace qelm
