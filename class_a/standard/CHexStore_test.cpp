/*
 * Exercises CHexStore through its public members with googletest, mostly as tables of cases run
 * under SCOPED_TRACE so that a failing row names itself. Each test builds a sequence from raw
 * bytes, text or fills, then checks either the text form from string() or the bytes read back by
 * iteration through bytesOf. The parsing tests pin down the blind skip over the separator's width
 * and the fields of the exception raised by _char2Nybble. Others cover deep copies, assignments
 * from a sequence's own bytes, counts near 2^64, insertion at iterators and comparisons that look
 * only at bytes.
 */
#include "standard/CHexStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "standard/CException.h"

namespace qelm {
namespace {

// Reads the bytes through begin() and end(), so it checks both iteration and the stored bytes
// without going through the text form.
std::vector<unsigned char> bytesOf(const CHexStore& h) {
  std::vector<unsigned char> bytes;
  for (unsigned char byte : h) bytes.push_back(byte);
  return bytes;
}

// Compares the formatted text of whatever e.message() and e.reason() return, not the message
// objects themselves.
std::string formatted(CMessage m) { return m.format(); }

TEST(CHexStore, TextForm) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* separator;
    const char* text;
  };
  // Each row builds from raw bytes with its separator, and the bytes are joined by it: {0x0A,
  // 0xFF, 0x00} with ", " gives "0A, FF, 00". The single-byte and empty rows show that nothing is
  // written before the first byte or after the last.
  const Case cases[] = {
      {"dash", {0x0A, 0xFF, 0x00}, "-", "0A-FF-00"},
      {"no separator", {0x0A, 0xFF, 0x00}, "", "0AFF00"},
      {"long separator", {0x0A, 0xFF, 0x00}, ", ", "0A, FF, 00"},
      {"single byte has no separator", {0x7F}, "-", "7F"},
      {"empty", {}, "-", ""},
      {"every digit", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "", "0123456789ABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CHexStore h(c.bytes.data(), c.bytes.size(), c.separator);
    EXPECT_EQ(h.string(), c.text);
  }
  // A null byte pointer with count 0 and a null separator still gives an empty sequence whose text
  // is "".
  EXPECT_EQ(CHexStore(static_cast<const unsigned char*>(nullptr), 0, nullptr).string(), "");
  const unsigned char two[] = {1, 2};
  EXPECT_EQ(CHexStore(two, 2, nullptr).string(), "01-02") << "a null separator means \"-\"";
}

TEST(CHexStore, ParsesPairsAndSkipsSeparatorWidthBlindly) {
  struct Case {
    const char* name;
    const char* text;
    const char* separator;
    std::vector<unsigned char> bytes;
  };
  // The rows trace _parse: after each pair it moves past as many characters as the separator has,
  // stopping early at the terminating zero. In "0A0" with "-" the third character is passed over
  // as the separator and the text ends with one byte. In "0A, FF," the final ',' begins a
  // separator that the end of the text cuts short.
  const Case cases[] = {
      {"dash separated", "0a-ff-00", "-", {0x0A, 0xFF, 0x00}},
      {"separator characters are not examined", "0a:ff", "-", {0x0A, 0xFF}},
      {"third character passed over as separator", "0A0", "-", {0x0A}},
      {"plain run", "0aFF00", "", {0x0A, 0xFF, 0x00}},
      {"two-character separator", "0A, FF", ", ", {0x0A, 0xFF}},
      {"ends inside a separator", "0A, FF,", ", ", {0x0A, 0xFF}},
      {"ends after a whole separator", "0A, ", ", ", {0x0A}},
      {"empty", "", "-", {}},
      {"mixed case", "aB-Cd-eF", "-", {0xAB, 0xCD, 0xEF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CHexStore h(c.text, c.separator);
    EXPECT_EQ(bytesOf(h), c.bytes);
  }
}

TEST(CHexStore, ParseRefusesNonDigitsAndKeepsWhatWasRead) {
  struct Case {
    const char* name;
    const char* text;
    const char* separator;
    std::vector<unsigned char> kept;
  };
  // The kept bytes of a row are those pushed before the refused pair. For "0aff" with "-", 0A is
  // read, the first 'f' is skipped as the separator, and the second 'f' is followed by the
  // terminating zero, which _char2Nybble refuses. Each single-character row sits just outside one
  // of the accepted digit or letter ranges.
  const Case cases[] = {
      {"second f lacks its partner", "0aff", "-", {0x0A}},
      {"odd length without separator", "0AF", "", {0x0A}},
      {"half pair after separator", "0a-f", "-", {0x0A}},
      {"G", "0G", "-", {}},
      {"below 0", "/0", "-", {}},
      {"above 9", ":0", "-", {}},
      {"below A", "@0", "-", {}},
      {"above f", "0g", "-", {}},
      {"below a", "`0", "-", {}},
      {"blank", " 0", "-", {}},
      {"high byte", "\xC3\xA9", "-", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHexStore h(64, c.separator);
    h.push_back(0x99);  // parsing starts afresh
    try {
      h.set(c.text);
      FAIL() << "parsed";
    } catch (const CException& e) {
      EXPECT_EQ(formatted(e.message()), "Cannot convert character to nybble.");
      EXPECT_EQ(formatted(e.reason()), "Invalid hexadecimal character.");
      EXPECT_EQ(e.function(), "CHexStore::_char2Nybble");
      EXPECT_EQ(e.module(), "standard");
      EXPECT_EQ(e.file(), "class_a/standard/CHexStore");
      EXPECT_EQ(e.errorCode(), 0);
      EXPECT_EQ(e.severity(), CException::severityError);
    }
    // The 0x99 pushed before parsing is gone in every row, because _parse clears the bytes before
    // it reads. The exception leaves in place the bytes read before the failing pair.
    EXPECT_EQ(bytesOf(h), c.kept);
  }
}

TEST(CHexStore, ParseStopsAtTheEndOfTheTextInsideALongSeparator) {
  // Bytes after the terminator must never be read, however wide the separator.
  const char text[] = "0A-\0FF";
  // The array goes on past an embedded zero. With the three-character separator, the skip after 0A
  // passes '-' and then stops at the zero, so the FF beyond it is never parsed.
  const CHexStore h(text, "---");
  EXPECT_EQ(bytesOf(h), (std::vector<unsigned char>{0x0A}));
}

TEST(CHexStore, SetKeepsTheSeparatorAssignResetsIt) {
  CHexStore h(64, ":");
  h.set("01:02");
  EXPECT_EQ(h.string(), "01:02");

  h.assign("0a-0b");
  EXPECT_EQ(h.string(), "0A-0B");

  // The separator set here does not last: assignText resets it to "-" before parsing.
  h.setSeparator(":");
  h.assignText(std::string("0c 0d"));
  EXPECT_EQ(h.string(), "0C-0D") << "reset to \"-\", the blank was skipped as separator";
}

TEST(CHexStore, CopiesAreDeepAndCarrySeparatorAndCapacity) {
  CHexStore original(512, ":");
  original.assignFill(0x42, 3);
  // The copy keeps the capacity of 512 and the ':' separator, and writing through copy.at(0) must
  // not reach the original's bytes.
  CHexStore copy(original);
  EXPECT_EQ(copy.capacity(), 512u);
  EXPECT_EQ(copy.string(), "42:42:42");
  *copy.at(0) = 0x00;
  EXPECT_EQ(original.string(), "42:42:42");

  CHexStore target(0, "-");  // the literal 0 picks the text constructor: a null text is empty
  EXPECT_TRUE(target.empty());
  target = original;
  EXPECT_EQ(target.capacity(), 512u) << "raised to the source's capacity for three bytes";
  EXPECT_EQ(target.string(), "42:42:42");

  // The sum takes the left operand's ':' separator and 512 capacity, so the right operand's "-"
  // appears nowhere in its text.
  const CHexStore sum = original + CHexStore("01-02");
  EXPECT_EQ(sum.string(), "42:42:42:01:02");
  EXPECT_EQ(sum.capacity(), 512u);
}

// The sequence appends itself while its storage grows, and the expected text shows that all 100
// source bytes arrive intact after the move.
TEST(CHexStore, AppendingItselfCrossingAHeapMove) {
  CHexStore h(100, "");
  h.appendFill(0x01, 50);
  h.append(static_cast<unsigned char>(0x02), 50);
  h += h;  // 200 bytes: moves from the 100-byte block to a 200-byte block
  ASSERT_EQ(h.length(), 200u);
  std::string half;
  for (int i = 0; i < 50; ++i) half += "01";
  for (int i = 0; i < 50; ++i) half += "02";
  EXPECT_EQ(h.string(), half + half);
}

// An assignment reads the bytes it is given before it clears anything, wherever they lie in the
// sequence itself, inline or in a heap block; the capacity beyond them is zero afterwards.
TEST(CHexStore, AssignmentsFromItsOwnBytes) {
  struct Case {
    const char* name;
    uint64_t size;  // the sequence holds the bytes 1, 2, ... size
    uint64_t from;
    uint64_t count;
    std::string bytes;
  };
  // Each row fills the bytes 1 to size and assigns a slice of its own data. The tail row takes
  // from=2 and count=2, the values 3 and 4, which print as "03-04". The heap row uses 100 bytes,
  // beyond the 64 held inline, and its indices 97 to 99 hold the values 98 to 100, which print as
  // 62-63-64.
  const Case cases[] = {
      {"the tail", 4, 2, 2, "03-04"},
      {"all of them", 4, 0, 4, "01-02-03-04"},
      {"overlapping", 4, 1, 3, "02-03-04"},
      {"from a heap block", 100, 97, 3, "62-63-64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHexStore h;
    for (uint64_t i = 1; i <= c.size; ++i) h.push_back(static_cast<unsigned char>(i));
    h.assignRaw(h.data() + c.from, c.count);
    EXPECT_EQ(h.string(), c.bytes);
    // at(count) is the first byte past the new contents, still below the capacity, and assignRaw
    // has zeroed it.
    EXPECT_EQ(*h.at(c.count), 0) << "zero beyond the bytes";
  }

  // A text held in the sequence's own bytes.
  const std::string text = "0A:0B";
  // The count includes the terminating zero, so the bytes form a zero-terminated text.
  // assign(const char*) then parses a copy of that text, skipping ':' as a one-character separator
  // and printing with the reset "-".
  CHexStore h(reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1, ":");
  h.assign(reinterpret_cast<const char*>(h.data()));
  EXPECT_EQ(h.string(), "0A-0B");
}

// What a caller's unsigned difference that went below zero asks for.
TEST(CHexStore, AppendingOrAssigningACountNearTwoToTheSixtyFourFailsAndKeepsTheBytes) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const unsigned char bytes[2] = {0x42, 0x43};
  // Each of the three counts is more than any block can hold. Every call must throw std::bad_alloc
  // and leave the single byte 0x41 untouched.
  for (const uint64_t count : {kMax, kMax - 1, kMax - 2}) {
    SCOPED_TRACE(count);
    CHexStore s;
    s.push_back(0x41);
    EXPECT_THROW(s.appendFill(0, count), std::bad_alloc);
    EXPECT_THROW(s.append(static_cast<unsigned char>(0), count), std::bad_alloc);
    EXPECT_THROW(s.append(bytes, count), std::bad_alloc);
    EXPECT_THROW(s.assignRaw(bytes, count), std::bad_alloc);
    EXPECT_EQ(s.string(), "41");
  }
}

TEST(CHexStore, InsertAtIteratorPositions) {
  CHexStore h("02-04");
  h.insert(h.begin(), 0x01);
  CHexStore::Iterator third = h.begin();
  ++third;
  ++third;
  // After 01 is inserted the sequence is 01-02-04, and begin() moved forward twice points at 04,
  // so 03 goes in before it.
  h.insert(third, 0x03);
  h.insert(h.end(), 0x05);
  EXPECT_EQ(h.string(), "01-02-03-04-05");

  CHexStore::Iterator past = h.begin();
  for (int i = 0; i < 5; ++i) ++past;
  // An iterator moved one past the last byte compares equal to end(), and insert treats it as an
  // append just like end() itself.
  ASSERT_TRUE(past == h.end());
  h.insert(past, 0x06);
  EXPECT_EQ(h.string(), "01-02-03-04-05-06");

  CHexStore empty;
  // On an empty sequence begin() is already at the end, so the byte lands at position 0 either
  // way.
  empty.insert(empty.begin(), 0xAA);
  EXPECT_EQ(empty.string(), "AA");
}

TEST(CHexStore, EmptySequenceHasNoDataAndDropsNothing) {
  CHexStore h;
  // data() is null for an empty sequence rather than the address of the inline storage. Neither
  // dropLast on an empty sequence nor append from a null pointer changes that.
  EXPECT_EQ(h.data(), nullptr);
  h.dropLast();
  EXPECT_TRUE(h.empty());
  h.append(nullptr, 5);
  EXPECT_TRUE(h.empty());
  h.push_back(0x10);
  ASSERT_NE(h.data(), nullptr);
  EXPECT_EQ(*h.data(), 0x10);
  h.dropLast();
  // Dropping the only byte makes data() null again.
  EXPECT_EQ(h.data(), nullptr);
}

TEST(CHexStore, OrderingIgnoresSeparators) {
  // Only bytes are compared. A prefix orders before the longer sequence, and at the first
  // differing byte 03 beats 02 whatever the lengths. Equal bytes compare equal even when the
  // separators differ.
  EXPECT_TRUE(CHexStore("01-02") < CHexStore("01-02-03"));
  EXPECT_TRUE(CHexStore("01-03") > CHexStore("01-02-03"));
  CHexStore dashed("0A-0B");
  CHexStore plain("0A0B", "");
  EXPECT_TRUE(dashed == plain);
  EXPECT_FALSE(dashed != plain);
  EXPECT_TRUE(dashed <= plain);
  EXPECT_TRUE(dashed >= plain);
}

}  // namespace
}  // namespace qelm
