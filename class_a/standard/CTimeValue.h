// A moment or an interval of 32-bit seconds and 32-bit microseconds, for time-outs and rate
// limits. Clock readings come from the monotonic clock (not the wall clock), so stepping the
// system time never fires or stalls a time-out. Seconds arithmetic wraps modulo 2^32, and
// comparisons and differences go through the wrapped difference, so readings stay ordered across
// a wrap of the seconds field as long as they lie less than 2^31 seconds apart. What the engine's
// time-out and progress checks use for every datagram (a count converted, a sum, the order) is
// defined here, for the callers to inline.
#pragma once

#include <cstdint>
#include <string>

class CTimeValue {
 public:
  /// 0 seconds, 0 microseconds.
  CTimeValue() = default;
  /// Stores both as given, without normalising.
  CTimeValue(int32_t seconds, int32_t microseconds) : _seconds(seconds), _microseconds(microseconds) {}
  /// As setMicroseconds.
  CTimeValue(uint32_t microseconds) {  // NOLINT: a count of microseconds converts implicitly
    setMicroseconds(microseconds);
  }
  CTimeValue& operator=(uint32_t microseconds) {
    setMicroseconds(microseconds);
    return *this;
  }

  /// Seconds = count / 1000000, microseconds = count mod 1000000.
  void setMicroseconds(uint32_t count) {
    _seconds = asSigned(count / kMicrosecondsPerSecond);
    _microseconds = asSigned(count % kMicrosecondsPerSecond);
  }
  /// Sets the value to the monotonic clock's current reading.
  void now();
  /// seconds × 1000000 + microseconds, wrapping in 32 bits.
  uint32_t toMicroseconds() const;
  /// This minus `other` in microseconds, wrapping in 32 bits: exact for differences within about
  /// ±2147 seconds.
  int32_t diffMicroseconds(const CTimeValue& other) const;
  int32_t diffMicroseconds(uint32_t microseconds) const;

  /// The sum, carrying microseconds into seconds once (both operands are expected normalised).
  CTimeValue operator+(const CTimeValue& other) const {
    const uint32_t microseconds = asUnsigned(_microseconds) + asUnsigned(other._microseconds);
    const uint32_t seconds =
        asUnsigned(_seconds) + asUnsigned(other._seconds) + microseconds / kMicrosecondsPerSecond;
    return CTimeValue(asSigned(seconds), asSigned(microseconds % kMicrosecondsPerSecond));
  }
  CTimeValue operator+(uint32_t microseconds) const { return *this + CTimeValue(microseconds); }
  CTimeValue& operator+=(const CTimeValue& other);
  CTimeValue& operator+=(uint32_t microseconds);
  /// This becomes setMicroseconds of diffMicroseconds taken as unsigned: meaningful for
  /// non-negative differences below 4294.967296 seconds.
  CTimeValue& operator-=(const CTimeValue& other);
  CTimeValue& operator-=(uint32_t microseconds);
  /// The monotonic clock's current reading minus this, formed as -= forms it.
  CTimeValue elapsed() const;

  bool operator==(const CTimeValue& other) const {
    return _seconds == other._seconds && _microseconds == other._microseconds;
  }
  bool operator!=(const CTimeValue& other) const { return !(*this == other); }
  bool operator==(uint32_t microseconds) const { return *this == CTimeValue(microseconds); }
  /// Seconds compared through their wrapped difference, then microseconds.
  bool operator<(const CTimeValue& other) const {
    const int32_t seconds = asSigned(asUnsigned(_seconds) - asUnsigned(other._seconds));
    if (seconds != 0) return seconds < 0;
    return _microseconds < other._microseconds;
  }
  bool operator>(const CTimeValue& other) const { return !(*this < other) && !(*this == other); }
  bool operator<=(const CTimeValue& other) const { return *this < other || *this == other; }
  bool operator>=(const CTimeValue& other) const { return *this > other || *this == other; }

  /// "M minutes, S seconds, m ms, u us" for a count of microseconds.
  static std::string text(uint32_t microseconds);
  /// text of toMicroseconds.
  std::string text() const;

 private:
  static constexpr uint32_t kMicrosecondsPerSecond = 1000000;

  // Signed 32-bit results of wrapping arithmetic, computed in unsigned types.
  static int32_t asSigned(uint32_t value) { return static_cast<int32_t>(value); }
  static uint32_t asUnsigned(int32_t value) { return static_cast<uint32_t>(value); }

  int32_t _seconds = 0;
  int32_t _microseconds = 0;  // 0..999999 after any operation that normalises
};
