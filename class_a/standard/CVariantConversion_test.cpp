/*
 * Checks the variant conversion table and its converters. Each test converts a copy of a sample
 * variant and compares the result through `shown`, which gives "type/subtype:value", or compares
 * the failure text. The first test walks all 81 cells, using `sample` for the value and
 * `kTypeNames` for the type names. The others work through the byte-sequence rules, the reading of
 * text as numbers and the single value rules. Every failing case also checks that the variant
 * shows as before, and the last test checks that a failed reading leaves the target member
 * untouched.
 */
#include "standard/CVariantConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "standard/CVariant.h"
#include "standard/variant_test.h"

namespace qelm {
namespace {

using testing::exceptionOf;
using testing::failureOf;
using testing::shown;

// Indexed by the type's number, so the order must follow CVariantType: `from` and `to` are passed
// as types, and these texts must equal the names in the report of every refused cell.
const char* const kTypeNames[] = {"unknown", "ip address", "boolean",     "time",    "string",
                                  "byte sequence", "integer", "ip endpoint", "uinteger"};

// One sample per current type; the string and byte-sequence rows need a text or bytes that fit
// the target column.
CVariant sample(int from, int to) {
  // Indexed by the target column, so each text is one the string row can turn into that type. "
  // -0x10" gives integer -16 (blank, sign and hex prefix accepted). "42abc" gives uinteger 42 (the
  // letters after the digits are dropped). "AB" becomes the bytes 41-42 of its two characters.
  static const char* const texts[] = {
      "abc", "1.2.3.4", "FALSE", "Fri Jan 02 00:00:00 1970", "abc", "AB", " -0x10", "10.0.0.1:69",
      "42abc"};
  // Also indexed by the target column. Four bytes make an IPv4 address, eight bytes make a time
  // ("...-3C" is 60 seconds), "01-02" makes integer 258, and eight FF bytes make the largest
  // uinteger.
  static const char* const hex[] = {"01",    "01-02-03-04", "01",    "00-00-00-00-00-00-00-3C",
                                    "0A-FF", "01",          "01-02", "01",
                                    "FF-FF-FF-FF-FF-FF-FF-FF"};
  // `from` is an int, so the default case serves uinteger (8). Time 86400 is one day after the
  // epoch and shows as "Fri Jan 02 00:00:00 1970". Integer -1 gives the two's-complement cells:
  // uinteger 18446744073709551615 and address 255.255.255.255.
  switch (from) {
    case CVariantType::kUnknown:
      return CVariant();
    case CVariantType::kIpAddress:
      return CVariant(CIPAddress("1.2.3.4"));
    case CVariantType::kBoolean:
      return CVariant(true);
    case CVariantType::kTime:
      return CVariant(CTimeT(86400));
    case CVariantType::kString:
      return CVariant(CVariantType::kString, texts[to]);
    case CVariantType::kByteSequence:
      return CVariant(CHexStore(std::string(hex[to])));
    case CVariantType::kInteger:
      return CVariant(int64_t{-1});
    case CVariantType::kEndpoint:
      return CVariant(CEndpoint(CIPAddress("10.0.0.1"), 69));
    default:
      return CVariant(uint64_t{5});
  }
}

// Rows are the current type and columns the target. A refused cell must fail in
// `_forbiddenConversion` and keep the sample unchanged.
TEST(CVariantConversion, EveryCellOfTheTable) {
  // "=" identity, "!" refused, otherwise the converted value as "type/subtype:value".
  const char* const expected[9][9] = {
      {"=", "!", "boolean/general:false", "!", "string/general:", "!", "!", "!", "!"},
      {"!", "=", "boolean/general:true", "!", "string/general:1.2.3.4",
       "byte sequence/general:01-02-03-04", "integer/general:16909060",
       "ip endpoint/general:1.2.3.4:0", "uinteger/general:16909060"},
      {"!", "!", "=", "!", "string/general:true", "byte sequence/general:01",
       "integer/general:1", "!", "uinteger/general:1"},
      {"!", "!", "boolean/general:true", "=", "string/general:Fri Jan 02 00:00:00 1970",
       "byte sequence/general:00-00-00-00-00-01-51-80", "integer/general:86400", "!",
       "uinteger/general:86400"},
      {"!", "ip address/general:1.2.3.4", "boolean/general:false", "time/general:86400", "=",
       "byte sequence/general:41-42", "integer/general:-16", "ip endpoint/general:10.0.0.1:69",
       "uinteger/general:42"},
      {"!", "ip address/ipv4:1.2.3.4", "boolean/general:true", "time/general:60",
       "string/general:0A-FF", "=", "integer/general:258", "!",
       "uinteger/general:18446744073709551615"},
      {"!", "ip address/ipv4:255.255.255.255", "boolean/general:false", "time/general:-1",
       "string/general:-1", "byte sequence/general:FF-FF-FF-FF-FF-FF-FF-FF", "=", "!",
       "uinteger/general:18446744073709551615"},
      {"!", "ip address/general:10.0.0.1", "!", "!", "string/general:10.0.0.1:69", "!", "!", "=",
       "!"},
      {"!", "ip address/ipv4:0.0.0.5", "boolean/general:true", "time/general:5",
       "string/general:5", "byte sequence/general:00-00-00-00-00-00-00-05", "integer/general:5",
       "!", "="},
  };
  for (int from = 0; from < 9; ++from) {
    for (int to = 0; to < 9; ++to) {
      SCOPED_TRACE(std::string(kTypeNames[from]) + " to " + kTypeNames[to]);
      const std::string cell = expected[from][to];
      // A number becomes an address only of a named family.
      const bool numberToAddress =
          to == CVariantType::kIpAddress &&
          (from == CVariantType::kInteger || from == CVariantType::kUInteger);
      // Integer and uinteger rows ask for IPv4 when the target is an address, because the general
      // subtype throws "Cannot determine ip address type from variant subtype." for them. Every
      // other cell asks for general, and a byte sequence then takes its family from its length:
      // four bytes give the ipv4 subtype.
      const CVariantSubType subType =
          numberToAddress ? CVariantSubType::kIPv4 : CVariantSubType::kGeneral;
      // Kept apart from `v` so that an identity or refused cell can be compared with the untouched
      // sample.
      const CVariant before = sample(from, to);
      CVariant v = before;
      if (cell == "!") {
        const CException e =
            exceptionOf([&] { CVariantConversion::convert(v, to, subType, nullptr); });
        // The report is the message followed by the reason in parentheses. Function, origin, file
        // and module name the place where the exception was raised.
        EXPECT_EQ(e.report(), std::string("Cannot convert from type '") + kTypeNames[from] +
                                  "' to '" + kTypeNames[to] + "'. (Invalid conversion.)");
        EXPECT_EQ(e.function(), "CVariantConversion::_forbiddenConversion");
        EXPECT_EQ(e.origin(), "static");
        EXPECT_EQ(e.file(), "class_a/standard/CVariantConversion");
        EXPECT_EQ(e.module(), "standard");
        EXPECT_EQ(shown(v), shown(before));
        continue;
      }
      CVariantConversion::convert(v, to, subType, nullptr);
      // An identity cell must leave type, subtype and value exactly as they were.
      EXPECT_EQ(shown(v), cell == "=" ? shown(before) : cell);
    }
  }
}

// Bytes are read most significant first into a 64-bit field. Up to eight bytes fit an integer or
// uinteger, and nine overflow even when all are zero. A time needs exactly eight bytes; an address
// needs four or sixteen. "80-00-00-00-00-00-00-01" is 0x8000000000000001, which as a signed value
// is -2^63 + 1 = -9223372036854775807.
TEST(CVariantConversion, ByteSequenceRules) {
  struct Case {
    const char* name;
    const char* bytes;
    int target;
    const char* result;  // shown value, or the failure's report
  };
  const Case cases[] = {
      {"two bytes big-endian", "01-02", CVariantType::kInteger, "integer/general:258"},
      {"empty sequence is 0", "", CVariantType::kInteger, "integer/general:0"},
      {"eight bytes fill the field", "80-00-00-00-00-00-00-01", CVariantType::kInteger,
       "integer/general:-9223372036854775807"},
      {"all ones signed", "FF-FF-FF-FF-FF-FF-FF-FF", CVariantType::kInteger,
       "integer/general:-1"},
      {"one byte unsigned", "FF", CVariantType::kUInteger, "uinteger/general:255"},
      {"nine bytes overflow an integer", "01-02-03-04-05-06-07-08-09", CVariantType::kInteger,
       "Cannot convert byte sequence '01-02-03-04-05-06-07-08-09' to an integer. (Integer "
       "overflow.)"},
      {"nine bytes overflow a uinteger", "00-00-00-00-00-00-00-00-00", CVariantType::kUInteger,
       "Cannot convert byte sequence '00-00-00-00-00-00-00-00-00' to an unsigned integer. "
       "(Integer overflow.)"},
      {"eight bytes of time", "FF-FF-FF-FF-FF-FF-FF-FE", CVariantType::kTime, "time/general:-2"},
      {"seven bytes are no time", "00-00-00-00-00-00-3C", CVariantType::kTime,
       "Cannot convert byte sequence '00-00-00-00-00-00-3C' to a time value. (Invalid size.)"},
      {"sixteen bytes are IPv6", "00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-01",
       CVariantType::kIpAddress, "ip address/ipv6:::1"},
      {"three bytes are no address", "01-02-03", CVariantType::kIpAddress,
       "Illegal operation. (Address length does not match any known address type.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CVariant before{CHexStore(std::string(c.bytes))};
    CVariant v = before;
    // The text "no exception" marks a call that returned; any other text is the failure's report.
    const std::string failure = failureOf([&] { v.convert(c.target, CVariantSubType::kGeneral); });
    if (failure == "no exception") {
      EXPECT_EQ(shown(v), c.result);
      continue;
    }
    EXPECT_EQ(failure, c.result);
    EXPECT_EQ(shown(v), shown(before)) << "a refused conversion changes nothing";
  }

  // The other way: time, integer and uinteger give their 8 bytes most significant first.
  EXPECT_EQ(CVariant(int64_t{258}).hexstore().string(), "00-00-00-00-00-00-01-02");
  // The reverse of the "eight bytes of time" case: -2 as a 64-bit two's-complement value is
  // FF-FF-FF-FF-FF-FF-FF-FE.
  EXPECT_EQ(CVariant(CTimeT(-2)).hexstore().string(), "FF-FF-FF-FF-FF-FF-FF-FE");
}

// The reading accepts leading blanks and a sign, "0x" for hex and a leading 0 for octal ("010" is
// 8), and stops at the first character that is not a digit. Text with no digits fails as "not an
// integer". A value outside the target's range fails as "out of range", and for uinteger that
// includes any negative value, but "-0" reads as 0 and fits.
TEST(CVariantConversion, StringToInteger) {
  struct Case {
    const char* name;
    const char* text;
    int target;
    const char* result;
  };
  const Case cases[] = {
      {"digits then letters", "12abc", CVariantType::kInteger, "integer/general:12"},
      {"blank and sign", " -7", CVariantType::kInteger, "integer/general:-7"},
      {"hexadecimal", "0x10", CVariantType::kInteger, "integer/general:16"},
      {"octal", "010", CVariantType::kInteger, "integer/general:8"},
      {"smallest integer", "-9223372036854775808", CVariantType::kInteger,
       "integer/general:-9223372036854775808"},
      {"largest uinteger", "18446744073709551615", CVariantType::kUInteger,
       "uinteger/general:18446744073709551615"},
      {"minus zero is zero", "-0", CVariantType::kUInteger, "uinteger/general:0"},
      {"letters", "abc", CVariantType::kInteger,
       "Cannot convert variant value 'abc' to type 'integer'. (Value is not an integer.)"},
      {"empty", "", CVariantType::kUInteger,
       "Cannot convert variant value '' to type 'uinteger'. (Value is not an integer.)"},
      {"sign alone", "-", CVariantType::kInteger,
       "Cannot convert variant value '-' to type 'integer'. (Value is not an integer.)"},
      {"above the integer range", "9223372036854775808", CVariantType::kInteger,
       "Cannot convert variant value '9223372036854775808' to type 'integer'. (Value is out of "
       "range.)"},
      {"below the integer range", "-9223372036854775809", CVariantType::kInteger,
       "Cannot convert variant value '-9223372036854775809' to type 'integer'. (Value is out of "
       "range.)"},
      {"above the uinteger range", "0x10000000000000000", CVariantType::kUInteger,
       "Cannot convert variant value '0x10000000000000000' to type 'uinteger'. (Value is out of "
       "range.)"},
      {"negative uinteger", "-5", CVariantType::kUInteger,
       "Cannot convert variant value '-5' to type 'uinteger'. (Value is out of range.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVariant v(CVariantType::kString, c.text);
    const CException e = exceptionOf([&] { v.convert(c.target, CVariantSubType::kGeneral); });
    // An empty function name marks a call that did not throw.
    if (e.function().empty()) {
      EXPECT_EQ(shown(v), c.result);
      continue;
    }
    EXPECT_EQ(e.report(), c.result);
    // The failure comes from the CVariant reader for the target type, not from CVariantConversion
    // itself.
    EXPECT_EQ(e.function(), c.target == CVariantType::kInteger ? "CVariant::_stringToInteger"
                                                               : "CVariant::_stringToUInteger");
    // A failed reading keeps both the text and the string type.
    EXPECT_EQ(shown(v), std::string("string/general:") + c.text);
  }
}

// Covers rules inside single converters: the truth of numbers, times, texts and addresses; the
// address family chosen by the subtype; the separator used in byte text; the clamping of large
// addresses turned into numbers; and text that holds no date.
TEST(CVariantConversion, ValueRules) {
  struct Case {
    const char* name;
    CVariant value;
    int target;
    int subType;
    const char* separator;
    const char* result;  // shown value, or the failure's report
  };
  // An IPv4 address, so its subtype starts as ipv4.
  const CVariant address = CVariant(CIPAddress("1.2.3.4"));
  CVariant generalAddress = address;
  // Asking this general-subtype copy for IPv4 leaves it unchanged, general subtype included.
  generalAddress.setSubType(CVariantSubType::kGeneral);
  // Holds "0A-FF". With ":" given it turns into "0A:FF"; with null it keeps its own "-".
  CVariant colonBytes{CHexStore(std::string("0A-FF"))};
  const Case cases[] = {
      {"negative integer is false", CVariant(int64_t{-5}), CVariantType::kBoolean, 0, nullptr,
       "boolean/general:false"},
      {"time 0 is false", CVariant(CTimeT(0)), CVariantType::kBoolean, 0, nullptr,
       "boolean/general:false"},
      {"infinite time is true", CVariant(CTimeT(-1)), CVariantType::kBoolean, 0, nullptr,
       "boolean/general:true"},
      {"'FALSE' is false", CVariant(CVariantType::kString, "FALSE"), CVariantType::kBoolean, 0,
       nullptr, "boolean/general:false"},
      {"'0' is true", CVariant(CVariantType::kString, "0"), CVariantType::kBoolean, 0, nullptr,
       "boolean/general:true"},
      {"'no' is true", CVariant(CVariantType::kString, "no"), CVariantType::kBoolean, 0, nullptr,
       "boolean/general:true"},
      {"unknown address is false", CVariant(CIPAddress()), CVariantType::kBoolean, 0, nullptr,
       "boolean/general:false"},
      {"infinite time has no date", CVariant(CTimeT(-1)), CVariantType::kString, 0, nullptr,
       "Cannot display time string. (Invalid time.)"},
      {"integer to IPv4", CVariant(int64_t{0x01020304}), CVariantType::kIpAddress,
       CVariantSubType::kIPv4, nullptr, "ip address/ipv4:1.2.3.4"},
      {"integer to IPv6", CVariant(int64_t{0x01020304}), CVariantType::kIpAddress,
       CVariantSubType::kIPv6, nullptr, "ip address/ipv6:::1.2.3.4"},
      {"high bits ignored", CVariant(uint64_t{0xFFFFFFFF00000001}), CVariantType::kIpAddress,
       CVariantSubType::kIPv4, nullptr, "ip address/ipv4:0.0.0.1"},
      {"integer to an address of no family", CVariant(int64_t{1}), CVariantType::kIpAddress,
       CVariantSubType::kGeneral, nullptr,
       "Cannot determine ip address type from variant subtype. (Variant subtype does not map to "
       "an ip address type.)"},
      {"text address, general", CVariant(CVariantType::kString, "1.2.3.4"),
       CVariantType::kIpAddress, CVariantSubType::kGeneral, nullptr,
       "ip address/general:1.2.3.4"},
      {"text address mapped to IPv6", CVariant(CVariantType::kString, "1.2.3.4"),
       CVariantType::kIpAddress, CVariantSubType::kIPv6, nullptr,
       "ip address/ipv6:::ffff:1.2.3.4"},
      {"text that is no address", CVariant(CVariantType::kString, "abc"),
       CVariantType::kIpAddress, CVariantSubType::kGeneral, nullptr,
       "Cannot create an ip address. (Text 'abc' is not a valid IP address.)"},
      {"same family asked: unchanged", generalAddress, CVariantType::kIpAddress,
       CVariantSubType::kIPv4, nullptr, "ip address/general:1.2.3.4"},
      {"IPv4 mapped to IPv6", address, CVariantType::kIpAddress, CVariantSubType::kIPv6, nullptr,
       "ip address/ipv6:::ffff:1.2.3.4"},
      {"endpoint address mapped", CVariant(CEndpoint(CIPAddress("10.0.0.1"), 69)),
       CVariantType::kIpAddress, CVariantSubType::kIPv6, nullptr,
       "ip address/ipv6:::ffff:10.0.0.1"},
      {"large IPv6 stops at the integer maximum", CVariant(CIPAddress("ffff::")),
       CVariantType::kInteger, 0, nullptr, "integer/general:9223372036854775807"},
      {"IPv6 below 2^53 is exact", CVariant(CIPAddress("::1:0:0:5")), CVariantType::kUInteger, 0,
       nullptr, "uinteger/general:281474976710661"},
      {"bytes joined by the given separator", colonBytes, CVariantType::kString, 0, ":",
       "string/general:0A:FF"},
      {"bytes joined by their own separator", colonBytes, CVariantType::kString, 0, nullptr,
       "string/general:0A-FF"},
      {"no date text gives time 0", CVariant(CVariantType::kString, "soon"), CVariantType::kTime,
       0, nullptr, "time/general:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that after a failure it can be compared with the case's value.
    CVariant v = c.value;
    const std::string failure =
        failureOf([&] { v.convert(c.target, c.subType, c.separator); });
    if (failure == "no exception") {
      EXPECT_EQ(shown(v), c.result);
      continue;
    }
    EXPECT_EQ(failure, c.result);
    EXPECT_EQ(shown(v), shown(c.value)) << "a refused conversion changes nothing";
  }
}

TEST(CVariantConversion, ConverterFailureKeepsTheTargetMember) {
  // The integer member holds 7 from an earlier value; a failed reading must not touch it.
  CVariant v(int64_t{7});
  // Only the type tag changes here, so the integer member still holds 7 while the variant holds
  // the text "abc".
  v.setType(CVariantType::kString);
  v.set("abc");
  EXPECT_THROW(v.convert(CVariantType::kInteger, CVariantSubType::kGeneral), CException);
  // Switching back to integer shows the member a successful conversion would have written.
  v.setType(CVariantType::kInteger);
  EXPECT_EQ(v.integer(), 7);
}

}  // namespace
}  // namespace qelm
