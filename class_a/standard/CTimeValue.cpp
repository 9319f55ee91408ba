#include "standard/CTimeValue.h"

#include <cassert>
#include <ctime>

// Stands in for the system time as a file time: time-outs must not follow steps of the wall
// clock, and the monotonic clock's seconds stay far below 2^31 for any real uptime.
void CTimeValue::now() {
  timespec ts{};
  const int rc = clock_gettime(CLOCK_MONOTONIC, &ts);
  assert(rc == 0 && "the monotonic clock is always there on Linux");
  (void)rc;
  _seconds = asSigned(static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec)));
  _microseconds = static_cast<int32_t>(ts.tv_nsec / 1000);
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
