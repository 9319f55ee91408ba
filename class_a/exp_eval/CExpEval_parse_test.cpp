// The tokeniser and the parser: the postfix token lists that texts give.
#include "exp_eval/CExpEval.h"
#include "exp_eval/expression_test.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qelm::CExpEval;
using qelm::CVariant;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using qelm::testing::postfixText;

// The list `parse` has built when it asks the gate: the evaluator's gate refuses every list but
// one operand, and leaves the list as it is.
CTokenList parsed(CExpEval& evaluator, const std::string& text) {
  CTokenList tokens;
  try {
    evaluator.parse(text, tokens);
  } catch (const qelm::CException& e) {
    if (e.function() != "CExpEval::_isUsable") throw;
  }
  return tokens;
}

TEST(CExpEvalParse, PostfixOfTexts) {
  CExpEval evaluator(nullptr);
  struct Case {
    const char* text;
    const char* postfix;
  };
  const Case cases[] = {
      {"42", "42"},
      {"1+2", "1 2 +"},
      {"a<=b", "a b <="},
      {"a=<b", "a b < ="},
      {"-1", "1 neg"},
      {"a-1", "a 1 -"},
      {"a * -b", "a * b -"},  // after the blank the "-" subtracts
      {"a *-b", "a b neg *"},
      {"(a)-1", "a 1 -"},
      {"$IP.MAP(x)", "name:IP.MAP x $"},
      {"$NAME", "name:NAME $"},
      {"$NAME(a, b)", "name:NAME a b $"},
      {"$f()", "name:f $"},
      {"$$", "$ $"},
      {"$LEN(x) + 1", "name:LEN x $ 1 +"},
      {"'a+b'", "a+b"},
      {"\"a,b\"", "a,b"},
      {"'open + x", "open + x"},  // an open quote runs to the end
      {"12:30:00", "12 30 0"},
      {"::1", "1"},
      {"a, b", "a b"},
      {"a)", "a"},
      {"(a)", "a"},
      {" [ 1 + 2 ] ", "1 2 +"},
      {"[[a]]", "a"},
      {"\t1 +\t2 ", "1 2 +"},
      // Equal codes group from the right, each code is a level of its own.
      {"a - b + c", "a b c + -"},
      {"a + b - c", "a b + c -"},
      {"a / b * c", "a b c * /"},
      {"a * b / c", "a b * c /"},
      {"a - b - c", "a b c - -"},
      {"a = b = c", "a b c = ="},
      {"a < b == c", "a b < c =="},
      {"a == b < c", "a b c < =="},
      {"!a && b", "a ! b &&"},
      {"-a * b", "a neg b *"},
      {"(a + b) * c", "a b + c *"},
      {"x ? y : z", "x y z ?"},
      {"x ? y + 1 : z", "x y 1 z + ?"},
      {"a || b && c", "a b c && ||"},
      {"a & b ^ c | d", "a b & c ^ d |"},
      {"~a != b", "a ~ b !="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(postfixText(parsed(evaluator, c.text)), c.postfix);
  }
}

TEST(CExpEvalParse, KeepsTheNewestTokenInFront) {
  CExpEval evaluator(nullptr);
  const CTokenList tokens = parsed(evaluator, "1+2");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_TRUE(tokens.front().isOperator());
  EXPECT_EQ(tokens.front().getOperator().type(), COperator::kAdd);
  EXPECT_EQ(tokens.back().getValue().uinteger(), 1u);

  const CTokenList call = parsed(evaluator, "$IP.MAP(x)");
  const CVariant& name = call.back().getValue();
  EXPECT_EQ(name.type().value(), CVariantType::kString);
  EXPECT_EQ(name.subType().value(), CVariantSubType::kFunctionName);
  EXPECT_EQ(name.string(), "IP.MAP");

  // Operands are typed by the text rules; quotes stay in the text until then.
  const CTokenList quoted = parsed(evaluator, "'10.0.0.1'");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted.front().getValue().type().value(), CVariantType::kIpAddress);
}

TEST(CExpEvalParse, EmptyTextsGiveNoTokenAndNoError) {
  CExpEval evaluator(nullptr);
  for (const char* text : {"", "   ", "[]", " [[]] "}) {
    SCOPED_TRACE(text);
    CTokenList tokens = qelm::testing::postfixTokens("stale");
    evaluator.parse(text, tokens);
    EXPECT_TRUE(tokens.empty());
  }
}

TEST(CExpEvalParse, RefusesAnOpenParenthesisBeforeTheGate) {
  CExpEval evaluator(nullptr);
  CTokenList tokens;
  const qelm::CException e = exceptionOf([&] { evaluator.parse("(a", tokens); });
  EXPECT_EQ(e.report(), "Cannot parse expression '(a'. (Mismatched parentheses.)");
  EXPECT_EQ(e.function(), "CExpEval::parse");
  EXPECT_EQ(e.object(), &evaluator);
  EXPECT_EQ(e.origin(), "qelm::CExpEval*");
  EXPECT_EQ(e.file(), "class_a/exp_eval/CExpEval");

  EXPECT_EQ(failureOf([&] { evaluator.parse("((a) + (b)", tokens); }),
            "Cannot parse expression '((a) + (b)'. (Mismatched parentheses.)");
  EXPECT_EQ(failureOf([&] { evaluator.parse("''", tokens); }),
            "Cannot interpret variant. (Type cannot be deduced from an empty value.)")
      << "an operand that reads as nothing";
}

TEST(CExpEvalParse, NextOperatorRemovesTheTextItRecognises) {
  CExpEval evaluator(nullptr);
  struct Case {
    const char* text;
    size_t position;
    int32_t code;
    const char* rest;
  };
  const Case cases[] = {
      {"a<=b", 1, 12, "ab"}, {"a<b", 1, 11, "ab"}, {"x-", 1, 10, "x"}, {"&&&", 0, 20, "&"},
      {"||", 1, 19, "|"},    {"!==", 0, 16, "="},  {"$$", 0, 1, "$"},  {"a+b", 0, 0, "a+b"},
      {" +", 0, 0, " +"},    {"=<", 0, 23, "<"},   {"?:", 1, 3, "?"},  {"a", 1, 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(evaluator._nextOperator(text, c.position).type(), c.code);
    EXPECT_EQ(text, c.rest);
  }
}

// An evaluator whose extension hook answers true for "@" right after an operator, and records
// what it is asked.
class CAtEval : public CExpEval {
 public:
  CAtEval() : CExpEval(nullptr) { _expressions = true; }
  bool _isExtensionOperator(bool afterOperator, std::string_view rest) override {
    asked.emplace_back(afterOperator, std::string(rest));
    return afterOperator && !rest.empty() && rest[0] == '@';
  }
  std::vector<std::pair<bool, std::string>> asked;
};

TEST(CExpEvalParse, ExtensionHookSeesTheFlagAndTheRestOfTheText) {
  CAtEval evaluator;
  CTokenList tokens;
  evaluator.parse("1+ @b", tokens);
  // "@" after an operator and a blank: code 2, then asked again at the same place with the flag
  // cleared, so the "@" is operand text. "+" (9) stays below "$$" (2) on the stack.
  EXPECT_EQ(postfixText(tokens), "1 @b $$ +");
  // The first question ("1+ @b") gets whatever flag the process had.
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, " @b"}, {true, "@b"}, {false, "@b"}, {false, "b"}};
  ASSERT_EQ(evaluator.asked.size(), 5u);
  EXPECT_EQ(evaluator.asked[0].second, "1+ @b");
  const std::vector<std::pair<bool, std::string>> later(evaluator.asked.begin() + 1,
                                                        evaluator.asked.end());
  EXPECT_EQ(later, expected);

  // The flag is process-wide and carries over: the last text ended on an operand character.
  evaluator.asked.clear();
  evaluator.parse("c", tokens);
  ASSERT_EQ(evaluator.asked.size(), 1u);
  EXPECT_EQ(evaluator.asked[0], std::make_pair(false, std::string("c")));

  // Right after "$" a code 2 does not count: the "@" is part of the name.
  evaluator.parse("$@f", tokens);
  EXPECT_EQ(postfixText(tokens), "name:@f $");
}

}  // namespace
