/*
 * Checks CTimeValue's 32-bit arithmetic: splitting microsecond counts, sums that carry once,
 * differences that borrow, and ordering. Several cases sit on the wrap of the seconds field,
 * between the largest and smallest `int32_t`. The clock tests compare `now()` with direct
 * CLOCK_MONOTONIC readings and check that `elapsed()` stays small and non-negative.
 */
#include "standard/CTimeValue.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(CTimeValue, MicrosecondCounts) {
  EXPECT_EQ(CTimeValue(0u), CTimeValue(0, 0));
  // The largest count, 4294967295, splits into 4294 s and 967295 µs.
  EXPECT_EQ(CTimeValue(4294967295u), CTimeValue(4294, 967295));
  CTimeValue t;
  t = 1500000u;
  EXPECT_EQ(t, CTimeValue(1, 500000));
  EXPECT_TRUE(t == 1500000u);
  EXPECT_FALSE(t == 1500001u);
  EXPECT_EQ(t.toMicroseconds(), 1500000u);
  // 4295 s is 4295000000 µs, which wraps past 2^32 (4294967296) to 32704.
  EXPECT_EQ(CTimeValue(4295, 0).toMicroseconds(), 32704u) << "wraps in 32 bits";
}

TEST(CTimeValue, SumsCarryOnce) {
  struct Case {
    const char* name;
    CTimeValue a;
    CTimeValue b;
    CTimeValue sum;
  };
  // Largest carry: 999999 + 999999 = 1999998 µs, which carries one second and leaves 999998, so 1
  // + 1 + 1 = 3 s. In the wrap case, kMax plus the carried second becomes kMin.
  const Case cases[] = {
      {"carry", CTimeValue(0, 999999), CTimeValue(0, 1), CTimeValue(1, 0)},
      {"no carry", CTimeValue(2, 100), CTimeValue(3, 200), CTimeValue(5, 300)},
      {"largest carry", CTimeValue(1, 999999), CTimeValue(1, 999999), CTimeValue(3, 999998)},
      {"seconds wrap", CTimeValue(kMax, 900000), CTimeValue(0, 200000), CTimeValue(kMin, 100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a + c.b, c.sum);
    CTimeValue a = c.a;
    a += c.b;
    EXPECT_EQ(a, c.sum);
  }
  EXPECT_EQ(CTimeValue(0, 999999) + 1u, CTimeValue(1, 0));
  CTimeValue t(7, 999000);
  t += 300000u;
  EXPECT_EQ(t, CTimeValue(8, 299000));
}

TEST(CTimeValue, DifferencesBorrowAndWrap) {
  struct Case {
    const char* name;
    CTimeValue a;
    CTimeValue b;
    int32_t difference;
  };
  const Case cases[] = {
      {"borrow", CTimeValue(5, 100), CTimeValue(4, 900), 999200},
      {"negative borrow", CTimeValue(4, 900), CTimeValue(5, 100), -999200},
      {"equal", CTimeValue(9, 9), CTimeValue(9, 9), 0},
      {"across the seconds wrap", CTimeValue(kMin, 100), CTimeValue(kMax, 900), 999200},
      {"back across the wrap", CTimeValue(kMax, 900), CTimeValue(kMin, 100), -999200},
      {"about 2147 seconds", CTimeValue(2147, 483647), CTimeValue(0, 0), kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.diffMicroseconds(c.b), c.difference);
  }
  EXPECT_EQ(CTimeValue(3, 0).diffMicroseconds(2500000u), 500000);

  CTimeValue t(5, 100);
  t -= CTimeValue(4, 900);
  EXPECT_EQ(t, CTimeValue(0, 999200));
  CTimeValue later(kMin, 100);
  later -= CTimeValue(kMax, 900);
  EXPECT_EQ(later, CTimeValue(0, 999200)) << "an interval across the seconds wrap";
  CTimeValue negative(0, 0);
  negative -= 1u;
  // 0 - 1 µs is -1, and taken as unsigned that is 4294967295 µs, split into 4294 s and 967295 µs.
  EXPECT_EQ(negative, CTimeValue(4294, 967295)) << "a negative difference is taken as unsigned";
}

TEST(CTimeValue, Ordering) {
  struct Case {
    const char* name;
    CTimeValue a;
    CTimeValue b;
    bool less;
    bool equal;
  };
  const Case cases[] = {
      {"smaller microseconds", CTimeValue(3, 5), CTimeValue(3, 6), true, false},
      {"smaller seconds", CTimeValue(2, 999999), CTimeValue(3, 0), true, false},
      {"equal", CTimeValue(3, 5), CTimeValue(3, 5), false, true},
      {"greater", CTimeValue(4, 0), CTimeValue(3, 999999), false, false},
      {"negative seconds", CTimeValue(-1, 0), CTimeValue(0, 0), true, false},
      {"reading after the wrap is later", CTimeValue(kMax, 999999), CTimeValue(kMin, 0), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.a > c.b, !c.less && !c.equal);
    EXPECT_EQ(c.a <= c.b, c.less || c.equal);
    EXPECT_EQ(c.a >= c.b, !c.less);
    // Also checks the swapped operands so the ordering is consistent in both directions.
    EXPECT_EQ(c.b < c.a, !c.less && !c.equal) << "the reverse order";
  }
}

// The progress throttle: a report is due once the clock passes the last report plus 300 ms. Near
// the wrap of the seconds field that sum wraps too, and must still compare as later.
TEST(CTimeValue, ThrottleDeadlineSurvivesTheSecondsWrap) {
  const CTimeValue lastReport(kMax, 800000);
  // 800000 + 300000 µs carries one second, and kMax + 1 wraps to kMin with 100000 µs left.
  const CTimeValue deadline = lastReport + 300000u;
  EXPECT_EQ(deadline, CTimeValue(kMin, 100000));
  EXPECT_FALSE(CTimeValue(kMax, 999999) > deadline);
  EXPECT_FALSE(CTimeValue(kMin, 50000) > deadline);
  EXPECT_TRUE(CTimeValue(kMin, 200000) > deadline);
  // kMin - kMax is 1 s, and 200000 - 800000 µs borrows it, leaving 400000 µs.
  EXPECT_EQ(CTimeValue(kMin, 200000).diffMicroseconds(lastReport), 400000);
}

TEST(CTimeValue, ClockReadingsAdvanceAndElapsedIsSmall) {
  CTimeValue first;
  first.now();
  CTimeValue second;
  second.now();
  EXPECT_GE(second, first);
  EXPECT_GE(second.diffMicroseconds(first), 0);
  const CTimeValue elapsed = first.elapsed();
  EXPECT_LT(elapsed, CTimeValue(60, 0)) << "no test takes a minute between two readings";
  EXPECT_GE(elapsed, CTimeValue(0, 0));
}

// A reading lies between two readings of CLOCK_MONOTONIC around it, cut to microseconds as they
// are: another clock, or a unit lost in the conversion, falls outside.
TEST(CTimeValue, NowReadsTheMonotonicClock) {
  // Reads CLOCK_MONOTONIC directly and cuts seconds to 32 bits and nanoseconds to whole
  // microseconds, as `now()` does.
  const auto monotonic = [] {
    timespec reading{};
    clock_gettime(CLOCK_MONOTONIC, &reading);
    return CTimeValue(static_cast<int32_t>(reading.tv_sec),
                      static_cast<int32_t>(reading.tv_nsec / 1000));
  };
  const CTimeValue before = monotonic();
  CTimeValue reading;
  reading.now();
  const CTimeValue after = monotonic();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

TEST(CTimeValue, Text) {
  EXPECT_EQ(CTimeValue::text(0), "0 minutes, 0 seconds, 0 ms, 0 us");
  EXPECT_EQ(CTimeValue::text(61001001), "1 minutes, 1 seconds, 1 ms, 1 us");
  // 4294967295 µs is 71 minutes (4260000000 µs) with 34967295 µs left over, which is 34 s, 967 ms
  // and 295 µs.
  EXPECT_EQ(CTimeValue::text(4294967295u), "71 minutes, 34 seconds, 967 ms, 295 us");
  EXPECT_EQ(CTimeValue(125, 40).text(), "2 minutes, 5 seconds, 0 ms, 40 us");
}

}  // namespace
