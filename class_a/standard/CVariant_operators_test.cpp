// Comparison, arithmetic, bitwise and unary operators of the variant: the left operand's type
// decides, the right operand is converted to it first.
#include "standard/CVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "standard/variant_test.h"

namespace qelm {
namespace {

using testing::exceptionOf;
using testing::failureOf;
using testing::shown;

// Extremes of the 64-bit ranges, used to show that sums, differences and products wrap rather than
// throw.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr uint64_t kUMax = std::numeric_limits<uint64_t>::max();

// Builds a string variant with the two-argument constructor, which takes the type code and the
// text to hold.
CVariant text(const char* value) { return CVariant(CVariantType::kString, value); }
// Builds an address variant; the cases show that dotted IPv4 text gives the ipv4 subtype.
CVariant address(const char* value) { return CVariant(CIPAddress(value)); }

// Prefix of every less-than refusal; only such refusals have their thrower details checked below.
const char* const kLessThan = "Cannot perform 'less-than' (<) on ";

TEST(CVariantOperators, Comparisons) {
  struct Case {
    const char* name;
    CVariant left;
    CVariant right;
    const char* results;  // ==, !=, <, <=, >, >=: T true, F false, X throws `failure`
    const char* failure;
  };
  // Endpoints compare equal to matching text but, like booleans and byte sequences, refuse
  // ordering.
  const CVariant endpoint(CEndpoint(CIPAddress("10.0.0.1"), 69));
  // Worked readings: an unknown on one side only makes equality false, while each ordering
  // converts the right operand to the left's type and fails there. Integer 5 and text '5' are
  // equal in either order. 'B' sorts before 'a', and byte 0xff after 'a', because bytes compare
  // unsigned. Uinteger 5 against integer -1 reads -1 as the uinteger maximum, so 5 < max. Integer
  // 5 against the uinteger maximum reads it as -1, so 5 > -1.
  const Case cases[] = {
      {"both unknown", CVariant(), CVariant(), "TFXXXX",
       "Cannot perform 'less-than' (<) on variant values. (Left variant operand has unknown "
       "type.)"},
      {"unknown left", CVariant(), CVariant(int64_t{0}), "FTXXXX",
       "Cannot convert from type 'integer' to 'unknown'. (Invalid conversion.)"},
      {"unknown right", CVariant(int64_t{0}), CVariant(), "FTXXXX",
       "Cannot convert from type 'unknown' to 'integer'. (Invalid conversion.)"},
      {"integer and text", CVariant(int64_t{5}), text("5"), "TFFTFT", nullptr},
      {"text and integer", text("5"), CVariant(int64_t{5}), "TFFTFT", nullptr},
      {"capital before small letter", text("B"), text("a"), "FTTTFF", nullptr},
      {"prefix first", text("ab"), text("abc"), "FTTTFF", nullptr},
      {"case counts", text("abc"), text("ABC"), "FTFFTT", nullptr},
      {"bytes compare unsigned", text("\xff"), text("a"), "FTFFTT", nullptr},
      {"signed integers", CVariant(int64_t{-1}), CVariant(int64_t{0}), "FTTTFF", nullptr},
      {"unsigned integers", CVariant(uint64_t{0}), CVariant(kUMax), "FTTTFF", nullptr},
      {"-1 read as uinteger", CVariant(uint64_t{5}), CVariant(int64_t{-1}), "FTTTFF", nullptr},
      {"largest uinteger read as integer", CVariant(int64_t{5}), CVariant(kUMax), "FTFFTT",
       nullptr},
      {"infinite time first", CVariant(CTimeT(-1)), CVariant(CTimeT(0)), "FTTTFF", nullptr},
      {"addresses", address("1.2.3.4"), text("1.2.3.5"), "FTTTFF", nullptr},
      {"booleans", CVariant(true), CVariant(false), "FTXXXX",
       "Cannot perform 'less-than' (<) on boolean values. (Illegal operation.)"},
      {"boolean and text", CVariant(true), text("yes"), "TFXXXX",
       "Cannot perform 'less-than' (<) on boolean values. (Illegal operation.)"},
      {"byte sequences ignore separators", CVariant(CHexStore(std::string("01-02"))),
       CVariant(CHexStore(std::string("01:02"), ":")), "TFXXXX",
       "Cannot perform 'less-than' (<) on byte sequence values. (Illegal operation.)"},
      {"endpoint and text", endpoint, text("10.0.0.1:69"), "TFXXXX",
       "Cannot perform 'less-than' (<) on endpoint values. (Illegal operation.)"},
  };
  // The index op selects the operator both in this table and in the switch, matching its position
  // in each results string.
  const char* const names[] = {"==", "!=", "<", "<=", ">", ">="};
  for (const Case& c : cases) {
    for (int op = 0; op < 6; ++op) {
      SCOPED_TRACE(std::string(c.name) + " " + names[op]);
      bool result = false;
      // exceptionOf runs the lambda and returns what it caught; when nothing is thrown, its report
      // is empty, as the check further down relies on.
      const CException e = exceptionOf([&] {
        switch (op) {
          case 0: result = c.left == c.right; break;
          case 1: result = c.left != c.right; break;
          case 2: result = c.left < c.right; break;
          case 3: result = c.left <= c.right; break;
          case 4: result = c.left > c.right; break;
          default: result = c.left >= c.right; break;
        }
      });
      // 'X' marks an expected throw; the result flag is not read in that case.
      if (c.results[op] == 'X') {
        EXPECT_EQ(e.report(), c.failure);
        // rfind at position 0 tests for the prefix. Only operator< refusals are checked for its
        // name and the left operand as thrower; conversion failures are checked by report alone.
        if (std::string(c.failure).rfind(kLessThan, 0) == 0) {
          EXPECT_EQ(e.function(), "CVariant::operator<");
          EXPECT_EQ(e.origin(), "qelm::CVariant const*");
          EXPECT_EQ(e.object(), &c.left);
        }
        continue;
      }
      EXPECT_EQ(e.report(), "") << "no exception expected";
      EXPECT_EQ(result, c.results[op] == 'T');
    }
  }
}

// Dispatches an operator character to the binary operators; any character not listed, '^' among
// them, gives xor.
CVariant apply(const CVariant& left, char op, const CVariant& right) {
  switch (op) {
    case '+': return left + right;
    case '-': return left - right;
    case '*': return left * right;
    case '/': return left / right;
    case '|': return left | right;
    case '&': return left & right;
    default: return left ^ right;
  }
}

// The left operand's type decides the result: integer 5 + text '3' is integer 8, while text '3' +
// integer 5 appends to give the string 35.
TEST(CVariantOperators, ArithmeticAndBitwise) {
  struct Case {
    const char* name;
    CVariant left;
    char op;
    CVariant right;
    const char* expected;  // shown result, or the failure's report
  };
  // Bytes built with ':' as separator; the results show the left operand's separator is kept when
  // the right uses '-'.
  CVariant colonBytes{CHexStore(std::string("01"), ":")};
  // An address of no wanted family: the right operand keeps its own family.
  CVariant generalAddress = address("10.0.0.1");
  // Forcing the general subtype leaves no family to convert the right operand into, so adding an
  // IPv6 address gives a family mismatch.
  generalAddress.setSubType(CVariantSubType::kGeneral);
  const Case cases[] = {
      {"integer plus text", CVariant(int64_t{5}), '+', text("3"), "integer/general:8"},
      {"text plus integer", text("3"), '+', CVariant(int64_t{5}), "string/general:35"},
      {"integer wraps up", CVariant(kMax), '+', CVariant(int64_t{1}),
       "integer/general:-9223372036854775808"},
      {"integer wraps down", CVariant(kMin), '-', CVariant(int64_t{1}),
       "integer/general:9223372036854775807"},
      {"integer product wraps", CVariant(kMax), '*', CVariant(int64_t{2}), "integer/general:-2"},
      {"uinteger wraps below 0", CVariant(uint64_t{1}), '-', CVariant(uint64_t{2}),
       "uinteger/general:18446744073709551615"},
      {"uinteger wraps above the maximum", CVariant(kUMax), '+', CVariant(uint64_t{1}),
       "uinteger/general:0"},
      {"time wraps", CVariant(CTimeT(kMax)), '+', CVariant(CTimeT(1)),
       "time/general:-9223372036854775808"},
      {"time difference of an integer", CVariant(CTimeT(10)), '-', CVariant(int64_t{3}),
       "time/general:7"},
      {"time product", CVariant(CTimeT(10)), '*', CVariant(CTimeT(3)), "time/general:30"},
      {"integer division truncates", CVariant(int64_t{-7}), '/', CVariant(int64_t{2}),
       "integer/general:-3"},
      {"uinteger division", CVariant(uint64_t{7}), '/', CVariant(uint64_t{2}),
       "uinteger/general:3"},
      {"uinteger divided by -1 read as the maximum", CVariant(kUMax), '/', CVariant(int64_t{-1}),
       "uinteger/general:1"},
      {"time division truncates", CVariant(CTimeT(7)), '/', CVariant(CTimeT(-2)),
       "time/general:-3"},
      {"integer by zero", CVariant(int64_t{7}), '/', CVariant(int64_t{0}),
       "Cannot perform 'division' (/) on integer values. (Division by zero.)"},
      {"uinteger by zero", CVariant(uint64_t{7}), '/', text("0"),
       "Cannot perform 'division' (/) on uinteger values. (Division by zero.)"},
      {"time by zero", CVariant(CTimeT(7)), '/', CVariant(CTimeT(0)),
       "Cannot perform 'division' (/) on time values. (Division by zero.)"},
      {"smallest integer by -1", CVariant(kMin), '/', CVariant(int64_t{-1}),
       "Cannot perform 'division' (/) on integer values. (Result overflows 64 bits.)"},
      {"smallest time by -1", CVariant(CTimeT(kMin)), '/', CVariant(CTimeT(-1)),
       "Cannot perform 'division' (/) on time values. (Result overflows 64 bits.)"},
      {"integer or", CVariant(int64_t{12}), '|', CVariant(int64_t{3}), "integer/general:15"},
      {"integer and", CVariant(int64_t{12}), '&', CVariant(int64_t{10}), "integer/general:8"},
      {"uinteger xor text", CVariant(uint64_t{12}), '^', text("10"), "uinteger/general:6"},
      {"address plus integer in the left's family", address("10.0.0.1"), '+',
       CVariant(int64_t{1}), "ip address/ipv4:10.0.0.2"},
      {"address minus text", address("10.0.1.0"), '-', text("0.0.0.1"),
       "ip address/ipv4:10.0.0.255"},
      {"address plus mapped IPv6", address("10.0.0.1"), '+', address("::ffff:0.0.0.1"),
       "ip address/ipv4:10.0.0.2"},
      {"address or", address("10.0.0.1"), '|', text("0.0.0.6"), "ip address/ipv4:10.0.0.7"},
      {"address and", address("10.0.0.1"), '&', text("255.255.255.0"),
       "ip address/ipv4:10.0.0.0"},
      {"address xor", address("10.0.0.1"), '^', text("10.0.0.1"), "ip address/ipv4:0.0.0.0"},
      {"addresses of two families", generalAddress, '+', address("::1"),
       "Illegal operation. (Type mismatch between ip addresses.)"},
      {"text appended", text("a"), '+', text("b"), "string/general:ab"},
      {"bytes appended with the left separator", colonBytes, '+',
       CVariant(CHexStore(std::string("02-03"))), "byte sequence/general:01:02:03"},
      {"text appended to bytes as its characters", colonBytes, '+', text("AB"),
       "byte sequence/general:01:41:42"},
      {"both unknown", CVariant(), '+', CVariant(),
       "Cannot perform 'addition' (+) on variant values. (Left variant operand has unknown "
       "type.)"},
      {"unknown right", CVariant(int64_t{5}), '+', CVariant(),
       "Cannot convert from type 'unknown' to 'integer'. (Invalid conversion.)"},
      {"unknown left", CVariant(), '-', CVariant(int64_t{5}),
       "Cannot convert from type 'integer' to 'unknown'. (Invalid conversion.)"},
      {"text that is no number", CVariant(int64_t{5}), '*', text("x"),
       "Cannot convert variant value 'x' to type 'integer'. (Value is not an integer.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the left operand is kept to show afterward that the binary operators return a new
    // value and leave their left operand as it was.
    const CVariant before = c.left;
    std::string result;
    // failureOf returns the report of a throw, or the text 'no exception' when the call completes,
    // so one comparison covers both outcomes.
    const std::string failure = failureOf([&] { result = shown(apply(c.left, c.op, c.right)); });
    EXPECT_EQ(failure == "no exception" ? result : failure, c.expected);
    EXPECT_EQ(shown(c.left), shown(before)) << "the left operand is not changed";
  }
}

// Division by zero is refused with the left operand as the thrower, identified by its address and
// a const origin.
TEST(CVariantOperators, DivisionRefusalNamesTheOperator) {
  const CVariant left(int64_t{1});
  const CException e = exceptionOf([&] { (void)(left / CVariant(int64_t{0})); });
  EXPECT_EQ(e.function(), "CVariant::operator/");
  EXPECT_EQ(e.origin(), "qelm::CVariant const*");
  EXPECT_EQ(e.object(), &left);
  EXPECT_EQ(e.module(), "standard");
  EXPECT_EQ(e.file(), "class_a/standard/CVariant");
}

TEST(CVariantOperators, UnaryOperators) {
  // Negating an unsigned value gives an integer but keeps the operand's subtype, here function
  // name, while the operand itself stays uinteger 5.
  CVariant five(uint64_t{5});
  five.setSubType(CVariantSubType::kFunctionName);
  EXPECT_EQ(shown(-five), "integer/function name:-5");
  EXPECT_EQ(shown(five), "uinteger/function name:5");

  struct Case {
    const char* name;
    CVariant operand;
    char op;
    const char* expected;
  };
  const Case cases[] = {
      {"integer negation", CVariant(int64_t{5}), '-', "integer/general:-5"},
      {"smallest integer negates to itself", CVariant(kMin), '-',
       "integer/general:-9223372036854775808"},
      {"uinteger 0 negated", CVariant(uint64_t{0}), '-', "integer/general:0"},
      {"largest uinteger negated", CVariant(kUMax), '-', "integer/general:1"},
      {"integer inverse", CVariant(int64_t{0}), '~', "integer/general:-1"},
      {"uinteger inverse", CVariant(uint64_t{0}), '~', "uinteger/general:18446744073709551615"},
      {"address inverse", address("255.255.255.0"), '~', "ip address/ipv4:0.0.0.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Negation and inverse act on a non-const copy, and the check after shows the copy still holds
    // its first value.
    CVariant operand = c.operand;
    EXPECT_EQ(shown(c.op == '-' ? -operand : ~operand), c.expected);
    EXPECT_EQ(shown(operand), shown(c.operand)) << "the operand is not changed";
  }
}

// Every operator over every left type: which combinations work, and the exact refusal.
TEST(CVariantOperators, RefusedCombinations) {
  // Each accepted string has one character per type code, from 0 (unknown) to 8 (uinteger), in the
  // order of the words and samples tables.
  struct Operator {
    const char* name;
    const char* symbol;
    const char* accepted;  // by left type code: '.' works, 'x' refused
  };
  // Reading one row: addition works on ip address, time, string, byte sequence, integer and
  // uinteger, and is refused on unknown, boolean and endpoint.
  const Operator operators[] = {
      {"addition", "+", "x.x....x."},        {"subtraction", "-", "x.x.xx.x."},
      {"multiplication", "*", "xxx.xx.x."},  {"division", "/", "xxx.xx.x."},
      {"bitwise-or", "|", "x.xxxx.x."},      {"bitwise-and", "&", "x.xxxx.x."},
      {"bitwise-xor", "^", "x.xxxx.x."},     {"bitwise-inverse", "~", "x.xxxx.x."},
      {"unary-negation", "-", "xxxxxx.x."},  {"less-than", "<", "x.x..x.x."},
  };
  // The words used in refusals: unknown reads 'variant' and endpoint reads 'endpoint', unlike the
  // type names 'unknown' and 'ip endpoint'.
  const char* const words[] = {"variant", "ip address", "boolean",  "time",    "string",
                               "byte sequence", "integer", "endpoint", "uinteger"};
  // One sample per type code, indexed by that code; each is used as both operands, so the right
  // side never needs converting.
  const CVariant samples[] = {CVariant(),
                              address("10.0.0.1"),
                              CVariant(true),
                              CVariant(CTimeT(10)),
                              text("a"),
                              CVariant(CHexStore(std::string("01"))),
                              CVariant(int64_t{6}),
                              CVariant(CEndpoint(CIPAddress("10.0.0.1"), 69)),
                              CVariant(uint64_t{6})};
  for (int index = 0; index < 10; ++index) {
    const Operator& o = operators[index];
    // Indices 7 and 8 are the unary rows; they throw with a non-const origin, the binary rows with
    // a const one.
    const bool unary = index == 7 || index == 8;
    for (int type = 0; type < 9; ++type) {
      SCOPED_TRACE(std::string(o.name) + " on " + words[type]);
      CVariant left = samples[type];
      // Left and right are separate copies of the same sample, so object() can be matched against
      // the address of left.
      const CVariant right = samples[type];
      const CException e = exceptionOf([&] {
        switch (index) {
          case 7: (void)~left; break;
          case 8: (void)-left; break;
          case 9: (void)(left < right); break;
          default: (void)apply(left, o.symbol[0], right); break;
        }
      });
      if (o.accepted[type] == '.') {
        EXPECT_EQ(e.report(), "") << "no exception expected";
        continue;
      }
      // An unknown left operand has its own reason; every other refused type gives 'Illegal
      // operation.'.
      const std::string reason = type == CVariantType::kUnknown
                                     ? "Left variant operand has unknown type."
                                     : "Illegal operation.";
      EXPECT_EQ(e.report(), std::string("Cannot perform '") + o.name + "' (" + o.symbol + ") on " +
                                words[type] + " values. (" + reason + ")");
      EXPECT_EQ(e.function(), std::string("CVariant::operator") + o.symbol);
      EXPECT_EQ(e.origin(), unary ? "qelm::CVariant*" : "qelm::CVariant const*");
      EXPECT_EQ(e.object(), &left);
      EXPECT_EQ(e.message().module(), "standard");
    }
  }
}

}  // namespace
}  // namespace qelm
