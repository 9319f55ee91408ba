/*
 * Checks every parser, formatter and the instance API against exact results and exact exception
 * fields. Table-driven tests run each case under SCOPED_TRACE so that a failure names its case.
 * failureOf captures the report, function name and error code of a CNumberConversionException, and
 * checks the fields that every conversion failure shares. One test switches the process to
 * decimal-comma locales to show that reading and writing still use '.', and that the locale is
 * left as the caller set it.
 */
#include "standard/CNumberConversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

#include "standard/CNumberConversionException.h"
#include "testsupport/ProcessLocale.h"

namespace qelm {
namespace {

// What a failed conversion must report.
struct Failure {
  // The full report: the headline, then the reason and, for a nonzero code, the error's text, each
  // in parentheses, as the expected strings below show.
  std::string report;
  std::string function;
  // The reader's errno passed on by throwConversion, or 0.
  int32_t code;
};

// Only a CNumberConversionException is caught; any other exception escapes and fails the calling
// test. No exception at all records a failure and returns an empty Failure, which then also
// mismatches every expectation.
Failure failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CNumberConversionException& e) {
    // throwConversion always passes origin "static", no object and error severity, so these hold
    // for every failure.
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(e.object(), nullptr);
    EXPECT_EQ(e.file(), "class_a/standard/CNumberConversion");
    EXPECT_EQ(e.severity(), CException::severityError);
    return Failure{e.report(), e.function(), e.errorCode()};
  }
  ADD_FAILURE() << "no CNumberConversionException";
  return Failure{};
}

TEST(CNumberConversion, ParsesGoodTexts) {
  struct Case {
    const char* name;
    std::function<int64_t()> parse;
    int64_t expected;
  };
  // Each lambda widens its result to int64_t so that one table covers all widths. Most cases sit
  // exactly at a type's limit.
  const Case cases[] = {
      {"empty is 0", [] { return CNumberConversion::toInt64(""); }, 0},
      {"leading white space", [] { return int64_t(CNumberConversion::toUInt64(" \t12")); }, 12},
      {"plus sign", [] { return int64_t(CNumberConversion::toUInt64("+12")); }, 12},
      {"int64 min", [] { return CNumberConversion::toInt64("-9223372036854775808"); },
       std::numeric_limits<int64_t>::min()},
      {"uint8 top", [] { return int64_t(CNumberConversion::toUInt8("255")); }, 255},
      {"int8 bottom", [] { return int64_t(CNumberConversion::toInt8("-128")); }, -128},
      {"radix 16", [] { return int64_t(CNumberConversion::toUInt16("ffff", 16)); }, 65535},
      {"radix 0 hex", [] { return int64_t(CNumberConversion::toUInt32("0x10", 0)); }, 16},
      {"radix 0 octal", [] { return int64_t(CNumberConversion::toInt32("010", 0)); }, 8},
      {"long bottom", [] { return int64_t(CNumberConversion::toLong("-2147483648")); },
       -2147483648LL},
      {"ulong top", [] { return int64_t(CNumberConversion::toULong("4294967295")); }, 4294967295LL},
      {"int top", [] { return int64_t(CNumberConversion::toInt("2147483647")); }, 2147483647},
      {"short bottom", [] { return int64_t(CNumberConversion::toShort("-32768")); }, -32768},
      {"ushort top", [] { return int64_t(CNumberConversion::toUShort("65535")); }, 65535},
      {"uint top", [] { return int64_t(CNumberConversion::toUInt("4294967295")); }, 4294967295LL},
      {"int16 top", [] { return int64_t(CNumberConversion::toInt16("32767")); }, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.parse(), c.expected);
  }
  // Kept out of the table because uint64 max does not fit the int64_t column.
  EXPECT_EQ(CNumberConversion::toUInt64("18446744073709551615"),
            std::numeric_limits<uint64_t>::max());
}

TEST(CNumberConversion, RefusesBadTextsWithExactMessages) {
  struct Case {
    const char* name;
    std::function<void()> parse;
    std::string report;
    std::string function;
    int32_t code;
  };
  // The expected function is the one that threw, not the one called: narrow parsers leave
  // malformed texts and '-' to toUInt64. The literal "\xA0" "5" is split so the hex escape does
  // not swallow the digit 5.
  const Case cases[] = {
      {"trailing space", [] { CNumberConversion::toUInt64("12 "); },
       "Cannot deserialize number '12 ' from text.", "CNumberConversion::toUInt64", 0},
      {"no digits", [] { CNumberConversion::toInt64("abc"); },
       "Cannot deserialize number 'abc' from text.", "CNumberConversion::toInt64", 0},
      {"spaces only", [] { CNumberConversion::toInt64("  "); },
       "Cannot deserialize number '  ' from text.", "CNumberConversion::toInt64", 0},
      {"sign only", [] { CNumberConversion::toInt64("+"); },
       "Cannot deserialize number '+' from text.", "CNumberConversion::toInt64", 0},
      {"beyond 64 bits carries ERANGE", [] { CNumberConversion::toUInt64("18446744073709551616"); },
       "Cannot deserialize number '18446744073709551616' from text. (Numerical result out of range)",
       "CNumberConversion::toUInt64", ERANGE},
      {"signed beyond 64 bits", [] { CNumberConversion::toInt64("-9223372036854775809"); },
       "Cannot deserialize number '-9223372036854775809' from text. (Numerical result out of range)",
       "CNumberConversion::toInt64", ERANGE},
      {"narrow parser reports the 64-bit reader", [] { CNumberConversion::toUInt8("7x"); },
       "Cannot deserialize number '7x' from text.", "CNumberConversion::toUInt64", 0},
      {"byte above 0x7F before the digits", [] { CNumberConversion::toInt64("\xA0" "5"); },
       "Cannot deserialize number '\xA0" "5' from text.", "CNumberConversion::toInt64", 0},
      {"minus zero is signed", [] { CNumberConversion::toUInt64("-0"); },
       "Cannot deserialize number from text. (Invalid format '-0' appears signed.)",
       "CNumberConversion::toUInt64", 0},
      {"minus after white space is signed", [] { CNumberConversion::toUInt32("\n-5"); },
       "Cannot deserialize number from text. (Invalid format '\n-5' appears signed.)",
       "CNumberConversion::toUInt64", 0},
      {"uint8", [] { CNumberConversion::toUInt8("256"); },
       "Cannot deserialize number from text. (Value '256' overflows 8 bits.)",
       "CNumberConversion::toUInt8", 0},
      {"int8", [] { CNumberConversion::toInt8("-129"); },
       "Cannot deserialize number from text. (Value '-129' overflows 8 bits.)",
       "CNumberConversion::toInt8", 0},
      {"uint16", [] { CNumberConversion::toUInt16("0x10000", 0); },
       "Cannot deserialize number from text. (Value '0x10000' overflows 16 bits.)",
       "CNumberConversion::toUInt16", 0},
      {"int16", [] { CNumberConversion::toInt16("32768"); },
       "Cannot deserialize number from text. (Value '32768' overflows 16 bits.)",
       "CNumberConversion::toInt16", 0},
      {"uint32", [] { CNumberConversion::toUInt32("4294967296"); },
       "Cannot deserialize number from text. (Value '4294967296' overflows 32 bits.)",
       "CNumberConversion::toUInt32", 0},
      {"int32", [] { CNumberConversion::toInt32("-2147483649"); },
       "Cannot deserialize number from text. (Value '-2147483649' overflows 32 bits.)",
       "CNumberConversion::toInt32", 0},
      {"long is 32-bit", [] { CNumberConversion::toLong("2147483648"); },
       "Cannot deserialize number from text. (Value '2147483648' overflows 32 bits.)",
       "CNumberConversion::toLong", 0},
      {"ulong is 32-bit", [] { CNumberConversion::toULong("4294967296"); },
       "Cannot deserialize number from text. (Value '4294967296' overflows 32 bits.)",
       "CNumberConversion::toULong", 0},
      {"int", [] { CNumberConversion::toInt("-2147483649"); },
       "Cannot deserialize number from text. (Value '-2147483649' overflows 32 bits.)",
       "CNumberConversion::toInt", 0},
      {"uint", [] { CNumberConversion::toUInt("4294967296"); },
       "Cannot deserialize number from text. (Value '4294967296' overflows 32 bits.)",
       "CNumberConversion::toUInt", 0},
      {"short", [] { CNumberConversion::toShort("-32769"); },
       "Cannot deserialize number from text. (Value '-32769' overflows 16 bits.)",
       "CNumberConversion::toShort", 0},
      {"ushort", [] { CNumberConversion::toUShort("65536"); },
       "Cannot deserialize number from text. (Value '65536' overflows 16 bits.)",
       "CNumberConversion::toUShort", 0},
      {"empty double", [] { CNumberConversion::toDouble(""); },
       "Cannot deserialize number '' from text.", "CNumberConversion::toDouble", 0},
      {"double underflow carries ERANGE", [] { CNumberConversion::toDouble("1e-400"); },
       "Cannot deserialize number '1e-400' from text. (Numerical result out of range)", "CNumberConversion::toDouble", ERANGE},
      {"float trailing text", [] { CNumberConversion::toFloat("1.5f"); },
       "Cannot deserialize number '1.5f' from text.", "CNumberConversion::toFloat", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale errno from an earlier call must not show up in the exception.
    errno = EACCES;
    // failureOf itself checks module, origin, object, file and severity for each case.
    const Failure f = failureOf(c.parse);
    EXPECT_EQ(f.report, c.report);
    EXPECT_EQ(f.function, c.function);
    EXPECT_EQ(f.code, c.code);
  }
}

// Two parsers of the same width differ only in the shape of the reason. toShort keeps the width as
// argument %2; toInt16 writes 16 into the template.
TEST(CNumberConversion, RangeReasonKeepsTheWidthAsAnArgument) {
  try {
    CNumberConversion::toShort("-32769");
    FAIL() << "no exception";
  } catch (const CException& e) {
    // Comparing the template text rather than the formatted report is what tells the two shapes
    // apart.
    EXPECT_EQ(e.reason().templateText(), "Value '%1' overflows %2 bits.");
    EXPECT_EQ(e.reason().argumentCount(), 2u);
  }
  try {
    CNumberConversion::toInt16("-32769");
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.reason().templateText(), "Value '%1' overflows 16 bits.");
  }
}

// "1e300" fits a double but becomes an infinity once narrowed to float, with no exception. "nan"
// is accepted as a number.
TEST(CNumberConversion, FloatingParsers) {
  EXPECT_EQ(CNumberConversion::toDouble("0"), 0.0);
  EXPECT_EQ(CNumberConversion::toDouble(" -2.5e3"), -2500.0);
  EXPECT_TRUE(std::isnan(CNumberConversion::toDouble("nan")));
  EXPECT_EQ(CNumberConversion::toFloat("0.25"), 0.25f);
  EXPECT_TRUE(std::isinf(CNumberConversion::toFloat("1e300")));
  EXPECT_FALSE(std::isinf(CNumberConversion::toDouble("1e300")));
}

// A program that follows its user's locale (setlocale(LC_ALL, "")) still reads and writes the
// texts of configuration and value files with a '.'; its own locale is left as it set it.
TEST(CNumberConversion, FloatingTextsUseAPointInEveryLocale) {
  // Every locale in the list is expected to use ',' as its decimal point; the test is skipped when
  // one is not available.
  for (const char* name : testsupport::kDecimalCommaLocales) {
    SCOPED_TRACE(name);
    const testsupport::ProcessLocale locale(name);
    if (!locale.active()) GTEST_SKIP() << locale.missingReason();
    // Without this check, a locale that used '.' would let the test pass without proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale's own decimal point";

    struct Read {
      const char* text;
      double value;
    };
    // Hexadecimal floats and infinity words in either case are read too: "0x1p3" is 1 × 2³ = 8.
    const Read reads[] = {
        {"1.5", 1.5},           {" -2.5e3", -2500.0}, {"0x1p3", 8.0},
        {"Infinity", HUGE_VAL}, {"INF", HUGE_VAL},
    };
    for (const Read& r : reads) {
      SCOPED_TRACE(r.text);
      EXPECT_EQ(CNumberConversion::toDouble(r.text), r.value);
      // Each value is exactly representable in float, or is an infinity, so exact float equality
      // holds.
      EXPECT_EQ(CNumberConversion::toFloat(r.text), static_cast<float>(r.value));
    }
    EXPECT_TRUE(std::isnan(CNumberConversion::toDouble("NaN")));
    // The locale's decimal comma is no part of a number.
    EXPECT_THROW(CNumberConversion::toDouble("1,5"), CNumberConversionException);
    EXPECT_THROW(CNumberConversion::toFloat("0,25"), CNumberConversionException);

    EXPECT_EQ(CNumberConversion::toString(1.5), "1.5");
    // "%g" switches to exponent form for exponents below -4, with at least two exponent digits.
    EXPECT_EQ(CNumberConversion::toString(-2.5e-5), "-2.5e-05");
    // The float overload formats with "%f", hence six decimals.
    EXPECT_EQ(CNumberConversion::toString(0.5f), "0.500000");
    // In radix 36, 'z' is 35 and 'i' is 18: 35 × 36 + 18 = 1278.
    EXPECT_EQ(CNumberConversion::toUInt64("zi", 36), 1278u) << "'i' is a digit in any case";

    // A null second argument only queries, so this reads the current LC_NUMERIC without changing
    // it.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), name) << "the caller's locale stays";
  }
}

TEST(CNumberConversion, StaticValidity) {
  struct Case {
    const char* text;
    int radix;
    bool valid;
  };
  // "" is invalid here, although toInt64 accepts it. "5-" takes the signed path because of its '-'
  // and fails on the trailing byte. Radix 1 is refused by the reader.
  const Case cases[] = {
      {"", 10, false},          {"0", 10, true},        {"-5", 10, true},
      {"5-", 10, false},        {" 7", 10, true},       {"7 ", 10, false},
      {"ff", 16, true},         {"ff", 10, false},      {"18446744073709551615", 10, true},
      {"18446744073709551616", 10, false},              {"-9223372036854775809", 10, false},
      {"12", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CNumberConversion::isValid(c.text, c.radix), c.valid);
  }
}

TEST(CNumberConversion, InstanceKeepsMagnitudeAndSign) {
  struct Case {
    const char* text;
    uint64_t magnitude;
    bool isSigned;
    bool negative;
  };
  const Case cases[] = {
      {"  -42", 42, true, true},
      {"+7", 7, true, false},
      {"7", 7, false, false},
      {"18446744073709551615", 18446744073709551615ULL, false, false},
      {"-9223372036854775808", 9223372036854775808ULL, true, true},
      {"0x1F", 31, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Radix 0 in every case, so "0x1F" is read as hexadecimal 31 and plain decimals stay decimal.
    const CNumberConversion n(c.text, 0);
    ASSERT_TRUE(n.isValid());
    // The magnitude of int64 min, 9223372036854775808, fits only in the unsigned field.
    EXPECT_EQ(n.value(), c.magnitude);
    EXPECT_EQ(n.isSigned(), c.isSigned);
    EXPECT_EQ(n.isNegative(), c.negative);
  }
}

TEST(CNumberConversion, InvalidInstanceThrowsFromEveryAccessor) {
  // "\n-5" and "\t-1" are invalid because the constructor trims only spaces and the unsigned
  // reader refuses a '-'. "+18446744073709551615" is invalid because a sign selects the signed
  // 64-bit range.
  for (const char* text : {"", "   ", "+18446744073709551616", "+18446744073709551615", "12 ",
                           "\n-5", "\t-1", "abc"}) {
    SCOPED_TRACE(text);
    const CNumberConversion n(text, 10);
    EXPECT_FALSE(n.isValid());
    // The report quotes the text as given, untrimmed.
    const std::string report =
        std::string("Cannot deserialize number from text. (Value '") + text + "' is not a valid number.)";
    for (const std::function<void()>& access :
         {std::function<void()>([&] { n.value(); }), std::function<void()>([&] { n.isSigned(); }),
          std::function<void()>([&] { n.isNegative(); })}) {
      const Failure f = failureOf(access);
      EXPECT_EQ(f.report, report);
      // All three accessors share one check and report under this one name.
      EXPECT_EQ(f.function, "CNumberConversion::value");
      EXPECT_EQ(f.code, 0);
    }
  }
}

TEST(CNumberConversion, Formatters) {
  EXPECT_EQ(CNumberConversion::fromUInt8(255), "255");
  EXPECT_EQ(CNumberConversion::fromInt8(-5), "-5");
  EXPECT_EQ(CNumberConversion::fromUInt16(65535), "65535");
  EXPECT_EQ(CNumberConversion::fromInt16(-32768), "-32768");
  EXPECT_EQ(CNumberConversion::fromUInt32(4294967295u), "4294967295");
  EXPECT_EQ(CNumberConversion::fromInt32(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(CNumberConversion::fromUInt64(std::numeric_limits<uint64_t>::max()),
            "18446744073709551615");
  EXPECT_EQ(CNumberConversion::fromInt64(std::numeric_limits<int64_t>::min()),
            "-9223372036854775808");
  EXPECT_EQ(CNumberConversion::toString(static_cast<unsigned short>(65535)), "65535");
  EXPECT_EQ(CNumberConversion::toString(static_cast<short>(-1)), "-1");
  EXPECT_EQ(CNumberConversion::toString(-7), "-7");
  EXPECT_EQ(CNumberConversion::toString(7u), "7");
  EXPECT_EQ(CNumberConversion::toString(-7L), "-7");
  EXPECT_EQ(CNumberConversion::toString(7UL), "7");
  EXPECT_EQ(CNumberConversion::toString(0.5), "0.5");
  // "%g" uses exponent form once the exponent reaches the precision 6: 1e20 gives "1e+20".
  EXPECT_EQ(CNumberConversion::toString(1e20), "1e+20");
  EXPECT_EQ(CNumberConversion::toString(0.5f), "0.500000");
  // 3e38f has 39 integer digits; with '.' and six decimals that makes 46 characters.
  EXPECT_EQ(CNumberConversion::toString(3e38f).size(), 46u) << "%f of a large float is not cut";
}

TEST(CNumberConversionException, IsACExceptionWhoseCloneIsPlain) {
  CException base;
  base.setMessage(CMessage("Head."));
  // Built from a plain CException, so it copies the message "Head.".
  const CNumberConversionException e(base);
  EXPECT_EQ(e.report(), "Head.");
  const std::unique_ptr<CException> clone(e.clone());
  // clone yields a plain CException, so the conversion type cannot be recovered from a clone.
  EXPECT_EQ(typeid(*clone), typeid(CException));
}

}  // namespace
}  // namespace qelm
