/*
 * Tests of the byte form CBuffer<unsigned char, 64>, which the header names as the only form in
 * use. The capacity cases trace the doubling from the inline 64 bytes or from an exact heap
 * request. Further tests cover bulk appends and fills, an append of the buffer's own bytes across
 * a move, and counts whose sum with the length would pass 2^64. The rest cover assign, insert,
 * clear, the iterators with their shared end, and the byte ordering of the comparison operators.
 * `storedInline` and `contents` let each test check where the bytes lie and which bytes are in
 * use.
 */
#include "standard/CBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace qelm {
namespace {

using Bytes = CBuffer<unsigned char, 64>;

// True when data() points into the object's own bytes, which is where the inline store lies.
// std::less gives a total order even for pointers into unrelated objects, where a plain < would
// have no defined result.
bool storedInline(const Bytes& b) {
  const auto* self = reinterpret_cast<const unsigned char*>(&b);
  return !std::less<const unsigned char*>()(b.data(), self) &&
         std::less<const unsigned char*>()(b.data(), self + sizeof(b));
}

// Only the bytes in use, up to size(); the rest of the capacity is left out.
std::vector<unsigned char> contents(const Bytes& b) {
  return std::vector<unsigned char>(b.data(), b.data() + b.size());
}

TEST(CBuffer, GrowsByDoublingFromItsStartingCapacity) {
  struct Case {
    const char* name;
    uint64_t requested;
    uint64_t pushes;
    uint64_t capacity;
    bool inlineStore;
  };
  // Worked numbers: the 65th push needs 65 > 64, so 64 doubles to 128. For 257 pushes the capacity
  // goes 64, 128, 256, 512. A request of 100 is kept exactly, so the 101st push gives 200. A
  // request of 10 is at most N, so the 64-byte inline store is used.
  const Case cases[] = {
      {"zero request is inline 64", 0, 0, 64, true},
      {"64 bytes still fit inline", 0, 64, 64, true},
      {"65th byte moves to the heap", 0, 65, 128, false},
      {"third doubling", 0, 257, 512, false},
      {"request above 64 is taken exactly", 100, 0, 100, false},
      {"grows from the request", 100, 101, 200, false},
      {"request below 64 is inline", 10, 64, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b(c.requested);
    for (uint64_t i = 0; i < c.pushes; ++i) b.push(static_cast<unsigned char>(i));
    EXPECT_EQ(b.capacity(), c.capacity);
    EXPECT_EQ(storedInline(b), c.inlineStore);
    ASSERT_EQ(b.size(), c.pushes);
    for (uint64_t i = 0; i < c.pushes; ++i) ASSERT_EQ(b.data()[i], static_cast<unsigned char>(i));
  }
}

// One push leaves 63 bytes free, so appending 300 reserves 301: 64 → 128 → 256 → 512. assignFill
// writes from index 0, so the earlier 7 is gone; 200 > 64 gives 256. appendFill then needs 300 >
// 256, which gives 512.
TEST(CBuffer, BulkOperationsGrowPastSeveralDoublings) {
  const std::vector<unsigned char> source(300, 0xAB);
  Bytes appended(0);
  appended.push(1);
  appended.append(source.data(), source.size());
  EXPECT_EQ(appended.capacity(), 512u);
  EXPECT_EQ(appended.size(), 301u);
  EXPECT_EQ(appended.data()[0], 1);
  EXPECT_EQ(appended.data()[300], 0xAB);

  Bytes filled(0);
  filled.push(7);
  filled.assignFill(200, 0x5A);
  EXPECT_EQ(filled.capacity(), 256u);
  EXPECT_EQ(contents(filled), std::vector<unsigned char>(200, 0x5A));
  filled.appendFill(0x01, 100);
  EXPECT_EQ(filled.capacity(), 512u);
  EXPECT_EQ(filled.size(), 300u);
  EXPECT_EQ(filled.data()[299], 0x01);

  Bytes reserved(0);
  reserved.ensureCapacity(64);
  // ensureCapacity grows only when the capacity is below the request, and 64 is not below 64.
  EXPECT_EQ(reserved.capacity(), 64u) << "enough already";
  reserved.ensureCapacity(65);
  EXPECT_EQ(reserved.capacity(), 128u);
}

TEST(CBuffer, AppendOfItsOwnBytesSurvivesTheMove) {
  // A heap block of exactly 100 bytes, so the self-append must move to 200 and the old block is
  // freed while `items` still points into it.
  Bytes b(100);
  for (int i = 0; i < 100; ++i) b.push(static_cast<unsigned char>(i));
  b.append(b.data(), b.size());  // forces 100 -> 200 and frees the old heap block
  ASSERT_EQ(b.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(b.data()[i], static_cast<unsigned char>(i % 100)) << i;
}

// A count that makes length + count pass 2^64 (a caller's unsigned a - b with b > a) must not
// wrap to a small total that fits: no growth, then a write far past the store. At the wrap, past
// it, and just below it (no wrap, but more than any block can hold) the append fails as the
// allocation would, and the buffer is as it was.
TEST(CBuffer, AppendOfACountNearTwoToTheSixtyFourFailsAndChangesNothing) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Start {
    const char* name;
    uint64_t capacity;
    uint64_t length;
  };
  const Start starts[] = {{"inline", 0, 1}, {"heap", 128, 100}};
  const unsigned char source[4] = {1, 2, 3, 4};
  for (const Start& s : starts) {
    // For the heap start (length 100) the counts are 2^64−100, where the sum wraps to exactly 0;
    // 2^64−1, where it wraps to 99; and 2^64−101, where the sum is 2^64−1 and does not wrap. All
    // three exceed maxElements minus the length, so _total throws before anything is written.
    for (const uint64_t count : {kMax - s.length + 1, kMax, kMax - s.length}) {
      SCOPED_TRACE(std::string(s.name) + ", count " + std::to_string(count));
      Bytes b(s.capacity);
      for (uint64_t i = 0; i < s.length; ++i) b.push(static_cast<unsigned char>(i + 7));
      const std::vector<unsigned char> before = contents(b);
      const uint64_t capacity = b.capacity();
      // The address is kept to show that no block was allocated or swapped.
      const unsigned char* data = b.data();

      EXPECT_THROW(b.appendFill(0xEE, count), std::bad_alloc);
      EXPECT_THROW(b.append(source, count), std::bad_alloc);

      EXPECT_EQ(contents(b), before);
      EXPECT_EQ(b.capacity(), capacity);
      EXPECT_EQ(b.data(), data);
      // A push after the failed calls shows the length and capacity are still consistent.
      b.push(0x55);
      EXPECT_EQ(b.size(), s.length + 1) << "still usable";
    }
  }
}

// The inline 64 is below the other's 512, so reserve doubles 64 → 128 → 256 → 512 and lands on 512
// exactly, though only two bytes are copied.
TEST(CBuffer, AssignTakesAtLeastTheOthersCapacity) {
  Bytes big(512);
  big.push(0x11);
  big.push(0x22);
  Bytes small(0);
  small.assign(big);
  EXPECT_EQ(small.capacity(), 512u);
  EXPECT_EQ(contents(small), (std::vector<unsigned char>{0x11, 0x22}));
  // Equality compares only the length and the bytes in use, not the capacity.
  EXPECT_TRUE(small == big);
}

TEST(CBuffer, InsertShiftsTheTail) {
  Bytes b(0);
  b.push(2);
  b.push(4);
  // [2,4] → insert(0,1) → [1,2,4] → insert(2,3) → [1,2,3,4]; then insert(4,5) at the length moves
  // nothing and acts as an append.
  b.insert(0, 1);
  b.insert(2, 3);
  b.insert(4, 5);
  EXPECT_EQ(contents(b), (std::vector<unsigned char>{1, 2, 3, 4, 5}));

  Bytes full(0);
  full.assignFill(64, 9);
  // With 64 bytes in use, reserve(65) gives 128; then the 63 bytes from index 1 move up, so index
  // 64 holds the old last 9.
  full.insert(1, 0);  // the insert itself crosses into the heap
  EXPECT_EQ(full.capacity(), 128u);
  EXPECT_EQ(full.size(), 65u);
  EXPECT_EQ(full.data()[0], 9);
  EXPECT_EQ(full.data()[1], 0);
  EXPECT_EQ(full.data()[64], 9);
}

TEST(CBuffer, ClearZeroesTheWholeCapacity) {
  Bytes b(0);
  // 100 > 64 reserves 128, so clear must zero all 128 bytes, including the unused 100..127.
  b.assignFill(100, 0xFF);
  b.dropLast();
  b.dropLast();  // the dropped bytes keep their value until cleared
  EXPECT_EQ(b.size(), 98u);
  EXPECT_EQ(b.data()[99], 0xFF);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.capacity(), 128u);
  for (uint64_t i = 0; i < b.capacity(); ++i) ASSERT_EQ(b.data()[i], 0) << i;

  b.dropLast();
  EXPECT_EQ(b.size(), 0u) << "nothing to drop";
}

TEST(CBuffer, IteratorsWalkToTheSharedEnd) {
  Bytes b(0);
  b.push(0x10);
  b.push(0x20);
  b.push(0x30);

  // end() hands out one static object, so its address is the same for every buffer of this type.
  const Bytes::Iterator* firstEnd = &b.end();
  Bytes other(0);
  EXPECT_EQ(&other.end(), firstEnd) << "one end iterator for the class";
  // The empty buffer's begin is at its end, and any two iterators at their end compare equal.
  EXPECT_TRUE(other.begin() == b.end()) << "an empty buffer starts at its end";

  Bytes::Iterator it = b.begin();
  EXPECT_EQ(*it, 0x10);
  // The postfix form returns a copy taken before the step.
  Bytes::Iterator before = it++;
  EXPECT_EQ(*before, 0x10);
  EXPECT_EQ(*it, 0x20);
  *it = 0x21;
  EXPECT_EQ(b.data()[1], 0x21);
  ++it;
  EXPECT_TRUE(it != b.end());
  // From position 2, the step reaches 3, which equals size(), so the iterator is at its end.
  ++it;
  EXPECT_TRUE(it == b.end()) << "stepped past the last byte";
  ++it;
  EXPECT_TRUE(it == b.end()) << "an iterator at its end stays there";

  std::vector<unsigned char> seen;
  const Bytes& readOnly = b;
  // The range-for over a const reference uses the ConstIterator begin() and the shared const end.
  for (unsigned char byte : readOnly) seen.push_back(byte);
  EXPECT_EQ(seen, (std::vector<unsigned char>{0x10, 0x21, 0x30}));

  EXPECT_TRUE(b.begin() == b.begin());
  // One iterator is at its end and the other is not, so _atEnd differs and they are unequal.
  EXPECT_FALSE(b.begin() == other.begin()) << "one at its end, one not";
  Bytes twin(0);
  twin.push(0x10);
  // Both iterators are at position 0 and not at their end, but their buffer pointers differ.
  EXPECT_FALSE(b.begin() == twin.begin()) << "same position, other buffer";
}

TEST(CBuffer, Ordering) {
  struct Case {
    const char* name;
    std::vector<unsigned char> left;
    std::vector<unsigned char> right;
    int order;  // -1 left < right, 0 equal, 1 left > right
  };
  // memcmp compares unsigned bytes, so 0xFF > 0x01 decides before length. For {1,3} against
  // {1,2,3}, the first two bytes already differ (3 > 2). With an empty side, the common part is 0
  // bytes and the shorter side is smaller.
  const Case cases[] = {
      {"prefix is smaller", {1, 2}, {1, 2, 3}, -1},
      {"first difference decides over length", {1, 3}, {1, 2, 3}, 1},
      {"bytes compare unsigned", {0xFF}, {0x01, 0x00}, 1},
      {"empty is smallest", {}, {0x00}, -1},
      {"equal", {5, 6}, {5, 6}, 0},
      {"both empty", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes l(0);
    Bytes r(0);
    for (unsigned char byte : c.left) l.push(byte);
    for (unsigned char byte : c.right) r.push(byte);
    EXPECT_EQ(l == r, c.order == 0);
    EXPECT_EQ(l != r, c.order != 0);
    EXPECT_EQ(l < r, c.order < 0);
    EXPECT_EQ(l > r, c.order > 0);
    EXPECT_EQ(l <= r, c.order <= 0);
    EXPECT_EQ(l >= r, c.order >= 0);
  }
}

}  // namespace
}  // namespace qelm
