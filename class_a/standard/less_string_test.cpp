/*
 * Checks both orders of less_string on the same pairs, and that the static compareNoCase agrees
 * with the case-folding instance.
 */
#include "standard/less_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(less_string, OrdersByBytesOrByFoldedSignedBytes) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool sensitiveLess;  // a before b, case-sensitive
    bool foldedLess;     // a before b, ignoring case
  };
  // The byte 0xE9 is 233 unsigned but -23 signed, so it follows 'A' (65) by bytes yet precedes it
  // folded. With embedded NULs, the folded compare stops at the NUL and falls back to length, so
  // equal lengths compare equal.
  const Case cases[] = {
      {"plain", "a", "b", true, true},
      {"proper prefix first", "ab", "abc", true, true},
      {"folded prefix first", "ab", "ABC", false, true},
      {"equal", "key", "key", false, false},
      {"case differs", "Ab", "aB", true, false},
      {"case differs reversed", "aB", "Ab", false, false},
      // '[' lies between the upper- and lower-case letters.
      {"folding moves letters", "a", "[", false, true},
      {"high bytes: unsigned vs signed", "\xE9", "A", false, true},
      {"stops at NUL, longer last", std::string("a\0x", 3), std::string("a\0yy", 4), true, true},
      {"stops at NUL, equal lengths", std::string("a\0y", 3), std::string("a\0x", 3), false,
       false},
  };
  const less_string sensitive;
  const less_string folded(false);
  EXPECT_TRUE(sensitive.caseSensitive());
  EXPECT_FALSE(folded.caseSensitive());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sensitive(c.a, c.b), c.sensitiveLess);
    EXPECT_EQ(folded(c.a, c.b), c.foldedLess);
    EXPECT_EQ(less_string::compareNoCase(c.a, c.b), c.foldedLess);
  }
}

}  // namespace
