// The library's one exception type, thrown by value and caught by const reference. Every throw
// site goes through the helpers of "standard/CThrow.h", which fill origin, file, line, messages,
// module word, function, system code, severity and object.
#pragma once

#include <cstdint>
#include <string>

#include "standard/CMessage.h"

namespace qelm {

class CIExceptionFacade;
class CMessageStore;

class CException {
 public:
  /// Severity bits; "all" is every bit.
  enum Severity : int32_t {
    severityInfo = 1,
    severityWarning = 2,
    severityError = 4,
    severityDebug = 8,
    severityAudit = 0x10,
    severityVerbose = 0x20,
    severityAll = -1,
  };

  /// Empty texts, line 0, error code 0, severity 0, no object, not reported, time = now.
  CException();
  /// Copies every field, the time stamp included; the copy starts not reported.
  CException(const CException& other);
  CException& operator=(const CException& other) = default;
  virtual ~CException();

  /// Hands a heap copy of this exception (made by `clone`, shared through a CExceptionPtr) to
  /// `handler`'s push and marks this exception reported. Does nothing when `handler` is null or
  /// the exception is already reported. When push throws, the exception propagates and this
  /// exception stays not reported.
  virtual void notify(CIExceptionFacade* handler);
  /// A heap copy made by the copy constructor; the caller owns it.
  virtual CException* clone() const;

  void setOrigin(const std::string& origin) { _origin = origin; }
  void setFile(const std::string& file) { _file = file; }
  void setFunction(const std::string& function) { _function = function; }
  void setLine(int32_t line) { _line = line; }
  void setErrorCode(int32_t code) { _errorCode = code; }
  void setSeverity(int32_t severity) { _severity = severity; }
  void setMessage(const CMessage& message) { _message = message; }
  void setReason(const CMessage& reason) { _reason = reason; }
  void setModule(const std::string& module) { _module = module; }
  void setObject(const void* object) { _object = object; }

  const std::string& origin() const { return _origin; }
  const std::string& file() const { return _file; }
  int32_t line() const { return _line; }
  const CMessage& message() const { return _message; }
  CMessage& message() { return _message; }
  /// The reason; when its template is empty and the error code is not 0, the template is first
  /// set to the system's text of the code (the change stays in the exception).
  const CMessage& reason() const;
  CMessage& reason();
  const std::string& module() const { return _module; }
  const std::string& function() const { return _function; }
  int32_t errorCode() const { return _errorCode; }
  int32_t severity() const { return _severity; }
  int64_t time() const { return _time; }
  const void* object() const { return _object; }
  bool reported() const { return _reported; }

  /// Origin, file and line joined by ", ".
  std::string location() const;

  /// The formatted headline, followed by " (" formatted reason ")" when that is not empty. With a
  /// catalogue, copies of the headline and (when the error code is 0) of the reason are translated
  /// first; a reason holding the system's text of an error code is never translated. The
  /// exception's own messages keep their templates and numbers.
  std::string report(const CMessageStore* catalogue = nullptr) const;

  /// The bits of a comma-separated list of severity names ("all" gives every bit, the empty text
  /// 0). Throws "Cannot parse severity mask '%1'." / "Invalid value." for any other piece.
  static int32_t severityMask(const std::string& text);
  /// Names of the set bits in the order error, warning, info, audit, debug, verbose, joined by ",".
  static std::string severityText(int32_t bits);
  /// The system's text for an error code; "Unknown error code N" when there is none; "" for 0.
  static std::string systemErrorText(int32_t code);

 protected:
  void markReported() { _reported = true; }

 private:
  std::string _origin;
  int32_t _line = 0;
  std::string _file;
  CMessage _message;
  mutable CMessage _reason;  // reason() may fill in the system text
  std::string _module;
  std::string _function;
  int32_t _errorCode = 0;
  int32_t _severity = 0;
  int64_t _time = 0;
  const void* _object = nullptr;
  bool _reported = false;
};

}  // namespace qelm
