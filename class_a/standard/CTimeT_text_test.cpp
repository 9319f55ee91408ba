/*
 * Checks CTimeT's text forms. These are date text in UTC and local time, date parsing, strftime
 * formatting, duration text and its parser, and the split of date text into a CStringMap. Tests
 * that depend on a zone set TZ through ScopedTimeZone, so the process's previous zone comes back
 * when each scope ends. Each zone-dependent test first asserts that the zone's file is installed.
 * The parser tables start every value at 5, so a refusal shows up as the value parsing leaves
 * behind, which is 0 in every refused case.
 */
#include "standard/CTimeT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "standard/CException.h"
#include "standard/CStringMap.h"
#include "standard/exception_test.h"

namespace qelm {
namespace {

// Switches the process's time zone for one test and restores the previous TZ.
class ScopedTimeZone {
 public:
  // Remembers whether TZ was set and copies its text, because the pointer from getenv is not kept
  // valid across the setenv that follows.
  explicit ScopedTimeZone(const char* zone) {
    const char* previous = std::getenv("TZ");
    _hadPrevious = previous != nullptr;
    if (_hadPrevious) _previous = previous;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it, later local-time conversions could still
    // use the previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (_hadPrevious) {
      setenv("TZ", _previous.c_str(), 1);
    } else {
      // With no earlier TZ the variable is removed rather than set empty, so the process returns
      // to its default zone.
      unsetenv("TZ");
    }
    tzset();
  }
  // Copying is refused because each copy's destructor would restore TZ again, possibly after a
  // later scope had changed it.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool _hadPrevious = false;
  std::string _previous;
};

// glibc silently falls back to UTC for a zone it cannot load, which would hide zone faults.
bool zoneInstalled(const std::string& zone) {
  // Looks for the compiled zone file in the usual zoneinfo directory; a missing file is reported
  // here instead of as wrong times further on.
  return std::ifstream("/usr/share/zoneinfo/" + zone).good();
}

TEST(CTimeTText, DateTextInUtcAndLocalTime) {
  EXPECT_EQ(CTimeT(0).dateUTC(), "Thu Jan 01 00:00:00 1970");
  EXPECT_EQ(CTimeT(86400).dateUTC(), "Fri Jan 02 00:00:00 1970");
  // `date(false)` is the UTC form, so it must match `dateUTC`; 1000000000 seconds is a ten-digit
  // value well past the epoch.
  EXPECT_EQ(CTimeT(1000000000).date(false), "Sun Sep 09 01:46:40 2001");
  // The largest value checked, whose year still has four digits.
  EXPECT_EQ(CTimeT(253402300799).dateUTC(), "Fri Dec 31 23:59:59 9999");

  ASSERT_TRUE(zoneInstalled("Europe/Lisbon"));
  const ScopedTimeZone lisbon("Europe/Lisbon");
  // Lisbon kept UTC+1 all year from 1966 to 1976.
  EXPECT_EQ(CTimeT(86400).dateLocal(), "Fri Jan 02 01:00:00 1970");
  // `date(true)` is the local form and agrees with `dateLocal`, while `dateUTC` below stays
  // unaffected by TZ.
  EXPECT_EQ(CTimeT(86400).date(true), "Fri Jan 02 01:00:00 1970");
  EXPECT_EQ(CTimeT(86400).dateUTC(), "Fri Jan 02 00:00:00 1970");
}

TEST(CTimeTText, DateTextRefusesTimesItCannotShow) {
  // -1 (the infinite value), a negative day and the largest `time_t` are all refused by both text
  // forms.
  for (const time_t value : {time_t(-1), time_t(-86400), std::numeric_limits<time_t>::max()}) {
    SCOPED_TRACE(value);
    const CTimeT t(value);
    const CException utc = testing::exceptionOf([&] { t.dateUTC(); });
    EXPECT_EQ(utc.report(), "Cannot display time string. (Invalid time.)");
    EXPECT_EQ(utc.function(), "CTimeT::dateUTC");
    const CException local = testing::exceptionOf([&] { t.dateLocal(); });
    EXPECT_EQ(local.report(), "Cannot display time string. (Invalid time.)");
    EXPECT_EQ(local.function(), "CTimeT::dateLocal");
    // A refused display leaves the value unchanged.
    EXPECT_EQ(t, value);
  }
}

TEST(CTimeTText, ParsesDateTextAsUtc) {
  struct Case {
    const char* text;
    bool accepted;
    time_t value;
  };
  // Rules the table pins down: month and weekday ignore case, the weekday is optional, runs of
  // blanks and trailing words are accepted, and a tab between fields is refused. Only the first
  // three colon fields of the time count. "12:30::5" reads as 12:30:00 (45000 s) and "1:2:3:4" as
  // 1:02:03 (3723 s), and day 32 of January rolls into day 31 after the epoch.
  const Case cases[] = {
      {"Fri Jan 02 00:00:00 1970", true, 86400},
      {"jan 2 1970", true, 86400},
      {"FRI JAN 02 1970", true, 86400},
      {"Fri   Jan  02   00:00:00   1970 trailing words", true, 86400},
      {"   Jan 02 1970", true, 86400},
      {"Mon Jan 02 1970", true, 86400},  // the weekday is not checked
      {"Jan 02 12:30::5 1970", true, 86400 + 45000},
      {"Jan 02 1:2:3:4 1970", true, 86400 + 3723},
      {"Jan 32 1970", true, 31 * 86400},
      {"Thu Jan 01 00:00:00 1970", true, 0},
      {"Dec 31 23:59:59 1969", false, 0},  // before 1970: no date text shows it again
      {"Dec 4, 5", false, 0},
      {"Jan 01 -1:00:00 1970", false, 0},
      {"Sat Jan 01 00:00:00 2000", true, 946684800},
      {"Friday Jan 02 1970", false, 0},
      {"Jan 02", false, 0},
      {"Jan 02 12:30 1970", false, 0},
      {"Jan 02 12:30: 1970", false, 0},
      {"Jan 02 :: 1970", false, 0},
      {"Jan 02 00:00:00", false, 0},
      {"Jan\t02 1970", false, 0},
      {"Fri", false, 0},
      {"", false, 0},
      {"Jan 2147483647 2147483647", false, 0},
  };
  ASSERT_TRUE(zoneInstalled("Europe/Lisbon"));
  // Lisbon is one hour off UTC in 1970, so any parse that used local time would miss the expected
  // values by 3600.
  const ScopedTimeZone lisbon("Europe/Lisbon");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTimeT t(5);
    // Each text is parsed twice, through `parseDateUTC` and through `setDate(false, …)`, and both
    // paths must accept or refuse it alike and leave the same value.
    EXPECT_EQ(t.parseDateUTC(c.text), c.accepted);
    EXPECT_EQ(t, c.value);
    CTimeT viaSet(5);
    EXPECT_EQ(viaSet.setDate(false, c.text), c.accepted);
    EXPECT_EQ(viaSet, c.value);
  }
}

TEST(CTimeTText, DateTextRoundTripsInEveryZone) {
  // Samples include a half-hour daylight-saving offset and a wall-clock time skipped in Berlin,
  // the cases where a local round trip is easiest to get wrong.
  const time_t samples[] = {
      0,
      86400,
      1000000000,
      1704067200,  // 2024-01-01 00:00 UTC: Lord Howe in its half-hour daylight saving time
      1711852200,  // 2024-03-31 02:30 UTC: a wall-clock time that Berlin skipped that night
      1720000000,
  };
  for (const char* zone :
       {"UTC", "Europe/Lisbon", "Australia/Lord_Howe", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    ASSERT_TRUE(zoneInstalled(zone));
    const ScopedTimeZone scoped(zone);
    for (const time_t value : samples) {
      SCOPED_TRACE(value);
      CTimeT utc;
      // Formatting then parsing must return the original second in each form: UTC, local, and
      // `date`/`setDate` with local chosen.
      EXPECT_TRUE(utc.parseDateUTC(CTimeT(value).dateUTC()));
      EXPECT_EQ(utc, value);
      CTimeT local;
      EXPECT_TRUE(local.parseDateLocal(CTimeT(value).dateLocal()));
      EXPECT_EQ(local, value);
      CTimeT viaSet;
      EXPECT_TRUE(viaSet.setDate(true, CTimeT(value).date(true)));
      EXPECT_EQ(viaSet, value);
    }
  }
}

TEST(CTimeTText, UtcParseDoesNotDependOnTheZonesOffsets) {
  struct Case {
    const char* zone;
    const char* text;
    time_t value;
  };
  const Case cases[] = {
      {"Europe/Lisbon", "Fri Jan 02 00:00:00 1970", 86400},
      {"Australia/Lord_Howe", "Mon Jan 01 00:00:00 2024", 1704067200},
      {"Europe/Berlin", "Sun Mar 31 02:30:00 2024", 1711852200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ASSERT_TRUE(zoneInstalled(c.zone));
    const ScopedTimeZone scoped(c.zone);
    CTimeT t;
    // These local offsets are +1, +11 and +2 hours, yet the UTC parse must give the value the text
    // names in UTC.
    EXPECT_TRUE(t.parseDateUTC(c.text));
    EXPECT_EQ(t, c.value);
  }

  const ScopedTimeZone berlin("Europe/Berlin");
  CTimeT gap;
  EXPECT_TRUE(gap.parseDateLocal("Sun Mar 31 02:30:00 2024"));
  // 02:30 does not exist on Berlin's clock that night: read as CET or as CEST.
  EXPECT_TRUE(gap == 1711848600 || gap == 1711845000) << gap.value();
}

TEST(CTimeTText, LocalParseRefusesADateBefore1970InUtc) {
  ASSERT_TRUE(zoneInstalled("Europe/Lisbon"));
  const ScopedTimeZone lisbon("Europe/Lisbon");  // UTC+1 in 1970
  CTimeT early(5);
  // 00:30 at UTC+1 is 30 minutes before the epoch, so the local parse refuses it and still sets
  // the value to 0.
  EXPECT_FALSE(early.parseDateLocal("Thu Jan 01 00:30:00 1970"));  // 23:30 UTC the day before
  EXPECT_EQ(early, 0);
  CTimeT first(5);
  EXPECT_TRUE(first.parseDateLocal("Thu Jan 01 01:00:00 1970"));
  EXPECT_EQ(first, 0);
}

TEST(CTimeTText, FormatsThroughStrftime) {
  ASSERT_TRUE(zoneInstalled("Europe/Lisbon"));
  {
    const ScopedTimeZone utc("UTC");
    // Under TZ=UTC the local format shows the same clock time as the UTC format.
    EXPECT_EQ(CTimeT(86400).formatLocal("%x %X"), "01/02/70 00:00:00");
  }
  const ScopedTimeZone lisbon("Europe/Lisbon");
  const CTimeT day(86400);
  EXPECT_EQ(day.formatUTC("%Y-%m-%d"), "1970-01-02");
  EXPECT_EQ(day.formatUTC("%x %X"), "01/02/70 00:00:00");
  EXPECT_EQ(day.formatLocal("%x %X"), "01/02/70 01:00:00");
  EXPECT_EQ(day.formatUTC(""), "");
  // A 255-character result fits; 256 characters do not, and the result is then an empty string
  // instead of an exception.
  EXPECT_EQ(day.formatUTC(std::string(255, 'x').c_str()), std::string(255, 'x'));
  EXPECT_EQ(day.formatUTC(std::string(256, 'x').c_str()), "") << "does not fit 255 characters";

  struct Case {
    const char* name;
    std::function<void()> format;
    const char* report;
  };
  const CTimeT infinite(CTimeT::infinite());
  const Case failures[] = {
      {"null format", [&] { day.formatUTC(nullptr); },
       "Cannot format time string. (Invalid format specifier.)"},
      {"null format, local", [&] { day.formatLocal(nullptr); },
       "Cannot format time string. (Invalid format specifier.)"},
      {"null format before the time", [&] { infinite.formatUTC(nullptr); },
       "Cannot format time string. (Invalid format specifier.)"},
      {"negative time", [&] { infinite.formatUTC("%Y"); },
       "Cannot format time string. (Invalid time.)"},
      {"negative time, local", [&] { infinite.formatLocal("%Y"); },
       "Cannot format time string. (Invalid time.)"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    const CException e = testing::exceptionOf(c.format);
    EXPECT_EQ(e.report(), c.report);
    EXPECT_EQ(e.function(), "CTimeT::_formattedTime");
  }
  try {
    day.formatUTC(nullptr);
  } catch (const CException& e) {
    // Besides the report, the exception records the origin type, the object's address, the source
    // file and the module.
    EXPECT_EQ(e.origin(), "qelm::CTimeT*");
    EXPECT_EQ(e.object(), &day);
    EXPECT_EQ(e.file(), "class_a/standard/CTimeT");
    EXPECT_EQ(e.module(), "standard");
  }
}

TEST(CTimeTText, DurationText) {
  struct Case {
    time_t value;
    const char* text;
  };
  const Case cases[] = {
      {-1, "infinite"},          {0, "0:0:0"},
      {3725, "1:2:5"},           {90000, "25:0:0"},
      {-3725, "-1:-2:-5"},       {4294967296LL + 5, "0:0:5"},  // the low 32 bits count
      {2147483648LL, "-596523:-14:-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CTimeT(c.value).durationText(), c.text);
  }
}

TEST(CTimeTText, ParsesDurations) {
  struct Case {
    const char* text;
    bool accepted;
    time_t value;
  };
  const Case cases[] = {
      {"1:2:5", true, 3725},
      {"5", true, 5},
      {":5", true, 5},
      {"5:", true, 300},
      {"1::", true, 3600},
      {"1:0:0:0:0:0", true, 31536000},
      {"1:1:1:1:1:1:1", true, 31536000 + 2592000 + 86400 + 3600 + 60 + 1},
      {"-1:0", true, -60},
      {" 7x", true, 7},
      {"2147483647:0:0:0:0:0", true, 2147483647LL * 31536000},
      {"INFINITY", true, -1},
      {"Infinite", true, -1},
      {" infinite", true, 0},
      {"", false, 0},
      {"2147483648", false, 0},
      {"1:-2147483649", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTimeT t(5);
    EXPECT_EQ(t.parseDuration(c.text), c.accepted);
    EXPECT_EQ(t, c.value);
  }
}

TEST(CTimeTText, SplitsTheDateTextIntoAMap) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  CStringMap map("old=entry", "\n");
  // The split replaces the map's earlier contents and stores date, day, month, time and year as
  // separate entries.
  CTimeT(0).toStringMapUTC(map);
  EXPECT_EQ(Entries(map.begin(), map.end()),
            (Entries{{"date", "01"}, {"day", "Thu"}, {"month", "Jan"}, {"time", "00:00:00"},
                     {"year", "1970"}}));

  ASSERT_TRUE(zoneInstalled("Europe/Lisbon"));
  const ScopedTimeZone lisbon("Europe/Lisbon");
  // The local split rewrites the five entries in Lisbon time, one hour ahead of UTC in 1970.
  CTimeT(86400).toStringMapLocal(map);
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.value("time"), "01:00:00");
  EXPECT_EQ(map.value("day"), "Fri");

  EXPECT_THROW(CTimeT(-1).toStringMapUTC(map), CException);
  // A time that cannot be shown throws before the map is touched, so the entries from the previous
  // split remain.
  EXPECT_EQ(map.size(), 5u) << "a failed split leaves the map";
}

}  // namespace
}  // namespace qelm
