/*
 * Checks millisecondsRoundedUp for times already past, partial milliseconds that round up, and
 * values clamped to the cap.
 */
#include "platform/WaitMilliseconds.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qelm::platform {
namespace {

TEST(WaitMilliseconds, RoundsUpToWholeMillisecondsWithinTheCap) {
  constexpr int64_t kCap = 0xFFFFFFFE;  // one below what the event-object wait takes as endless
  struct Case {
    const char* name;
    int64_t seconds;
    int64_t microseconds;
    int64_t cap;
    int64_t expected;
  };
  // Worked cap cases: 4294967 s plus 294000 µs is (4294967294000000 + 294000 + 999) / 1000 =
  // 4294967294, exactly kCap; 295000 µs gives one more and is clamped. INT64_MAX seconds, and
  // 3000000 s against an int cap, leave through the early `seconds > cap / 1000` return before any
  // multiplication.
  const Case cases[] = {
      {"nothing left", 0, 0, kCap, 0},
      {"past the deadline", 0, -1, kCap, 0},
      {"seconds past the deadline", -2, -500, kCap, 0},
      {"one microsecond", 0, 1, kCap, 1},
      {"one millisecond", 0, 1000, kCap, 1},
      {"just over one millisecond", 0, 1001, kCap, 2},
      {"seconds and microseconds", 2, 500, kCap, 2001},
      {"microseconds beyond a second", 0, 2500000, kCap, 2500},
      {"the cap itself", 4294967, 294000, kCap, kCap},
      {"beyond the cap", 4294967, 295000, kCap, kCap},
      {"seconds far beyond any cap", INT64_MAX, 999999, kCap, kCap},
      {"a cap of an int", 3000000, 0, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(millisecondsRoundedUp(c.seconds, c.microseconds, c.cap), c.expected);
  }
}

}  // namespace
}  // namespace qelm::platform
