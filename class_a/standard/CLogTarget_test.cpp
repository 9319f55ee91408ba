#include "standard/CLogTarget.h"

#include <gtest/gtest.h>

#include <string>

namespace qelm {
namespace {

TEST(CLogTarget, FitTextCutsWhatDoesNotFitAndMarksIt) {
  const std::string x15(15, 'x');
  const std::string more(100, 'x');
  const std::string e = "\xC3\xA9";              // two bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const std::string stray(40, '\x80');           // continuation bytes of no character
  struct Case {
    const char* name;
    std::string text;
    size_t keep;          // bytes of the text kept before the mark
    size_t roomOverKeep;  // what the room holds beyond them and the mark
  };
  const Case cases[] = {
      {"ASCII", std::string(100, 'x'), 16, 0},
      {"the cut would split a two-byte character", x15 + e + more, 15, 1},
      {"the cut would split a four-byte character", x15 + smile + more, 15, 3},
      {"the cut right after a character", x15 + e + more, 17, 0},
      {"at most three bytes go back", x15 + stray, 19, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mark = " [cut, " + std::to_string(c.text.size()) + " bytes in all]";
    const size_t room = c.keep + c.roomOverKeep + mark.size();
    EXPECT_EQ(CLogTarget::fitText(c.text, room), c.text.substr(0, c.keep) + mark);
  }

  // What fits passes as it is; a room below the mark holds part of it.
  EXPECT_EQ(CLogTarget::fitText("abc", 3), "abc");
  EXPECT_EQ(CLogTarget::fitText("", 0), "");
  EXPECT_EQ(CLogTarget::fitText(std::string(50, 'x'), 5), " [cut");
}

}  // namespace
}  // namespace qelm
