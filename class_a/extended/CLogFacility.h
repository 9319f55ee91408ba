// A syslog facility number with its names ("kern" 0 ... "local7" 23); 3 ("daemon") by default.
#pragma once

#include <cstdint>
#include <string>

class CLogFacility {
 public:
  /// "daemon" (3).
  CLogFacility() = default;
  explicit CLogFacility(int32_t type) : _type(type) {}
  /// As `fromString`.
  explicit CLogFacility(const std::string& name);
  CLogFacility(const CLogFacility&) = default;
  CLogFacility& operator=(const CLogFacility&) = default;
  virtual ~CLogFacility();

  /// A facility name in any case; any other text is read as leading decimal digits (after
  /// blanks and a sign, like atoi, clamped to 32 bits), no digits giving 0.
  virtual void fromString(const std::string& text);
  /// The facility's name, or its decimal digits when it has none.
  virtual std::string toString() const;

  int32_t type() const { return _type; }
  void setType(int32_t type) { _type = type; }

 private:
  void _parse(const std::string& text);

  int32_t _type = 3;
};
