// Suspends the calling thread. Resolution is one millisecond: a rest below it is dropped.
#pragma once

#include <cstdint>

namespace qelm {

class CSleep {
 public:
  virtual ~CSleep() = default;

  /// Sleeps seconds * 1000 + nanoseconds / 1000000 milliseconds; a negative total sleeps 0.
  static void sleep(int32_t seconds, int32_t nanoseconds);
  static void seconds(int32_t s);
  static void milliseconds(int32_t ms);
  static void usleep(int32_t us);
  static void nanoseconds(int32_t ns);

  /// The milliseconds that sleep(seconds, nanoseconds) waits (divisions truncate toward zero).
  static int64_t totalMilliseconds(int32_t seconds, int32_t nanoseconds);
  // The (seconds, nanoseconds) pairs the other forms hand to sleep().
  static int64_t millisecondsOf(int32_t ms) { return totalMilliseconds(ms / 1000, (ms % 1000) * 1000000); }
  static int64_t millisecondsOfMicro(int32_t us) {
    return totalMilliseconds(us / 1000000, (us % 1000000) * 1000);
  }
};

}  // namespace qelm
