// Calendar time: a signed 64-bit count of seconds since 1970-01-01 00:00:00 UTC; -1 means
// "infinite" to the callers that give it that meaning (it takes part in arithmetic as -1).
// Arithmetic wraps modulo 2^64; division by zero and INT64_MIN / -1 throw. The local-time text
// forms read the process's time zone (TZ); the formatted forms also the C locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

namespace qelm {

class CStringMap;

class CTimeT {
 public:
  CTimeT() = default;
  CTimeT(const CTimeT&) = default;
  CTimeT(time_t value) : _value(value) {}  // NOLINT: a time converts from time_t by design
  virtual ~CTimeT() = default;

  CTimeT& operator=(const CTimeT&) = default;
  CTimeT& operator=(time_t value) {
    _value = value;
    return *this;
  }

  time_t value() const { return _value; }
  /// The value in place, native byte order; valid while the time lives (raw byte access).
  const time_t* raw_value() const { return &_value; }
  void set(time_t value) { _value = value; }
  /// Sets the value to the current calendar time.
  void setNow();
  static CTimeT now();
  static time_t infinite() { return -1; }

  // Date text: 24 characters, "Fri Jan 02 00:00:00 1970" (English names, zero-padded day).

  /// The date text in UTC. Throws "Cannot display time string." / "Invalid time." for a negative
  /// value (infinite included) or one the C library cannot break down; the value is unchanged.
  std::string dateUTC() const;
  /// The date text in local time; fails as `dateUTC`.
  std::string dateLocal() const;
  std::string date(bool local) const { return local ? dateLocal() : dateUTC(); }

  /// Reads "[weekday] month day [hh:mm:ss] year", tokens separated by one or more spaces, names
  /// in any case, text after the year ignored; fields out of range are normalised ("Jan 32" is
  /// Feb 01). The weekday is not checked against the date. Sets the value to the instant at which
  /// a UTC clock shows that date and returns true; returns false with the value 0 when the text
  /// does not fit or gives a time that `dateUTC` cannot show (before 1970, or beyond the C
  /// library's range), so that every time read from text prints again.
  bool parseDateUTC(std::string text) { return parseDate(std::move(text), false); }
  /// As `parseDateUTC` for a date on the local clock; a time in a daylight-saving gap or overlap
  /// is resolved as the C library's mktime resolves it.
  bool parseDateLocal(std::string text) { return parseDate(std::move(text), true); }
  bool setDate(bool local, std::string text) { return parseDate(std::move(text), local); }

  /// strftime of the value broken down in local time, at most 255 characters (a longer result
  /// gives the empty text). Throws "Cannot format time string." with the reason "Invalid format
  /// specifier." for a null format and "Invalid time." for a negative value or one the C library
  /// cannot break down. "%x %X" in the C locale is "MM/DD/YY HH:MM:SS".
  std::string formatLocal(const char* format) const;
  /// As `formatLocal`, broken down in UTC.
  std::string formatUTC(const char* format) const;

  /// "infinite" for -1; otherwise the low 32 bits as signed seconds printed as hours, minutes and
  /// seconds without leading zeros ("1:2:5"; negative seconds give negative parts).
  std::string durationText() const;
  /// Reads "infinite" or "infinity" (any case, the whole text) as -1, otherwise up to six
  /// ':'-separated fields from the right: seconds, minutes, hours, days, months of 30 days, years
  /// of 365 days. A field is read like strtol (leading white space, sign, digits up to the first
  /// other byte; none reads as 0). Returns false with the value 0 for the empty text and for a
  /// field beyond the signed 32-bit range.
  bool parseDuration(std::string text);

  /// Empties the map and fills "day", "month", "date", "time" and "year" from the UTC date text.
  /// Throws as `dateUTC`, before the map is touched.
  void toStringMapUTC(CStringMap& map) const;
  /// As `toStringMapUTC` from the local date text.
  void toStringMapLocal(CStringMap& map) const;

  bool operator==(const CTimeT& r) const { return _value == r._value; }
  bool operator!=(const CTimeT& r) const { return _value != r._value; }
  bool operator<(const CTimeT& r) const { return _value < r._value; }
  bool operator<=(const CTimeT& r) const { return _value <= r._value; }
  bool operator>(const CTimeT& r) const { return _value > r._value; }
  bool operator>=(const CTimeT& r) const { return _value >= r._value; }
  bool operator==(time_t r) const { return _value == r; }
  bool operator!=(time_t r) const { return _value != r; }
  bool operator<(time_t r) const { return _value < r; }
  bool operator<=(time_t r) const { return _value <= r; }
  bool operator>(time_t r) const { return _value > r; }
  bool operator>=(time_t r) const { return _value >= r; }

  CTimeT operator+(const CTimeT& r) const { return CTimeT(wrap(u(_value) + u(r._value))); }
  CTimeT operator-(const CTimeT& r) const { return CTimeT(wrap(u(_value) - u(r._value))); }
  CTimeT operator*(const CTimeT& r) const { return CTimeT(wrap(u(_value) * u(r._value))); }
  /// Truncates toward zero; a zero divisor and INT64_MIN / -1 throw "Cannot divide time.".
  CTimeT operator/(const CTimeT& r) const;
  CTimeT operator+(time_t r) const { return *this + CTimeT(r); }
  CTimeT operator-(time_t r) const { return *this - CTimeT(r); }
  CTimeT operator*(time_t r) const { return *this * CTimeT(r); }
  CTimeT operator/(time_t r) const { return *this / CTimeT(r); }
  CTimeT& operator+=(const CTimeT& r) { return *this = *this + r; }
  CTimeT& operator-=(const CTimeT& r) { return *this = *this - r; }
  CTimeT& operator+=(time_t r) { return *this = *this + r; }
  CTimeT& operator-=(time_t r) { return *this = *this - r; }
  CTimeT operator-() const { return CTimeT(wrap(0 - u(_value))); }
  CTimeT& operator++() { return *this += 1; }
  CTimeT& operator--() { return *this -= 1; }
  CTimeT operator++(int) {
    CTimeT before(*this);
    ++*this;
    return before;
  }
  CTimeT operator--(int) {
    CTimeT before(*this);
    --*this;
    return before;
  }

 private:
  bool parseDate(std::string text, bool local);
  std::string _formattedTime(const char* format, const struct tm* time) const;
  static void toStringMap(std::string text, CStringMap& map);

  static uint64_t u(time_t v) { return static_cast<uint64_t>(v); }
  static time_t wrap(uint64_t v) { return static_cast<time_t>(v); }

  time_t _value = 0;
};

}  // namespace qelm
