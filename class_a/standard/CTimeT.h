// Calendar time: a signed 64-bit count of seconds since 1970-01-01 00:00:00 UTC; -1 means
// "infinite" to the callers that give it that meaning (it takes part in arithmetic as -1).
// Arithmetic wraps modulo 2^64; division by zero and INT64_MIN / -1 throw.
#pragma once

#include <cstdint>
#include <ctime>

namespace qelm {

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
  void set(time_t value) { _value = value; }
  /// Sets the value to the current calendar time.
  void setNow();
  static CTimeT now();
  static time_t infinite() { return -1; }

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
  static uint64_t u(time_t v) { return static_cast<uint64_t>(v); }
  static time_t wrap(uint64_t v) { return static_cast<time_t>(v); }

  time_t _value = 0;
};

}  // namespace qelm
