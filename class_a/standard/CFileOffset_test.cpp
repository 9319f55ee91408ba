/*
 * Tests for CFileOffset, covering atoi-like reading through all three text entry points, decimal
 * text, the split into 32-bit pieces, comparisons with a sign-extended int, and wrapping
 * arithmetic, including self-assignment.
 */
#include "standard/CFileOffset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

namespace qelm {

// Declared in qelm so that googletest finds it by argument lookup and prints a failed offset as
// decimal text.
void PrintTo(const CFileOffset& offset, std::ostream* os) { *os << offset.string(); }

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(CFileOffset, ReadsTextLikeAtoi) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // A space after the sign stops the digits, so "- 5" gives 0. Anything beyond 64 bits saturates
  // at the nearest limit.
  const Case cases[] = {
      {"  -42xyz", -42},
      {"no digits", 0},
      {"", 0},
      {"+17", 17},
      {"\t\n8 9", 8},
      {"- 5", 0},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", kMax},
      {"-99999999999999999999999", kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CFileOffset parsed{std::string(c.text)};
    EXPECT_EQ(parsed, CFileOffset(c.value));
    CFileOffset assigned(5);
    assigned = std::string(c.text);
    EXPECT_EQ(assigned, CFileOffset(c.value));
    CFileOffset fromC(5);
    fromC.set(c.text);
    EXPECT_EQ(fromC, CFileOffset(c.value));
  }
  // The length argument keeps the embedded NUL and the "3" in the string.
  EXPECT_EQ(CFileOffset(std::string("12\0" "3", 4)), CFileOffset(12)) << "stops at NUL";
}

TEST(CFileOffset, TextForm) {
  EXPECT_EQ(CFileOffset(-42).string(), "-42");
  EXPECT_EQ(CFileOffset(kMin).string(), "-9223372036854775808");
  EXPECT_EQ(CFileOffset(0).toText(), "0");
  // string() is virtual, so calling it through a CObject reference still gives the decimal text.
  const CObject& object = CFileOffset(7);
  EXPECT_EQ(object.string(), "7");
}

TEST(CFileOffset, SplitsIntoThirtyTwoBitParts) {
  struct Case {
    int64_t value;
    int32_t high;
    int32_t low;
    int32_t low31;
  };
  // Example: 2^31 + 1 has high part 0, low part int32 min + 1 (bit 31 set), and low31 of 1.
  const Case cases[] = {
      {(int64_t{1} << 31) + 1, 0, std::numeric_limits<int32_t>::min() + 1, 1},
      {-1, -1, -1, -1},
      {int64_t{1} << 31, 0, std::numeric_limits<int32_t>::min(), 0},
      {-((int64_t{1} << 31) + 3), -1, std::numeric_limits<int32_t>::max() - 2, -3},
      {(int64_t{1} << 32) + 5, 1, 5, 5},
      {kMin, std::numeric_limits<int32_t>::min(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const CFileOffset offset(c.value);
    EXPECT_EQ(offset.highPart(), c.high);
    EXPECT_EQ(offset.lowPart(), c.low);
    EXPECT_EQ(offset.low31(), c.low31);
  }
}

TEST(CFileOffset, ComparesWithSignExtendedInt) {
  EXPECT_TRUE(CFileOffset(-1) == -1);
  // 4294967295 differs from -1 because the int is sign-extended, not taken as its 32 bits.
  EXPECT_FALSE(CFileOffset(4294967295) == -1);
  EXPECT_TRUE(CFileOffset(4294967295) != -1);
  EXPECT_LT(CFileOffset(-1), CFileOffset(0));
  EXPECT_LE(CFileOffset(3), CFileOffset(3));
  EXPECT_GT(CFileOffset(int64_t{1} << 40), CFileOffset(1));
  EXPECT_GE(CFileOffset(3), CFileOffset(2));
}

TEST(CFileOffset, Arithmetic) {
  CFileOffset offset(7);
  EXPECT_EQ(offset++, CFileOffset(7));
  EXPECT_EQ(offset, CFileOffset(8));
  EXPECT_EQ(offset--, CFileOffset(8));
  EXPECT_EQ(--offset, CFileOffset(6));
  EXPECT_EQ(++offset, CFileOffset(7));

  offset += -10;
  EXPECT_EQ(offset, CFileOffset(-3)) << "the int is sign-extended";
  offset -= CFileOffset(int64_t{1} << 33);
  EXPECT_EQ(offset, CFileOffset(-3 - (int64_t{1} << 33)));
  offset -= -3;
  EXPECT_EQ(offset, CFileOffset(-(int64_t{1} << 33)));

  EXPECT_EQ(CFileOffset(10) - CFileOffset(4), CFileOffset(6));
  EXPECT_EQ(CFileOffset(10) + CFileOffset(-4), CFileOffset(6));
  EXPECT_EQ(CFileOffset(kMax) + CFileOffset(1), CFileOffset(kMin)) << "wraps";

  CFileOffset self(42);
  CFileOffset& alias = self;
  // Self-assignment goes through a copy and leaves 42.
  self = alias;
  EXPECT_EQ(self, CFileOffset(42));
  self = int64_t{1} << 40;
  EXPECT_EQ(self.highPart(), 256);
}

}  // namespace
}  // namespace qelm
