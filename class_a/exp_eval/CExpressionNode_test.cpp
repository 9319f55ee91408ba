// Interpretation of whole expressions (switch on) and of hand-made nodes.
#include "exp_eval/CExpressionNode.h"

#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/CTerminalNode.h"
#include "exp_eval/expression_test.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CNodeBase;
using qelm::CVariant;
using qelm::testing::CFullExpEval;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using qelm::testing::singleValue;

// Cleared by each CSpyEval's constructor, so each case reads only the calls of its own
// interpretation.
std::vector<std::string> gCalls;  // what the spies saw, in order

// SPY(x): records x and returns it.
void spy(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  // arguments.back() is the call's first argument, since an argument list holds it last; only that
  // one is recorded and returned.
  gCalls.push_back(arguments.back().string());
  result.push_back(arguments.back());
}
// LIST(...): records its whole argument list, front to back, and returns true.
void list(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  std::string seen;
  // Reading front to back visits the arguments last to first, so $LIST(a, b, c) records "cba".
  for (const CVariant& v : arguments) seen += v.string();
  gCalls.push_back(seen);
  result.push_back(CVariant(true));
}
// Returns two values, 1 then 2; its case expects integer 2, the value pushed last.
void pair(CExpEval*, CMultiVariant& result, CMultiVariant&) {
  result.push_back(CVariant(int64_t{1}));
  result.push_back(CVariant(int64_t{2}));
}
// A default variant. The cases show it counts as false for && and ||, and that it cannot be
// converted for "+".
void unset(CExpEval*, CMultiVariant& result, CMultiVariant&) { result.push_back(CVariant()); }
// Returns how many calls were recorded before it, then records itself, so a second run over one
// tree sees 1 where the first saw 0.
void count(CExpEval*, CMultiVariant& result, CMultiVariant&) {
  result.push_back(CVariant(static_cast<int64_t>(gCalls.size())));
  gCalls.push_back("count");
}

class CSpyEval : public CFullExpEval {
 public:
  CSpyEval() {
    registerFunction("SPY", &spy);
    registerFunction("LIST", &list);
    registerFunction("PAIR", &pair);
    registerFunction("UNSET", &unset);
    registerFunction("COUNT", &count);
    gCalls.clear();
  }
};

std::string calls() {
  std::string text;
  // Joins the recorded calls with single blanks and no leading one; an empty log gives an empty
  // text.
  for (const std::string& call : gCalls) text += (text.empty() ? "" : " ") + call;
  return text;
}

TEST(CExpressionNodes, LogicShortCutsAndConditionalsInterpretOnlyWhatTheyNeed) {
  struct Case {
    const char* text;
    const char* value;
    const char* calls;
  };
  // Each case gives the expected value as type:value and the spies' calls in the order made. An
  // empty calls text means the right operand, or the alternative not chosen, was never
  // interpreted.
  const Case cases[] = {
      {"0 && $SPY(1)", "boolean:false", ""},
      {"1 && $SPY(0)", "boolean:false", "0"},
      {"1 && $SPY(7)", "boolean:true", "7"},
      {"$UNSET() && $SPY(1)", "boolean:false", ""},
      {"1 && $UNSET()", "boolean:false", ""},
      {"1 || $SPY(1)", "boolean:true", ""},
      {"0 || $SPY(0)", "boolean:false", "0"},
      {"0 || $SPY(2)", "boolean:true", "2"},
      {"$UNSET() || $SPY(1)", "boolean:false", ""},
      {"0 || $UNSET()", "boolean:false", ""},
      {"1 ? $SPY(a) : $SPY(b)", "string:a", "a"},
      {"0 ? $SPY(a) : $SPY(b)", "string:b", "b"},
      {"$SPY(x) = $SPY(y)", "string:y", "x y"},
      {"$ARGS($SPY(a), $SPY(b), $SPY(c))", "string:a", "a b c"},
      {"$LIST(a, b, c)", "boolean:true", "cba"},
      {"$LIST()", "boolean:true", ""},
      {"$PAIR()", "integer:2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh evaluator per case also clears the call log.
    CSpyEval evaluator;
    EXPECT_EQ(singleValue(evaluator, c.text), c.value);
    // For "$SPY(x) = $SPY(y)" both sides run, left first, and the value is the right one. For ARGS
    // all three arguments run in source order, and the value is the first argument, which ARGS
    // holds last.
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST(CExpressionNodes, GroupingAndValues) {
  struct Case {
    const char* text;
    const char* value;
  };
  // More worked groupings: "6 & 3 | 8" is (6 & 3) | 8 = 2 | 8 = 10. In "$ARGS(1 + 1, 5) * 2", ARGS
  // returns its first argument, 2, last, so the product is 2 * 2 = 4.
  const Case cases[] = {
      // Equal codes group from the right.
      {"10 - 4 + 3", "uinteger:3"},
      {"10 + 4 - 3", "uinteger:11"},
      {"24 / 4 * 2", "uinteger:3"},
      {"24 * 4 / 2", "uinteger:48"},
      {"10 - 4 - 3", "uinteger:9"},
      {"1 = 2 = 3", "uinteger:3"},
      {"-2 * 3", "integer:-6"},
      {"1 < 2 == 0", "boolean:false"},
      {"0 == 1 < 2", "boolean:false"},  // 0 == (1 < 2); grouped the other way it would fail
      {"!0 && 1", "boolean:true"},
      {"~0 == 18446744073709551615", "boolean:true"},
      {"6 & 3 | 8", "uinteger:10"},
      {"6 ^ 3", "uinteger:5"},
      {"'a' < 'b'", "boolean:true"},
      {"'ab' + 'cd'", "string:abcd"},
      {"10.0.0.1 == '10.0.0.1'", "boolean:true"},
      // ":" binds tighter than "+": the addition takes 1 and the second alternative.
      {"1 ? 5 + 1 : 7", "uinteger:5"},
      {"0 ? 5 + 1 : 7", "uinteger:8"},
      // Unquoted, a time splits at its colons: three roots, the first item's value last.
      {"12:30:00", "uinteger:12"},
      {"(1 + 2) * 3", "uinteger:9"},
      {"$ARGS(1 + 1, 5) * 2", "uinteger:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CSpyEval evaluator;
    EXPECT_EQ(singleValue(evaluator, c.text), c.value);
  }
}

TEST(CExpressionNodes, FailuresOfInterpretation) {
  struct Case {
    const char* text;
    const char* failure;
  };
  // The smallest 64-bit integer divided by -1 would be 2^63, one above the largest, so it fails
  // instead of wrapping. "$SPY(x) && $NONE()" fails in NONE, so the string left operand let the
  // right one be interpreted.
  const Case cases[] = {
      {"$NONE()", "Failed to execute function 'NONE'. (Function did not return a result.)"},
      {"$NOSUCH(1)", "Runtime error. (Unknown function 'NOSUCH'.)"},
      {"$ucase(x)", "Runtime error. (Unknown function 'ucase'.)"},
      // After the blank the "-" subtracts, which leaves "*" one operand.
      {"2 * -3", "Left operand not defined. (Parser failed to know why expression is invalid.)"},
      {"1 +", "Left operand not defined. (Parser failed to know why expression is invalid.)"},
      {"!", "Left operand not defined. (Parser failed to know why expression is invalid.)"},
      {"1 ? 2", "Left operand not defined. (Parser failed to know why expression is invalid.)"},
      {"1 / 0", "Cannot perform 'division' (/) on uinteger values. (Division by zero.)"},
      {"'-9223372036854775808' / '-1'",
       "Cannot perform 'division' (/) on integer values. (Result overflows 64 bits.)"},
      {"true + 1", "Cannot perform 'addition' (+) on boolean values. (Illegal operation.)"},
      {"true < false", "Cannot perform 'less-than' (<) on boolean values. (Illegal operation.)"},
      {"$UNSET() + 1", "Cannot convert from type 'uinteger' to 'unknown'. (Invalid conversion.)"},
      {"$SPY(x) && $NONE()",
       "Failed to execute function 'NONE'. (Function did not return a result.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CSpyEval evaluator;
    EXPECT_EQ(singleValue(evaluator, c.text), c.failure);
  }
}

TEST(CExpressionNodes, EveryRunRecomputesTheInnerNodes) {
  CSpyEval evaluator;
  // Two roots, compiled once; each execute interprets the whole tree again.
  const qelm::CSyntaxTreePtr tree = evaluator.compile("$COUNT() + 10, 3");
  CMultiVariant values;
  // First run: COUNT sees no calls, giving 0 + 10.
  evaluator.execute(values, tree);
  // Second run: COUNT sees its own first record, giving 1 + 10. Two values remain afterwards, not
  // four, so the second run's values are not added to the first run's.
  evaluator.execute(values, tree);
  ASSERT_EQ(values.size(), 2u);
  // The second root's value comes first and the first root's value last.
  EXPECT_EQ(values.begin()->uinteger(), 3u);
  EXPECT_EQ(values.back().integer(), 11) << "the second run's count";
}

TEST(CExpressionNodes, AnOperatorCodeANodeDoesNotApplyIsRefused) {
  // An evaluator with no controller is enough: the nodes are built and interpreted by hand,
  // without a parser.
  CExpEval evaluator(nullptr);
  // Each leaf is handed to a node below, and that node owns its children, so no leaf is deleted
  // here.
  const auto leaf = [&evaluator](int64_t value) {
    auto* node = new qelm::CIntegerTermNode(&evaluator);
    node->setValue(CVariant(value));
    return node;
  };
  qelm::CBitwiseExprNode bitwise(leaf(1), leaf(2), &evaluator);
  qelm::CArithmeticExprNode arithmetic(leaf(1), leaf(2), &evaluator);
  qelm::CRelationalExprNode relational(leaf(1), leaf(2), &evaluator);
  qelm::CUnaryExprNode unary(leaf(1), &evaluator);
  struct Case {
    qelm::CNonterminalNode* node;
    int32_t code;
    const char* failure;
  };
  // Each node is given a code from another node kind's group; kNone is not among the unary codes.
  const Case cases[] = {
      {&bitwise, COperator::kAdd, "Cannot process bitwise sub-expression. (Invalid opcode.)"},
      {&arithmetic, COperator::kBitAnd,
       "Cannot process arithemetic sub-expression. (Invalid opcode.)"},
      {&relational, COperator::kAssign,
       "Cannot process relational sub-expression. (Invalid opcode.)"},
      {&unary, COperator::kNone, "Cannot process unary sub-expression. (Invalid opcode.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // The operator is set directly on the node, without going through the factory's
    // code-to-creator table.
    c.node->setOperator(COperator(c.code));
    const qelm::CException e = exceptionOf([&] { c.node->interpret(); });
    EXPECT_EQ(e.report(), c.failure);
    // The exception names the node that refused the code.
    EXPECT_EQ(e.object(), c.node);
    EXPECT_EQ(e.module(), "exp_eval");
  }
  // With a code it applies, the same node works.
  arithmetic.setOperator(COperator(COperator::kSubtract));
  // 1 - 2 with integer leaves gives -1; true means no child returned false.
  ASSERT_TRUE(arithmetic.interpret());
  EXPECT_EQ(arithmetic.value().integer(), -1);
}

}  // namespace
