// Reading a variant from text: type deduction, type hints and the trims of `set`.
#include "standard/CVariant.h"

#include <gtest/gtest.h>

#include <string>

#include "standard/variant_test.h"

namespace qelm {
namespace {

using testing::exceptionOf;
using testing::failureOf;
using testing::shown;

// Each text goes to _guess with no type hint, and the result is compared as shown's
// "type/subtype:value" text. The cases show which reading wins. A quoted "12" stays a string
// because the quotes are seen before the digits. "yes" stays text because only true and false, in
// any case, make a boolean.
TEST(CVariantText, GuessesTheTypeInOrder) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // Endpoint ports must fit 16 bits: 65535 is taken, while 70000 and 4294967365 (which would wrap
  // to 69 in 32 bits) leave the whole text a string. "00" shows as 0, and digits followed by "x"
  // keep just 69. A sign makes an integer, so "+12" is signed and "+18446744073709551615"
  // overflows and stays text. Times count seconds from the first second of 1970, so one day later
  // gives 86400.
  const Case cases[] = {
      {"quoted text", "\"hello\"", "string/general:hello"},
      {"quoted number stays text", "\"12\"", "string/general:12"},
      {"lone double quote", "\"", "string/general:"},
      {"unpaired quote", "\"a", "string/general:\"a"},
      {"true in capitals", "TRUE", "boolean/general:true"},
      {"false in mixed case", "False", "boolean/general:false"},
      {"yes is text", "yes", "string/general:yes"},
      {"IPv4 address", "10.0.0.1", "ip address/ipv4:10.0.0.1"},
      {"bracketed IPv4", "[10.0.0.1]", "ip address/ipv4:10.0.0.1"},
      {"IPv6 address", "fe80::1", "ip address/ipv6:fe80::1"},
      {"endpoint", "10.0.0.1:69", "ip endpoint/general:10.0.0.1:69"},
      {"IPv6 endpoint", "[::1]:69", "ip endpoint/general:[::1]:69"},
      {"port 0", "10.0.0.1:0", "ip endpoint/general:10.0.0.1:0"},
      {"port 00", "10.0.0.1:00", "ip endpoint/general:10.0.0.1:0"},
      {"text after the port digits", "10.0.0.1:69x", "ip endpoint/general:10.0.0.1:69"},
      {"largest port", "10.0.0.1:65535", "ip endpoint/general:10.0.0.1:65535"},
      {"port above 16 bits", "10.0.0.1:70000", "string/general:10.0.0.1:70000"},
      {"port that wraps to 69 in 32 bits", "10.0.0.1:4294967365",
       "string/general:10.0.0.1:4294967365"},
      {"negative port", "10.0.0.1:-1", "string/general:10.0.0.1:-1"},
      {"port without digits", "10.0.0.1:x", "string/general:10.0.0.1:x"},
      {"empty port", "10.0.0.1:", "string/general:10.0.0.1:"},
      {"host name is no endpoint", "example:69", "string/general:example:69"},
      {"unsigned number", "12", "uinteger/general:12"},
      {"largest unsigned", "18446744073709551615", "uinteger/general:18446744073709551615"},
      {"negative number", "-12", "integer/general:-12"},
      {"plus sign makes an integer", "+12", "integer/general:12"},
      {"smallest integer", "-9223372036854775808", "integer/general:-9223372036854775808"},
      {"signed beyond the range", "+18446744073709551615",
       "string/general:+18446744073709551615"},
      {"exponent is no number", "1e5", "string/general:1e5"},
      {"date text", "Fri Jan 02 00:00:00 1970", "time/general:86400"},
      {"first second of 1970", "Thu Jan 01 00:00:00 1970", "time/general:0"},
      {"date before 1970 stays text", "Dec 4, 5", "string/general:Dec 4, 5"},
      {"byte sequence", "0A-FF", "byte sequence/general:0A-FF"},
      {"leading dash is no byte sequence", "-A-FF", "string/general:-A-FF"},
      {"function name", "$f", "string/function name:$f"},
      {"dollar alone", "$", "string/general:$"},
      {"anything else", "hello world", "string/general:hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh default variant for each case, so no case sees a type that an earlier guess left
    // behind.
    CVariant v;
    CVariantConversion::_guess(c.text, v);
    EXPECT_EQ(shown(v), c.expected);
  }
}

// An empty text gives no type to deduce; the exception names the static _guess function and its
// source file.
TEST(CVariantText, GuessRefusesEmptyTextAndBadHex) {
  CVariant v;
  const CException e = exceptionOf([&] { CVariantConversion::_guess("", v); });
  EXPECT_EQ(e.report(), "Cannot interpret variant. (Type cannot be deduced from an empty value.)");
  EXPECT_EQ(e.function(), "CVariantConversion::_guess");
  EXPECT_EQ(e.origin(), "static");
  EXPECT_EQ(e.file(), "class_a/standard/CVariantConversion");

  // Trimmed to nothing by `set`.
  EXPECT_EQ(failureOf([] { CVariant(CVariantType::kUnknown, " '' "); }),
            "Cannot interpret variant. (Type cannot be deduced from an empty value.)");
  // The shape of a byte sequence commits the text to it.
  EXPECT_EQ(failureOf([&] { CVariantConversion::_guess("no-way", v); }),
            "Cannot convert character to nybble. (Invalid hexadecimal character.)");
  // Neither refused guess assigned anything: the default variant still shows type unknown with an
  // empty value.
  EXPECT_EQ(shown(v), "unknown/general:");
}

// The cases fit set trimming blanks, then tabs, then single quotes, each once. "\t a" loses the
// tab but keeps the blank it uncovered, and "12 \t" likewise keeps its trailing blank. A string
// type code skips trimming, and an integer code with unsigned text still yields a uinteger.
TEST(CVariantText, SetTrimsEachKindOnceInItsTurn) {
  struct Case {
    const char* name;
    int type;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"string code keeps the text", CVariantType::kString, " 'x' ", "string/general: 'x' "},
      {"quoted word between blanks", CVariantType::kUnknown, "  'true'  ",
       "boolean/general:true"},
      {"blank behind a tab stays", CVariantType::kUnknown, "\t a", "string/general: a"},
      {"blank inside single quotes stays", CVariantType::kUnknown, "' x'", "string/general: x"},
      {"blank before a trailing tab stays", CVariantType::kUnknown, "12 \t", "string/general:12 "},
      {"integer code reads the sign", CVariantType::kInteger, " 42 ", "uinteger/general:42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(CVariant(c.type, c.text)), c.expected);
  }

  // A variant already typed boolean reads a quoted upper-case FALSE through set, whose result goes
  // straight to shown.
  CVariant v(CVariantType::kBoolean);
  EXPECT_EQ(shown(v.set(" 'FALSE' ")), "boolean/general:false");
}

// _require reads the text as the hinted type, yet a numeric hint still lets the sign pick integer
// or uinteger. A string hint strips the unpaired quote that _guess keeps. A refused text is
// reported as "Cannot assign variant from text." with the table's reason in parentheses; an
// unknown hint is refused the same way.
TEST(CVariantText, RequireReadsTheHintedType) {
  struct Case {
    const char* name;
    int hint;
    const char* text;
    const char* expected;  // shown value, or the failure's reason
  };
  const Case cases[] = {
      {"integer hint, unsigned text", CVariantType::kInteger, "5", "uinteger/general:5"},
      {"uinteger hint, negative text", CVariantType::kUInteger, "-5", "integer/general:-5"},
      {"string hint drops unpaired quotes", CVariantType::kString, "\"abc", "string/general:abc"},
      {"string hint keeps other text", CVariantType::kString, "TRUE", "string/general:TRUE"},
      {"address", CVariantType::kIpAddress, "[::1]", "ip address/ipv6:::1"},
      {"endpoint", CVariantType::kEndpoint, "[::1]:69", "ip endpoint/general:[::1]:69"},
      {"time", CVariantType::kTime, "Jan 2 1970", "time/general:86400"},
      {"byte sequence", CVariantType::kByteSequence, "01-02", "byte sequence/general:01-02"},
      {"not a boolean", CVariantType::kBoolean, "yes", "Value 'yes' is not a boolean value."},
      {"not an address", CVariantType::kIpAddress, "abc", "Value 'abc' is not an ip address."},
      {"not a time", CVariantType::kTime, "abc", "Value 'abc' is not a time value."},
      {"time before 1970", CVariantType::kTime, "Dec 4, 5",
       "Value 'Dec 4, 5' is not a time value."},
      {"too short for a byte sequence", CVariantType::kByteSequence, "AB",
       "Value 'AB' is not a byte sequence."},
      {"not an integer", CVariantType::kInteger, "1.5", "Value '1.5' is not an integer."},
      {"not a uinteger", CVariantType::kUInteger, "x", "Value 'x' is not an integer."},
      {"not an endpoint", CVariantType::kEndpoint, "10.0.0.1",
       "Value '10.0.0.1' is not an endpoint."},
      {"unknown hint", CVariantType::kUnknown, "1", "Unknown data type hint 'unknown'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from integer 99 lets each refused case prove that the target was left unchanged.
    CVariant v(int64_t{99});
    const CException e =
        exceptionOf([&] { CVariantConversion::_require(c.hint, c.text, v); });
    // exceptionOf returns a default exception with an empty function name when nothing was thrown,
    // so an empty name marks a successful read.
    if (e.function().empty()) {
      EXPECT_EQ(shown(v), c.expected);
      continue;
    }
    EXPECT_EQ(e.report(), std::string("Cannot assign variant from text. (") + c.expected + ")");
    EXPECT_EQ(e.function(), "CVariant::_require");
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(shown(v), "integer/general:99") << "a refused text changes nothing";
  }

  // Text shaped like a byte sequence but with bad digits fails in the nybble conversion itself. It
  // does not get the wrapped "is not a byte sequence" report that the too-short "AB" gets.
  CVariant v;
  EXPECT_EQ(
      failureOf([&] { CVariantConversion::_require(CVariantType::kByteSequence, "zz-1", v); }),
      "Cannot convert character to nybble. (Invalid hexadecimal character.)");
}

// assign guesses when the hint is unknown and otherwise requires the hinted type, so the same
// "TRUE" becomes a boolean, then a string.
TEST(CVariantText, AssignChoosesBetweenHintAndGuess) {
  CVariant v;
  CVariantConversion::assign(CVariantType::kUnknown, "TRUE", v);
  EXPECT_EQ(shown(v), "boolean/general:true");
  CVariantConversion::assign(CVariantType::kString, "TRUE", v);
  EXPECT_EQ(shown(v), "string/general:TRUE");
}

}  // namespace
}  // namespace qelm
