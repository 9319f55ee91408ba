#include "standard/CTimeValue.h"

#include <chrono>

// Stands in for the system time as a file time: time-outs must not follow steps of the wall
// clock, and the monotonic clock's seconds stay far below 2^31 for any real uptime. Read for every
// datagram: the library's steady clock is CLOCK_MONOTONIC and hands its reading back as a value
// (what that saves per block is in docs/benchmarks.md).
void CTimeValue::now() {
  using namespace std::chrono;
  const nanoseconds reading = steady_clock::now().time_since_epoch();
  const seconds whole = duration_cast<seconds>(reading);
  _seconds = asSigned(static_cast<uint32_t>(static_cast<uint64_t>(whole.count())));
  _microseconds = static_cast<int32_t>(duration_cast<microseconds>(reading - whole).count());
}

uint32_t CTimeValue::toMicroseconds() const {
  return asUnsigned(_seconds) * kMicrosecondsPerSecond + asUnsigned(_microseconds);
}

int32_t CTimeValue::diffMicroseconds(const CTimeValue& other) const {
  uint32_t seconds = asUnsigned(_seconds) - asUnsigned(other._seconds);
  int64_t microseconds = static_cast<int64_t>(_microseconds) - other._microseconds;
  if (microseconds < 0) {
    seconds -= 1;
    microseconds += kMicrosecondsPerSecond;
  }
  return asSigned(seconds * kMicrosecondsPerSecond + static_cast<uint32_t>(microseconds));
}

int32_t CTimeValue::diffMicroseconds(uint32_t microseconds) const {
  return diffMicroseconds(CTimeValue(microseconds));
}

CTimeValue& CTimeValue::operator+=(const CTimeValue& other) { return *this = *this + other; }

CTimeValue& CTimeValue::operator+=(uint32_t microseconds) {
  return *this = *this + CTimeValue(microseconds);
}

CTimeValue& CTimeValue::operator-=(const CTimeValue& other) {
  setMicroseconds(asUnsigned(diffMicroseconds(other)));
  return *this;
}

CTimeValue& CTimeValue::operator-=(uint32_t microseconds) {
  return *this -= CTimeValue(microseconds);
}

CTimeValue CTimeValue::elapsed() const {
  CTimeValue current;
  current.now();
  current -= *this;
  return current;
}

std::string CTimeValue::text(uint32_t microseconds) {
  const uint32_t minutes = microseconds / 60000000u;
  const uint32_t rest = microseconds % 60000000u;
  const uint32_t seconds = rest / kMicrosecondsPerSecond;
  const uint32_t fraction = rest % kMicrosecondsPerSecond;
  return std::to_string(minutes) + " minutes, " + std::to_string(seconds) + " seconds, " +
         std::to_string(fraction / 1000) + " ms, " + std::to_string(fraction % 1000) + " us";
}

std::string CTimeValue::text() const { return text(toMicroseconds()); }
