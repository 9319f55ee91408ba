/*
 * Tests the line CStdOutTarget builds, "[severities] [local date and time] [field] [0x thread id]
 * [field] text". It also covers the dashed time that replaces a time the C library cannot break
 * down, the "raw=true" setting under which only the text and a newline reach standard output, and
 * CNullTarget, which takes any setting and writes nothing. The clock may pass a second boundary
 * while a line is built, so expectLine accepts the time read just before or just after the call.
 * Standard output is captured with googletest's internal capture functions around each write.
 */
#include "standard/CStdOutTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <string>

#include "standard/CException.h"
#include "standard/CNullTarget.h"
#include "standard/CTimeT.h"

namespace qelm {
namespace {

// The line must carry the local time of an instant between `before` and `after`.
void expectLine(const std::string& actual, time_t before, time_t after, const std::string& head,
                const std::string& tail) {
  // The expected time is formatted by CTimeT in the same "%x %X" local form, so the check holds in
  // whatever locale and time zone the test runs.
  const std::string early = head + CTimeT(before).formatLocal("%x %X") + tail;
  const std::string late = head + CTimeT(after).formatLocal("%x %X") + tail;
  EXPECT_TRUE(actual == early || actual == late) << actual << "\nexpected: " << early;
}

void writeOne(CLogTarget& target, int32_t severity, const std::string& text) {
  // Of these arguments only "master", 6700 (printed as 0x1a2c), "extended", the severity and the
  // text appear in the line the standard-output test expects.
  target.output("host", "tftpclient", 6700, "master", "extended", 3, severity, -1, 0, text);
}

TEST(CStdOutTarget, LineHasFiveBracketedFieldsAndTheText) {
  struct Case {
    const char* name;
    int32_t severity;
    uint32_t threadId;
    const char* text;
    const char* head;
    const char* tail;
  };
  // Thread ids print as lowercase hex with "0x" and no padding, so 1 gives "0x1". Several severity
  // bits print as one comma-joined list in a fixed order, error before info here.
  const Case cases[] = {
      {"info", CException::severityInfo, 6700, "hello", "[info] [",
       "] [master] [0x1a2c] [tftp_client] hello"},
      {"two bits in fixed order", CException::severityInfo | CException::severityError, 1, "x",
       "[error,info] [", "] [master] [0x1] [tftp_client] x"},
      {"empty text", CException::severityDebug, 0xffffffffu, "", "[debug] [",
       "] [master] [0xffffffff] [tftp_client] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const time_t before = CTimeT::now().value();
    const std::string line =
        CStdOutTarget::line(c.severity, "master", c.threadId, "tftp_client", c.text);
    expectLine(line, before, CTimeT::now().value(), c.head, c.tail);
  }
  // The regex pins the shape of the time: with the process in the C locale, "%x %X" gives
  // two-digit month, day, year, hours, minutes and seconds.
  const std::string line = CStdOutTarget::line(1, "t", 1, "m", "");
  EXPECT_TRUE(
      std::regex_search(line, std::regex(R"(^\[info\] \[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] )")))
      << "the C locale's %x %X: " << line;
}

// A clock that was never set, or set wrong by hand, can stand before 1970; a time may also lie
// beyond the years the C library can break down. The line, errors included, is still written,
// with a stand-in of the time's shape where the time would stand.
TEST(CStdOutTarget, ATimeThatCannotBeShownKeepsTheLineWithAStandIn) {
  struct Case {
    const char* name;
    int64_t seconds;
  };
  // The first two times lie before the epoch and the two int64 limits lie beyond what the C
  // library can break down; all four must give the same dashed line.
  const Case cases[] = {
      {"one second before 1970", -1},
      {"a year before 1970", -31536000},
      {"the earliest time", std::numeric_limits<int64_t>::min()},
      {"beyond any year", std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        CStdOutTarget::line(CException::severityError, "master", 0x1a2c, "tftp_client",
                            "Error: Network failure.", CTimeT(c.seconds)),
        "[error] [--/--/-- --:--:--] [master] [0x1a2c] [tftp_client] Error: Network failure.");
  }
  // Second 0 is still shown as a real time, while -1 above already gets the dashes.
  const CTimeT epoch(0);
  EXPECT_EQ(CStdOutTarget::line(CException::severityInfo, "t", 1, "m", "x", epoch),
            "[info] [" + epoch.formatLocal("%x %X") + "] [t] [0x1] [m] x")
      << "a time that can be shown is shown";
}

TEST(CStdOutTarget, WritesOneFlushedLineOrTheRawText) {
  struct Case {
    const char* name;
    const char* setting;
    bool raw;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"exact", "raw=true", true},
      {"capitals", "RAW=True", true},
      {"blank before", " raw=true", false},
      {"blank after", "raw=true ", false},
      {"blanks around =", "raw = true", false},
      {"false", "raw=false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStdOutTarget target("stdout");
    // Switching raw on first shows that each setting replaces the previous one whole, so an empty
    // or non-matching setting turns raw off again. Name and value match regardless of case, but a
    // blank anywhere around them spoils the match.
    target.reconfigure("raw=true");
    target.reconfigure(c.setting);
    EXPECT_EQ(target.isRaw(), c.raw) << "the previous setting leaves no trace";

    const time_t before = CTimeT::now().value();
    testing::internal::CaptureStdout();
    writeOne(target, CException::severityWarning, "a message");
    const std::string written = testing::internal::GetCapturedStdout();
    // In raw mode only the text and a newline are written, without any of the bracketed fields.
    if (c.raw) {
      EXPECT_EQ(written, "a message\n");
      continue;
    }
    expectLine(written, before, CTimeT::now().value(), "[warning] [",
               "] [master] [0x1a2c] [extended] a message\n");
  }
}

TEST(CNullTarget, AcceptsEverySettingAndWritesNothing) {
  // A null target reports itself enabled and managed before and after receiving settings and
  // messages, and nothing it receives reaches standard output.
  CNullTarget target("null");
  EXPECT_EQ(target.name(), "null");
  EXPECT_TRUE(target.isEnabled());
  EXPECT_TRUE(target.isManaged());
  testing::internal::CaptureStdout();
  for (const char* setting : {"", "raw=true", "anything at all"}) {
    target.reconfigure(setting);
    writeOne(target, CException::severityError, "dropped");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(target.isEnabled());
}

}  // namespace
}  // namespace qelm
