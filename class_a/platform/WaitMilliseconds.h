// The whole milliseconds that a wait for a deadline asks the system for: the wait calls take
// milliseconds (poll, the event-object wait, Qt's timers), the clocks give microseconds. Inline:
// the reactor's wait works it out once per wait.
#pragma once

#include <cstdint>

namespace qelm::platform {

/// `seconds` plus `microseconds` (both of one sign: the parts of one time as ACE_Time_Value keeps
/// them, or 0 and the whole time in microseconds) in whole milliseconds, rounded up: a wait that
/// ends before its deadline would only be made again for the rest, spinning through zero-time
/// waits. 0 when no time is left; at most `cap`, so that a finite wait never reaches a value that
/// means "no limit".
constexpr int64_t millisecondsRoundedUp(int64_t seconds, int64_t microseconds, int64_t cap) {
  if (seconds < 0 || (seconds == 0 && microseconds <= 0)) return 0;
  // Beyond the cap whatever the microseconds add; below it the sum cannot overflow (the callers'
  // caps and times are far below 2^63 microseconds).
  if (seconds > cap / 1000) return cap;
  const int64_t milliseconds = (seconds * 1000000 + microseconds + 999) / 1000;
  return milliseconds < cap ? milliseconds : cap;
}

}  // namespace qelm::platform
