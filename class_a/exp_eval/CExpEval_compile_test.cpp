// Compilation, the usability gate and execution, as the programs' evaluator (whole expressions
// off) does them.
#include "exp_eval/CExpEval.h"
#include "extended/CClientController.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CSyntaxTreePtr;
using qelm::CVariant;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;

// Both forms of execute on a fresh compilation of `text`: the list's values as "type:text"
// words, then "|" and the single value the same way.
std::string evaluated(CExpEval& evaluator, const std::string& text) {
  // One compilation runs through both forms of execute; an exception from either reaches the
  // caller's catch, so a case has a single outcome.
  const CSyntaxTreePtr tree = evaluator.compile(text);
  CMultiVariant values;
  evaluator.execute(values, tree);
  CVariant value;
  evaluator.execute(value, tree);
  std::string shown;
  // Each listed value is followed by a space, so one value reads "uinteger:42 | uinteger:42".
  for (const CVariant& v : values) shown += v.type().string() + ":" + v.string() + " ";
  return shown + "| " + value.type().string() + ":" + value.string();
}

TEST(CExpEvalGate, TheProgramsEvaluatorTakesOneOperandOnly) {
  CClientController controller;
  CExpEval& evaluator = *controller.expEval();
  struct Case {
    const char* text;
    const char* outcome;
  };
  // A single operand passes, bare, quoted or in brackets, and quoting keeps '-5' an integer.
  // Unquoted -5, operators, calls and variables are refused. "a)" still yields a, while "(a" fails
  // to parse.
  const Case cases[] = {
      {"42", "uinteger:42 | uinteger:42"},
      {"(a)", "string:a | string:a"},
      {"[a]", "string:a | string:a"},
      {"a)", "string:a | string:a"},
      {"'-5'", "integer:-5 | integer:-5"},
      {"'a+b'", "string:a+b | string:a+b"},
      {"::1", "uinteger:1 | uinteger:1"},
      {"\"x, y\"", "string:x, y | string:x, y"},
      {"1 + 2",
       "Cannot evaluate expression '1 + 2'. (Expressions are not supported in this version.)"},
      {"[1 + 2]",
       "Cannot evaluate expression '[1 + 2]'. (Expressions are not supported in this version.)"},
      {"$LEN(x)",
       "Cannot evaluate expression '$LEN(x)'. (Expressions are not supported in this version.)"},
      {"$NAME",
       "Cannot evaluate expression '$NAME'. (Expressions are not supported in this version.)"},
      {"-5", "Cannot evaluate expression '-5'. (Expressions are not supported in this version.)"},
      {"12:30:00",
       "Cannot evaluate expression '12:30:00'. (Expressions are not supported in this version.)"},
      {"-", "Cannot evaluate expression '-'. (Expressions are not supported in this version. )"},
      {" ! ",
       "Cannot evaluate expression ' ! '. (Expressions are not supported in this version. )"},
      {"[ ]", "Invalid expression. (Expression '[ ]' evaluates to nothing.)"},
      {"()", "Invalid expression. (Expression '()' evaluates to nothing.)"},
      {")", "Invalid expression. (Expression ')' evaluates to nothing.)"},
      {"(a", "Cannot parse expression '(a'. (Mismatched parentheses.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string outcome;
    try {
      outcome = evaluated(evaluator, c.text);
    } catch (const qelm::CException& e) {
      // Refusals are compared by report text, so success and failure share one expected column.
      outcome = e.report();
    }
    EXPECT_EQ(outcome, c.outcome);
  }

  // The refusal comes from compile, raised in the static _isUsable, so the exception has no
  // object.
  const qelm::CException e = exceptionOf([&] { evaluator.compile("1 + 2"); });
  EXPECT_EQ(e.function(), "CExpEval::_isUsable");
  EXPECT_EQ(e.origin(), "static");
  EXPECT_EQ(e.object(), nullptr);
  EXPECT_EQ(e.module(), "exp_eval");
  EXPECT_EQ(e.file(), "class_a/exp_eval/CExpEval");
  EXPECT_EQ(e.severity(), qelm::CException::severityError);
}

TEST(CExpEvalGate, EmptyTextsCompileToTreesThatGiveNothing) {
  CExpEval evaluator(nullptr);
  // All three compile to a valid, empty tree; only running the tree fails.
  for (const char* text : {"", "    ", "[]"}) {
    SCOPED_TRACE(text);
    const CSyntaxTreePtr tree = evaluator.compile(text);
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.get()->size(), 0u);
    CMultiVariant values;
    values.push_back(CVariant(true));
    const qelm::CException e = exceptionOf([&] { evaluator.execute(values, tree); });
    EXPECT_EQ(e.report(), "No result calculated. (Expression evaluates to nothing.)");
    EXPECT_EQ(e.function(), "CExpEval::execute");
    EXPECT_EQ(e.object(), &evaluator);
    // The list form empties the list before it fails on an empty tree.
    EXPECT_TRUE(values.empty());
    CVariant value;
    EXPECT_EQ(failureOf([&] { evaluator.execute(value, tree); }),
              "No result calculated. (Expression evaluates to nothing.)");
  }
}

TEST(CExpEvalExecute, RefusesANullTreeAndLeavesTheListAlone) {
  CExpEval evaluator(nullptr);
  const CSyntaxTreePtr none;
  CMultiVariant values;
  values.push_back(CVariant(int64_t{7}));
  // The null-tree check comes before the list is touched, so the 7 survives, unlike the empty-tree
  // case.
  const qelm::CException e = exceptionOf([&] { evaluator.execute(values, none); });
  EXPECT_EQ(e.report(), "Cannot execute expression. (Invalid syntax tree.)");
  EXPECT_EQ(e.origin(), "qelm::CExpEval*");
  EXPECT_EQ(e.object(), &evaluator);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values.back().integer(), 7);
  CVariant value;
  EXPECT_EQ(failureOf([&] { evaluator.execute(value, none); }),
            "Cannot execute expression. (Invalid syntax tree.)");
}

TEST(CExpEvalExecute, EachRunReplacesTheList) {
  CExpEval evaluator(nullptr);
  const CSyntaxTreePtr tree = evaluator.compile("42");
  CMultiVariant values;
  values.push_back(CVariant(true));
  evaluator.execute(values, tree);
  // The second run replaces the list rather than appending, leaving one value.
  evaluator.execute(values, tree);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values.back().uinteger(), 42u);
}

TEST(CExpEvalOperands, TakesTheRightOperandFirst) {
  const auto list = [](std::initializer_list<int64_t> values) {
    CMultiVariant operands;
    for (int64_t v : values) operands.push_back(CVariant(v));
    return operands;
  };
  CVariant first;
  CVariant second(true);

  CMultiVariant operands = list({1, 2, 3});
  // Operands come off the back of the list: with 1, 2, 3 a binary operator takes 3 as first and 2
  // as second, leaving 1.
  CExpEval::_getOperands(COperator(COperator::kSubtract), first, second, operands);
  EXPECT_EQ(first.integer(), 3);
  EXPECT_EQ(second.integer(), 2);
  EXPECT_EQ(operands.size(), 1u);

  second = CVariant(true);
  // A unary operator takes only first, here 1, and leaves second as it was.
  CExpEval::_getOperands(COperator(COperator::kNegate), first, second, operands);
  EXPECT_EQ(first.integer(), 1);
  EXPECT_TRUE(second.boolean()) << "one operand only";
  EXPECT_TRUE(operands.empty());

  struct Case {
    int32_t code;
    std::initializer_list<int64_t> operands;
    const char* failure;
  };
  // An empty list fails with "at least one operand" before the two-operand check, which a binary
  // operator with one operand fails. A call with no operands fails with its own message.
  const Case cases[] = {
      {COperator::kCall,
       {},
       "Failed to execute expression. (Operator $ requires a function name.)"},
      {COperator::kNot,
       {},
       "Failed to execute expression. (Operator ! requires at least one operand.)"},
      {COperator::kAdd,
       {},
       "Failed to execute expression. (Operator + requires at least one operand.)"},
      {COperator::kAdd, {1}, "Failed to execute expression. (Operator + requires two operands.)"},
      {COperator::kColon, {1}, "Failed to execute expression. (Operator : requires two operands.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    CMultiVariant given = list(c.operands);
    const qelm::CException e =
        exceptionOf([&] { CExpEval::_getOperands(COperator(c.code), first, second, given); });
    EXPECT_EQ(e.report(), c.failure);
    EXPECT_EQ(e.function(), "CExpEval::_getOperands");
    EXPECT_EQ(e.origin(), "static");
  }
}

}  // namespace
