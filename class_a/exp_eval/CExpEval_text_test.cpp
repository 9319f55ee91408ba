/*
 * Tests the text and clock built-ins of CExpEval: LEN, INSTR, STARTSWITH, MATCH, UCASE, LCASE,
 * LEFT, RIGHT, MID, DATE, TIME, DAY, MONTH, YEAR, TIME.UTC and TIME.FORMAT. Direct calls go
 * through the builtintest helpers on an evaluator made without a controller, and each result is
 * compared as a "type/subtype:text" string or as the failure's report. Expression texts are
 * evaluated through CFullExpEval, which parses whole texts with operators. The clock fixture fixes
 * TZ 14 hours ahead of UTC and computes its own expected reading just before and just after each
 * call.
 */
#include "exp_eval/CExpEval.h"
#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/builtin_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using builtintest::bytes;
using builtintest::call;
using builtintest::num;
using builtintest::report;
using builtintest::shownList;
using builtintest::str;
using builtintest::textValue;
using builtintest::value;
using qelm::CExpEval;
using qelm::CVariant;
using qelm::testing::CFullExpEval;
using Shown = std::vector<std::string>;

// One direct call: a label for the trace, the arguments, and the expected value shown as
// "type/subtype:text".
struct Case {
  const char* name;
  std::vector<CVariant> arguments;
  std::string value;
};

// SCOPED_TRACE puts the function and label into any failure message, so a failing case names
// itself.
void expectValues(const char* function, const std::vector<Case>& cases) {
  CExpEval evaluator(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(function) + ": " + c.name);
    EXPECT_EQ(value(evaluator, function, c.arguments), c.value);
  }
}

TEST(CExpEvalText, LenCountsTheTrimmedTextOfEachArgument) {
  // LEN trims before counting: " \t'\"ab\"' " loses its blanks, its tab and both quote pairs,
  // leaving ab, length 2. A number is measured by its text, and -120 is four characters.
  expectValues("LEN", {
                          {"plain", {str("abc")}, "integer/general:3"},
                          {"blanks and quotes", {str(" \t'\"ab\"' ")}, "integer/general:2"},
                          {"empty", {str("")}, "integer/general:0"},
                          {"a number's text", {num(-120)}, "integer/general:4"},
                      });
  CExpEval evaluator(nullptr);
  // With two arguments LEN gives one count per argument, not a sum: "a" gives 1 and "bcd" gives 3.
  EXPECT_EQ(shownList(call(evaluator, "LEN", {str("a"), str("bcd")})),
            (Shown{"integer/general:1", "integer/general:3"}));
}

TEST(CExpEvalText, InstrFindsTheFirstOccurrence) {
  // Positions are zero-based and -1 means not found, so l in hello is at 2. Unlike LEN, INSTR does
  // not trim, so " a" finds a at 1. An empty sought text is found at 0, even in an empty text.
  expectValues("INSTR", {
                            {"found", {str("hello"), str("l")}, "integer/general:2"},
                            {"untrimmed", {str(" a"), str("a")}, "integer/general:1"},
                            {"case-sensitive", {str("Hello"), str("h")}, "integer/general:-1"},
                            {"empty sought", {str("abc"), str("")}, "integer/general:0"},
                            {"both empty", {str(""), str("")}, "integer/general:0"},
                            {"longer sought", {str("hi"), str("hello")}, "integer/general:-1"},
                        });
}

TEST(CExpEvalText, StartsWithYieldsThePrefixAsAGuessedValue) {
  // On a match the prefix itself comes back with its type deduced from its text, so "10" becomes
  // an unsigned integer. A mismatch gives an unknown empty value, not an error.
  expectValues("STARTSWITH",
               {
                   {"number", {str("10.1.2.3"), str("10")}, "uinteger/general:10"},
                   {"boolean", {str("true story"), str("true")}, "boolean/general:true"},
                   {"no match", {str("abc"), str("b")}, "unknown/general:"},
                   {"case-sensitive", {str("abc"), str("A")}, "unknown/general:"},
                   {"longer prefix", {str("ab"), str("abc")}, "unknown/general:"},
               });
  CExpEval evaluator(nullptr);
  const std::string empty =
      "Cannot interpret variant. (Type cannot be deduced from an empty value.)";
  // An empty prefix matches, but its empty text has no type to deduce, so the call fails with the
  // variant's error. A prefix of one blank fails the same way.
  EXPECT_EQ(report(evaluator, "STARTSWITH", {str("abc"), str("")}), empty);
  EXPECT_EQ(report(evaluator, "STARTSWITH", {str(" abc"), str(" ")}), empty);
}

TEST(CExpEvalText, MatchYieldsTheValueItself) {
  const CVariant address = CVariant(qelm::CIPAddress("10.1.2.3"));
  // The pattern must cover the whole text, so ab misses abc. Here * spans any run, ? one
  // character, [a-c] a set and [^a-c] its complement. The result keeps the value's own type.
  expectValues("MATCH", {
                            {"address", {address, str("10.*")}, "ip address/ipv4:10.1.2.3"},
                            {"no match", {address, str("10.2.*")}, "unknown/general:"},
                            {"sets and ?", {str("b7"), str("[a-c]?")}, "string/general:b7"},
                            {"negated set", {str("b7"), str("[^a-c]?")}, "unknown/general:"},
                            {"whole text", {str("abc"), str("ab")}, "unknown/general:"},
                        });
}

TEST(CExpEvalText, CaseMappingTouchesOnlyAsciiLettersOfStrings) {
  // Only a-z and A-Z change; bytes from 0x80 up are kept. Strings are trimmed of blanks and quotes
  // first, and values of other types come back unchanged.
  expectValues("UCASE",
               {
                   {"letters", {str("abz-AZ 09")}, "string/general:ABZ-AZ 09"},
                   {"bytes from 0x80 kept", {str("\xe4\xb5x")}, "string/general:\xe4\xb5X"},
                   {"trimmed again", {str(" 'a' ")}, "string/general:A"},
                   {"other types unchanged", {bytes("6A")}, "byte sequence/general:6A"},
               });
  expectValues("LCASE", {
                            {"letters", {str("ABZ-az 09")}, "string/general:abz-az 09"},
                            {"bytes from 0x80 kept", {str("\xc4X")}, "string/general:\xc4x"},
                            {"other types unchanged", {num(10)}, "integer/general:10"},
                        });
  CExpEval evaluator(nullptr);
  // Each argument is mapped on its own, so a number between two strings stays an integer.
  EXPECT_EQ(shownList(call(evaluator, "UCASE", {str("a"), num(1), str("b")})),
            (Shown{"string/general:A", "integer/general:1", "string/general:B"}));
}

TEST(CExpEvalText, LeftAndRightCut) {
  // A count at or past the length gives the whole text, and LEFT also reads a negative count as
  // the whole text. Only the low 32 bits count: 4294967298 is 2^32 + 2, so it cuts to 2 and gives
  // ab.
  expectValues("LEFT", {
                           {"two", {str("abcdef"), num(2)}, "string/general:ab"},
                           {"zero", {str("abcdef"), num(0)}, "string/general:"},
                           {"larger", {str("abc"), num(10)}, "string/general:abc"},
                           {"negative", {str("abc"), num(-1)}, "string/general:abc"},
                           {"low 32 bits", {str("abc"), num(4294967298)}, "string/general:ab"},
                           {"trimmed text", {str(" 'abc' "), num(2)}, "string/general:ab"},
                       });
  expectValues("RIGHT", {
                            {"two", {str("abcdef"), num(2)}, "string/general:ef"},
                            {"zero", {str("abcdef"), num(0)}, "string/general:"},
                            {"larger", {str("abc"), num(10)}, "string/general:abc"},
                            {"whole", {str("abc"), num(3)}, "string/general:abc"},
                        });
  CExpEval evaluator(nullptr);
  // RIGHT refuses a negative count. 4294967295 is 2^32 - 1, whose low 32 bits read as signed are
  // -1, so it fails for the same reason.
  EXPECT_EQ(report(evaluator, "RIGHT", {str("abc"), num(-1)}),
            "Failed to execute function $RIGHT(). (Invalid count -1.)");
  EXPECT_EQ(report(evaluator, "RIGHT", {str("abc"), num(4294967295)}),
            "Failed to execute function $RIGHT(). (Invalid count -1.)");
}

TEST(CExpEvalText, MidCutsFromAStartWithinTheText) {
  // The start is zero-based, so start 1 with count 3 gives bcd. A count past the end stops there
  // (start 4 gives ef), a negative count takes the rest, and start 0 is valid even in an empty
  // text.
  expectValues("MID",
               {
                   {"inside", {str("abcdef"), num(1), num(3)}, "string/general:bcd"},
                   {"past the end", {str("abcdef"), num(4), num(10)}, "string/general:ef"},
                   {"negative count", {str("abcdef"), num(2), num(-1)}, "string/general:cdef"},
                   {"zero count", {str("abcdef"), num(2), num(0)}, "string/general:"},
                   {"empty text at 0", {str(""), num(0), num(5)}, "string/general:"},
               });
  struct Bad {
    std::vector<CVariant> arguments;
    std::string reason;
  };
  // A start equal to the length is out of bounds: 6 in abcdef, or 1 in the empty text. A start of
  // -1 is reported as 4294967295, the same 32 bits read unsigned.
  const Bad bad[] = {
      {{str("abcdef"), num(6), num(1)}, "Position 6 is out of bounds in string abcdef."},
      {{str("abcdef"), num(-1), num(1)}, "Position 4294967295 is out of bounds in string abcdef."},
      {{str(""), num(1), num(0)}, "Position 1 is out of bounds in string ."},
  };
  CExpEval evaluator(nullptr);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.reason);
    const qelm::CException e = builtintest::failure(evaluator, "MID", b.arguments);
    // The report wraps the reason in the function's message. Both parts are checked for the module
    // name the built-in throws with.
    EXPECT_EQ(e.report(), "Failed to execute function $MID(). (" + b.reason + ")");
    EXPECT_EQ(e.message().module(), "tftp_client");
    EXPECT_EQ(e.reason().module(), "tftp_client");
  }
}

// The same built-ins called from expression texts, where the call node fills the argument lists.
TEST(CExpEvalText, CalledFromExpressionTexts) {
  struct TextCase {
    const char* text;
    std::string value;
  };
  // An empty string argument is built with $LEFT('x', 0). A quoted '-1' converts to the count -1.
  // 86400 seconds is one day past the epoch, so %d in UTC gives 02.
  const TextCase cases[] = {
      {"$LEN(\" 'ab' \")", "integer/general:2"},
      {"$LEN()", "Failed to execute function $LEN(). (Not enough arguments.)"},
      {"$INSTR('hello', 'l')", "integer/general:2"},
      {"$INSTR('abc', $LEFT('x', 0))", "integer/general:0"},
      {"$INSTR('hi', 'hello')", "integer/general:-1"},
      {"$INSTR('a', 'b', 'c')", "Failed to execute function $INSTR(). (Too many arguments.)"},
      {"$STARTSWITH('abc', $LEFT('x', 0))",
       "Cannot interpret variant. (Type cannot be deduced from an empty value.)"},
      {"$STARTSWITH('10.1.2.3', 10)", "uinteger/general:10"},
      {"$MATCH(10.1.2.3, '10.*')", "ip address/ipv4:10.1.2.3"},
      {"$MATCH(10.1.2.3, '10.2.*')", "unknown/general:"},
      {"$UCASE('a\xe4z')", "string/general:A\xe4Z"},
      {"$LCASE('A\xc4Z')", "string/general:a\xc4z"},
      {"$LEFT('abcdef', 2)", "string/general:ab"},
      // A minus after a blank subtracts: a negative number is quoted, or follows the comma.
      {"$LEFT('abc', -1)",
       "Cannot perform 'subtraction' (-) on string values. (Illegal operation.)"},
      {"$LEFT('abc',-1)", "string/general:abc"},
      {"$RIGHT('abcdef', 2)", "string/general:ef"},
      {"$RIGHT('abc', 0)", "string/general:"},
      {"$RIGHT('abc', 10)", "string/general:abc"},
      {"$RIGHT('abc', '-1')", "Failed to execute function $RIGHT(). (Invalid count -1.)"},
      {"$MID('abcdef', 1, 3)", "string/general:bcd"},
      {"$MID('abcdef', 6, 1)",
       "Failed to execute function $MID(). (Position 6 is out of bounds in string abcdef.)"},
      {"$MID('abcdef', '-1', 1)",
       "Failed to execute function $MID(). (Position 4294967295 is out of bounds in string "
       "abcdef.)"},
      {"$MID('abc', 0, 1, 2)", "Failed to execute function $MID(). (Too many arguments.)"},
      {"$TIME.UTC(1)", "Failed to execute function $TIME.UTC(). (Too many arguments.)"},
      {"$TIME.FORMAT.UTC(86400, '%d')", "string/general:02"},
      {"$TIME.FORMAT.LOCAL(0)",
       "Failed to execute function $TIME.FORMAT.LOCAL(). (Not enough arguments.)"},
  };
  CFullExpEval evaluator;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textValue(evaluator, c.text), c.value);
  }
}

// Runs each test with the local clock 14 hours ahead of UTC, so that the local date differs from
// the UTC date for most of the day.
class CExpEvalClock : public ::testing::Test {
 protected:
  // TZ "XYZ-14" is a POSIX zone whose negative offset puts local time 14 hours east of UTC. tzset
  // makes the C library take up the new TZ before the built-ins read the clock.
  void SetUp() override {
    const char* saved = std::getenv("TZ");
    // _hadZone tells an unset TZ from a set one, so TearDown can unset it again instead of leaving
    // it set to an empty text.
    _hadZone = saved != nullptr;
    if (_hadZone) _savedZone = saved;
    ::setenv("TZ", "XYZ-14", 1);
    ::tzset();
  }
  void TearDown() override {
    // Restoring the zone keeps later tests in the same process from running 14 hours ahead.
    if (_hadZone) {
      ::setenv("TZ", _savedZone.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // The local clock read independently of the built-ins: UTC plus 14 hours.
  static std::string localNow(const char* format) {
    // The shift is added by hand and broken down with gmtime_r, which ignores TZ, so the expected
    // reading does not depend on the zone handling under test.
    const time_t shifted = std::time(nullptr) + 14 * 3600;
    struct tm parts {};
    ::gmtime_r(&shifted, &parts);
    char text[64];
    // strftime returns the number of characters written, or 0 when the result does not fit in 64,
    // so the string takes exactly that many.
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
  }

  // The local clock in `format` as the value of a string ("%Y" gives "string/general:2024") or
  // as the value of an integer read from its digits ("%m" in August gives "integer/general:8").
  static std::string expected(const char* format, bool integer) {
    const std::string text = localNow(format);
    if (!integer) return "string/general:" + text;
    // stoll drops leading zeros: %H%M at five past nine reads "0905" and gives 905.
    return "integer/general:" + std::to_string(std::stoll(text));
  }

  // Whether the value of `name` with `arguments` is the expected reading of the local clock
  // taken just before or just after the call (the clock may tick meanwhile).
  ::testing::AssertionResult clockMatches(const char* name, const std::vector<CVariant>& arguments,
                                          const char* format, bool integer) {
    // Reading the clock on both sides of the call covers a minute or a day that turns over in
    // between. The failure message shows only the earlier reading.
    const std::string before = expected(format, integer);
    const std::string got = value(_evaluator, name, arguments);
    const std::string after = expected(format, integer);
    if (got == before || got == after) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " gave " << got << ", expected " << before;
  }

  CExpEval _evaluator{nullptr};

 private:
  bool _hadZone = false;
  std::string _savedZone;
};

TEST_F(CExpEvalClock, IntegerFormsAreTheLocalDigitsAsANumber) {
  // The integer keyword is matched in any case, so Integer and INTEGER work as well.
  const CVariant integer = str("integer");
  EXPECT_TRUE(clockMatches("DATE", {integer}, "%Y%m%d", true));
  EXPECT_TRUE(clockMatches("TIME", {integer}, "%H%M", true));
  EXPECT_TRUE(clockMatches("DAY", {str("Integer")}, "%d", true));
  EXPECT_TRUE(clockMatches("MONTH", {integer}, "%m", true));
  EXPECT_TRUE(clockMatches("YEAR", {str("INTEGER")}, "%Y", true));
}

TEST_F(CExpEvalClock, StringFormsUseTheDefaultOrTheGivenFormat) {
  // DATE alone turns "/" into "-"; "%x" is the C locale's MM/DD/YY.
  EXPECT_TRUE(clockMatches("DATE", {}, "%m-%d-%y", false));
  EXPECT_TRUE(clockMatches("DATE", {str("STRING")}, "%m-%d-%y", false));
  // With a given format, DATE still turns each "/" into "-", while TIME and YEAR keep the format
  // as written.
  EXPECT_TRUE(clockMatches("DATE", {str("%d/%m")}, "%d-%m", false));
  EXPECT_TRUE(clockMatches("TIME", {str("%d/%m")}, "%d/%m", false));
  EXPECT_TRUE(clockMatches("TIME", {}, "%H:%M:%S", false));
  EXPECT_TRUE(clockMatches("DAY", {}, "%A", false));
  EXPECT_TRUE(clockMatches("MONTH", {}, "%B", false));
  EXPECT_TRUE(clockMatches("YEAR", {str("%Y/%m")}, "%Y/%m", false));
  // A format that gives nothing, or more than fits in 99 characters, gives the empty text.
  EXPECT_EQ(value(_evaluator, "DATE", {str("")}), "string/general:");
  EXPECT_EQ(value(_evaluator, "DATE", {str(std::string(100, 'x'))}), "string/general:");
  // 99 characters is the largest text that fits, and plain characters pass through the format
  // unchanged.
  EXPECT_EQ(value(_evaluator, "DATE", {str(std::string(99, 'x'))}),
            "string/general:" + std::string(99, 'x'));
}

TEST_F(CExpEvalClock, CalledFromExpressionTexts) {
  CFullExpEval evaluator;
  struct ClockCase {
    const char* text;
    const char* format;
    bool integer;
  };
  const ClockCase cases[] = {
      {"$DATE('integer')", "%Y%m%d", true},
      {"$DATE('%d/%m')", "%d-%m", false},
      {"$TIME('%d/%m')", "%d/%m", false},
      {"$YEAR()", "%Y", false},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string before = expected(c.format, c.integer);
    const std::string got = textValue(evaluator, c.text);
    EXPECT_TRUE(got == before || got == expected(c.format, c.integer)) << got;
  }
  // The UTC time differs between runs, so only the type prefix is checked; rfind from position 0
  // can match only at the start.
  EXPECT_EQ(textValue(evaluator, "$TIME.UTC()").rfind("time/general:", 0), 0u);
}

TEST_F(CExpEvalClock, TimeUtcIsNowAndTheFormatsBreakAGivenTimeDown) {
  // TIME.UTC gives one value of type time, and it must lie between two readings of the system
  // clock taken around the call.
  const time_t before = std::time(nullptr);
  const qelm::CMultiVariant now = call(_evaluator, "TIME.UTC", {});
  const time_t after = std::time(nullptr);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now.back().type().value(), CVariantType::kTime);
  EXPECT_GE(now.back().time().value(), before);
  EXPECT_LE(now.back().time().value(), after);

  const CVariant epoch = CVariant(qelm::CTimeT(0));
  EXPECT_EQ(value(_evaluator, "TIME.FORMAT.UTC", {epoch, str("%Y-%m-%d %H:%M")}),
            "string/general:1970-01-01 00:00");
  // Under the fixture's zone the epoch is 14:00 local time, while the UTC form is unaffected.
  EXPECT_EQ(value(_evaluator, "TIME.FORMAT.LOCAL", {epoch, str("%Y-%m-%d %H:%M")}),
            "string/general:1970-01-01 14:00");
  EXPECT_EQ(value(_evaluator, "TIME.FORMAT.UTC", {num(86400), str("%d")}), "string/general:02");
  // A negative time is refused with an error instead of being formatted.
  EXPECT_EQ(report(_evaluator, "TIME.FORMAT.UTC", {num(-5), str("%d")}),
            "Cannot format time string. (Invalid time.)");
}

}  // namespace
