/*
 * Checks CTimeT's value behaviour: construction and comparison with plain numbers, where
 * `infinite()` sits, arithmetic that wraps at the limits of `time_t`, the CException thrown for a
 * zero divisor or the single overflowing quotient, and reading the clock through `setNow` and
 * `now`.
 */
#include "standard/CTimeT.h"

#include <gtest/gtest.h>

#include <limits>

#include "standard/CException.h"

namespace qelm {
namespace {

TEST(CTimeT, ValueComparisonAndInfinite) {
  EXPECT_EQ(CTimeT(), 0);
  EXPECT_EQ(CTimeT(5), 5);
  EXPECT_NE(CTimeT(5), CTimeT(6));
  EXPECT_LT(CTimeT(CTimeT::infinite()), CTimeT(0));
  // Incrementing `infinite()` gives 0, so its stored value is -1, which is also why it orders
  // below 0.
  EXPECT_EQ(++CTimeT(CTimeT::infinite()), 0);
}

TEST(CTimeT, Arithmetic) {
  // The quotient truncates toward zero: 7 / -2 gives -3, not -4.
  EXPECT_EQ(CTimeT(7) / -2, -3);
  EXPECT_EQ(-CTimeT(3), -3);
  EXPECT_EQ(CTimeT(6) * CTimeT(7), 42);

  CTimeT t(10);
  CTimeT& same = (t += 5);
  EXPECT_EQ(&same, &t);
  EXPECT_EQ(t, 15);

  const CTimeT left(10);
  const CTimeT difference = left - 4;
  EXPECT_EQ(difference, 6);
  EXPECT_EQ(left, 10);

  CTimeT p(1);
  EXPECT_EQ(p++, 1);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(p--, 2);
  EXPECT_EQ(--p, 0);
}

TEST(CTimeT, WrapsAndRefusesBadDivision) {
  constexpr time_t kMax = std::numeric_limits<time_t>::max();
  constexpr time_t kMin = std::numeric_limits<time_t>::min();
  EXPECT_EQ(CTimeT(kMax) + 1, kMin);
  // Negating the smallest `time_t` gives that same value back instead of overflowing.
  EXPECT_EQ(-CTimeT(kMin), kMin);
  EXPECT_THROW(CTimeT(5) / 0, CException);
  EXPECT_THROW(CTimeT(kMin) / -1, CException);
}

TEST(CTimeT, NowDoesNotGoBack) {
  CTimeT a;
  a.setNow();
  const CTimeT b = CTimeT::now();
  EXPECT_LE(a, b);
  EXPECT_GT(a, 1600000000);
}

}  // namespace
}  // namespace qelm
