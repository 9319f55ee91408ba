#include "standard/CLogTarget.h"

#include "standard/CTimeT.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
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

// A target's time stamp, in either layout: a time the C library can show is shown; one before
// 1970 or beyond its years gets a stand-in of the same shape, where it threw and the message was
// lost.
TEST(CLogTarget, ShownTimeGivesAStandInOfTheSameShapeForATimeWithoutText) {
  struct Layout {
    const char* name;
    CLogTarget::Stamp stamp;
    const char* shape;  // of a time shown
    const char* standIn;
  };
  const Layout layouts[] = {
      {"%x %X", CLogTarget::Stamp::kDateTime, R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)",
       "--/--/-- --:--:--"},
      {"asctime", CLogTarget::Stamp::kAsctime,
       R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4})", "--- --- -- --:--:-- ----"},
  };
  const int64_t cannotShow[] = {-1, -31536000, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max()};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    for (const int64_t seconds : cannotShow) {
      SCOPED_TRACE(seconds);
      EXPECT_EQ(CLogTarget::shownTime(CTimeT(seconds), layout.stamp), layout.standIn);
    }
    for (const int64_t seconds : {int64_t{0}, int64_t{1765843200}}) {
      SCOPED_TRACE(seconds);
      const std::string shown = CLogTarget::shownTime(CTimeT(seconds), layout.stamp);
      EXPECT_TRUE(std::regex_match(shown, std::regex(layout.shape))) << shown;
    }
  }
}

}  // namespace
}  // namespace qelm
