/*
 * Tests each operator code's text, operand count and ordering, the parsing of every operator text,
 * and the refusal of unknown texts and out-of-range codes. It also tests tokens: whether they are
 * operators, their texts and their equality.
 */
#include "exp_eval/COperator.h"

#include "exp_eval/CToken.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qelm::CVariant;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;

TEST(COperator, CodesTextsAndOperandCounts) {
  const char* const texts[] = {"unknown", "$", "$$", ":",  "!", "-",  "~",  "*",  "/",
                               "+",       "-", "<",  "<=", ">", ">=", "==", "!=", "&",
                               "^",       "|", "&&", "||", "?", "=",  ",",  "(",  ")"};
  // Every code from 0 to 26 is built by both integer constructors. Codes 5 and 10 share the text
  // "-".
  for (int32_t code = 0; code <= 26; ++code) {
    SCOPED_TRACE(code);
    const COperator op(code);
    EXPECT_EQ(op.type(), code);
    EXPECT_EQ(op.text(), texts[code]);
    EXPECT_EQ(op.isBinary(), code == 3 || (code >= 7 && code <= 24));
    EXPECT_EQ(COperator(static_cast<uint8_t>(code)).type(), code);
  }
  EXPECT_EQ(COperator().type(), 0);
  EXPECT_TRUE(COperator(9) < COperator(10));
  EXPECT_TRUE(COperator(10) <= COperator(10));
  EXPECT_TRUE(COperator(23) > COperator(1));
  EXPECT_FALSE(COperator(1) >= COperator(2));
}

TEST(COperator, ReadsEveryOperatorTextExactly) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // These are the 24 texts that parse. "-" gives subtraction, and "$$" has no entry.
  const Case cases[] = {{"?", 22},  {":", 3},  {",", 24},  {"$", 1},  {"<=", 12}, {"<", 11},
                        {">=", 14}, {">", 13}, {"+", 9},   {"-", 10}, {"*", 7},   {"/", 8},
                        {"(", 25},  {")", 26}, {"&&", 20}, {"&", 17}, {"||", 21}, {"|", 19},
                        {"!=", 16}, {"!", 4},  {"==", 15}, {"=", 23}, {"^", 18},  {"~", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(COperator(std::string(c.text)).type(), c.code);
    COperator op;
    op = std::string(c.text);
    EXPECT_EQ(op.type(), c.code);
  }
}

TEST(COperator, RefusesUnknownTextsAndCodes) {
  // Only exact texts parse: "$$", padding, the empty text and the word "unknown" are all refused.
  for (const char* text : {"=>", "$$", "", " +", "unknown", "<>"}) {
    SCOPED_TRACE(text);
    const qelm::CException e = exceptionOf([&] { COperator op{std::string(text)}; });
    EXPECT_EQ(e.report(),
              std::string("Cannot assign operator from text '") + text + "'. (Illegal value.)");
    EXPECT_EQ(e.function(), "COperator::operator=");
    EXPECT_EQ(e.file(), "class_a/exp_eval/COperator");
    EXPECT_EQ(e.module(), "exp_eval");
    EXPECT_NE(e.object(), nullptr);
  }

  EXPECT_EQ(failureOf([] { COperator op(27); }),
            "Cannot set variant operator type '27'. (Illegal value.)");
  EXPECT_EQ(failureOf([] { COperator op(-1); }),
            "Cannot set variant operator type '4294967295'. (Illegal value.)");
  // A uint8_t code above 26 is refused by the range check, not by the parser, so the failure names
  // _checkValidity.
  const qelm::CException e = exceptionOf([] { COperator op(static_cast<uint8_t>(200)); });
  EXPECT_EQ(e.report(), "Cannot set variant operator type '200'. (Illegal value.)");
  EXPECT_EQ(e.function(), "COperator::_checkValidity");
  EXPECT_EQ(e.severity(), qelm::CException::severityError);

  // The assignment stores the refused code before throwing, so op is left out of range and reads
  // as "unknown".
  COperator op(9);
  EXPECT_EQ(failureOf([&] { op = static_cast<uint8_t>(27); }),
            "Cannot set variant operator type '27'. (Illegal value.)");
  EXPECT_EQ(op.text(), "unknown") << "the refused code is held, and has no text";
}

TEST(CToken, KindsTextsAndEquality) {
  const CToken none;
  const CToken plus(COperator(COperator::kAdd));
  const CToken minus(COperator(COperator::kSubtract));
  const CToken negate(COperator(COperator::kNegate));
  const CToken one(CVariant(int64_t{1}));
  const CToken text(CVariant(static_cast<int>(CVariantType::kString), "1"));

  EXPECT_FALSE(none.isOperator());
  EXPECT_TRUE(plus.isOperator());
  EXPECT_FALSE(plus.getValue().isSet());
  EXPECT_EQ(one.getOperator().type(), 0);
  EXPECT_EQ(plus.toString(), "+");
  // The unary minus prints as "-", just like subtraction, yet the two tokens compare unequal
  // because their codes differ.
  EXPECT_EQ(negate.toString(), "-");
  EXPECT_EQ(one.toString(), "1");
  // A default token is neither an operator nor a set value, and prints as empty.
  EXPECT_EQ(none.toString(), "");

  EXPECT_EQ(plus, CToken(COperator(std::string("+"))));
  EXPECT_NE(minus, negate) << "same text, other code";
  EXPECT_NE(plus, one);
  EXPECT_NE(one, plus);
  EXPECT_EQ(one, CToken(CVariant(int64_t{1})));
  EXPECT_EQ(one, text) << "the right value is converted to the left one's type";
  EXPECT_NE(one, none);
  EXPECT_EQ(none, CToken());
}

}  // namespace
