/*
 * Tests CBitShift::left and right on fixed cases. It compares both, for every count up to past a
 * full clear, against a slow reference that moves one bit at a time. It also checks that a
 * negative count throws before the array is touched.
 */
#include "standard/CBitShift.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "standard/CException.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One bit at a time: obviously right, and slow enough only for small arrays and counts.
Bytes shiftedBitByBit(Bytes bytes, bool left, int64_t count) {
  const size_t bits = bytes.size() * 8;
  // Bit i counts from the top bit of byte 0; indices past the end read as zero, which is where the
  // shifted-in zeros come from.
  auto bit = [&](size_t i) { return i < bits && (bytes[i / 8] >> (7 - i % 8)) & 1; };
  Bytes out(bytes.size(), 0);
  for (size_t i = 0; i < bits; ++i) {
    // Output bit i comes from input bit i + count for a left shift and i - count for a right one;
    // a negative source index means a zero shifted in.
    const int64_t from = left ? static_cast<int64_t>(i) + count : static_cast<int64_t>(i) - count;
    if (from < 0 || !bit(static_cast<size_t>(from))) continue;
    out[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
  }
  return out;
}

TEST(CBitShift, Cases) {
  struct Case {
    const char* name;
    bool left;
    Bytes bytes;
    int64_t count;
    Bytes expected;
  };
  // A count this large makes the byte part far exceed the length, so both directions clear the
  // array.
  const int64_t huge = std::numeric_limits<int64_t>::max();
  // Right 9 on 81 80: the byte move gives 00 81, then one bit to the right gives 00 40.
  const Case cases[] = {
      {"left 1", true, {0x01, 0x80}, 1, {0x03, 0x00}},
      {"left 8", true, {0x01, 0x80}, 8, {0x80, 0x00}},
      {"left 16", true, {0x01, 0x80}, 16, {0x00, 0x00}},
      {"left 17", true, {0x01, 0x80}, 17, {0x00, 0x00}},
      {"left 0", true, {0x01, 0x80}, 0, {0x01, 0x80}},
      {"left huge", true, {0xFF, 0xFF}, huge, {0x00, 0x00}},
      {"right 1", false, {0x01, 0x80}, 1, {0x00, 0xC0}},
      {"right 0", false, {0x01, 0x80}, 0, {0x01, 0x80}},
      {"right 9", false, {0x81, 0x80}, 9, {0x00, 0x40}},
      {"right huge", false, {0xFF, 0xFF}, huge, {0x00, 0x00}},
      {"empty array", true, {}, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    if (c.left) {
      CBitShift::left(bytes.data(), bytes.size(), c.count);
    } else {
      CBitShift::right(bytes.data(), bytes.size(), c.count);
    }
    EXPECT_EQ(bytes, c.expected);
  }
}

TEST(CBitShift, AgreesWithABitByBitShift) {
  const Bytes pattern = {0xA5, 0x3C, 0x01, 0x80, 0xFF, 0x7E, 0x00, 0x96};
  for (const bool left : {true, false}) {
    // Counts up to 66 on 64 bits cover zero, whole bytes, partial bytes and counts that clear
    // everything.
    for (int64_t count = 0; count <= 66; ++count) {
      SCOPED_TRACE(std::string(left ? "left " : "right ") + std::to_string(count));
      Bytes bytes = pattern;
      if (left) {
        CBitShift::left(bytes.data(), bytes.size(), count);
      } else {
        CBitShift::right(bytes.data(), bytes.size(), count);
      }
      EXPECT_EQ(bytes, shiftedBitByBit(pattern, left, count));
    }
  }
}

TEST(CBitShift, NegativeCountThrowsAndLeavesTheArray) {
  Bytes bytes = {0x12, 0x34};
  try {
    CBitShift::left(bytes.data(), bytes.size(), -1);
    FAIL() << "no exception";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.report(), "Cannot left shift by -1 bits. (Negative shift is not supported.)");
    EXPECT_EQ(e.function(), "CBitShift::left");
    EXPECT_EQ(e.file(), "class_a/standard/CBitShift");
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(e.errorCode(), 0);
  }
  try {
    CBitShift::right(bytes.data(), bytes.size(), -9);
    FAIL() << "no exception";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.report(), "Cannot right shift by -9 bits. (Negative shift is not supported.)");
    EXPECT_EQ(e.function(), "CBitShift::right");
  }
  // The array is checked after both throws, so neither shift wrote anything first.
  EXPECT_EQ(bytes, (Bytes{0x12, 0x34}));
}

}  // namespace
