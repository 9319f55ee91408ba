/*
 * Checks how CExpression keeps a text, compiles it into a shared syntax tree and evaluates it on
 * dereference. A plain text, one that is not a single bracketed expression, is quoted before
 * compiling unless it is assigned as Verbatim. The controller's own evaluator takes only single
 * operands, while CFullExpEval compiles whole expressions. Failures are thrown to the caller, and
 * the inner cause reaches the controller's exception facade once, even when one expression is
 * evaluated inside another's function. Copies share one tree but each keeps its own value list,
 * and equality compares texts and tokens.
 */
#include "exp_eval/CExpression.h"

#include "exp_eval/CExpEval.h"
#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/expression_test.h"
#include "extended/CClientController.h"
#include "extended/CExceptionFacade.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qelm::CExpEval;
using qelm::CExpression;
using qelm::CMultiVariant;
using qelm::CVariant;
using qelm::testing::CFullExpEval;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using qelm::testing::valueTexts;

// Counts calls across evaluations, so copies sharing one tree show which run filled which list.
int64_t gCount = 0;
void count(CExpEval*, CMultiVariant& result, CMultiVariant&) {
  // Pre-increment: the first call returns 1.
  result.push_back(CVariant(++gCount));
}

// A function that evaluates a nested expression (an always failing one), as the built-ins that
// evaluate texts do.
void nestedFailure(CExpEval* evaluator, CMultiVariant& result, CMultiVariant&) {
  // Built and dereferenced inside the outer call; the dereference throws, so result is never set.
  CExpression nested(evaluator, "[$NONE()]");
  result = *nested;
}

TEST(CExpression, PlainTextsAreQuotedFirst) {
  struct Case {
    const char* text;
    bool plain;
    const char* quoted;
  };
  // The cases show the rule: after trimming blanks (tabs stay), a text is not plain only when it
  // starts with "[" and ends with "]". Quoting trims the same way, keeps a text that starts and
  // ends with one kind of quote (a lone quote counts), and wraps everything else, brackets
  // included, in single quotes.
  const Case cases[] = {
      {"abc", true, "'abc'"},
      {"  a b  ", true, "'a b'"},
      {"\"abc\"", true, "\"abc\""},
      {" 'abc' ", true, "'abc'"},
      {"'", true, "'"},
      {"\"", true, "\""},
      {"'abc\"", true, "''abc\"'"},
      {"   ", true, "''"},
      {"", true, "''"},
      {"\tabc", true, "'\tabc'"},
      {"[", true, "'['"},
      {"\t[a]", true, "'\t[a]'"},
      {"[a]", false, "'[a]'"},
      {"  [1 + 2]  ", false, "'[1 + 2]'"},
      {"[]", false, "'[]'"},
      {"[a] b", true, "'[a] b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CExpression::isPlainText(c.text), c.plain);
    EXPECT_EQ(CExpression::quote(c.text), c.quoted);
  }
}

TEST(CExpression, CompilesOnceAndEvaluatesOnDemand) {
  CClientController controller;
  CExpEval* evaluator = controller.expEval();
  struct Case {
    const char* text;
    const char* values;
    const char* tokens;
  };
  // With the controller's evaluator a bracketed text yields its single operand without the
  // brackets, and a plain text, once quoted, yields itself.
  const Case cases[] = {
      {"hello world", "hello world", "hello world"},
      {"1 + 2", "1 + 2", "1 + 2"},  // one operand: the whole text
      {"  [42]  ", "42", "42"},
      {"[ '-5' ]", "-5", "-5"},
      {"\"x, y\"", "x, y", "x, y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CExpression expression(evaluator, c.text);
    EXPECT_EQ(expression.text(), c.text);
    EXPECT_FALSE(expression.isEmpty());
    EXPECT_EQ(valueTexts(*expression), c.values);
    EXPECT_EQ(expression.toString(), c.tokens);
  }

  CFullExpEval full(&controller);
  // toString joins the tokens in postfix order without separators: 1, 2, + and 5 give "12+5". The
  // values list the second root's 5 before the first root's 3.
  CExpression sum(&full, "[1 + 2, 5]");
  EXPECT_EQ(valueTexts(*sum), "5 3");
  EXPECT_EQ(sum.toString(), "12+5");
  EXPECT_EQ(sum.tree().get()->size(), 2u);
}

// A verbatim text is compiled as written: a plain one is not quoted on the way.
TEST(CExpression, AVerbatimTextIsCompiledAsWritten) {
  CClientController controller;
  CFullExpEval full(&controller);
  CExpression expression(&full);
  // Verbatim skips the quoting, so the full evaluator computes 1 + 2.
  expression = CExpression::Verbatim{"1 + 2"};
  EXPECT_EQ(valueTexts(*expression), "3");
  EXPECT_EQ(expression.text(), "1 + 2");
  expression = "1 + 2";
  EXPECT_EQ(valueTexts(*expression), "1 + 2") << "quoted first";

  CExpression single(controller.expEval());
  // The controller's evaluator has no whole expressions, so a verbatim sum cannot be compiled,
  // while a single quoted operand can.
  EXPECT_EQ(failureOf([&] { single = CExpression::Verbatim{"'a'+'b'"}; }),
            "Cannot parse expression ''a'+'b''. (Expression does not evaluate.)");
  single = CExpression::Verbatim{"\"a, b\""};
  EXPECT_EQ(valueTexts(*single), "a, b");
  // An empty verbatim text leaves the expression empty.
  single = CExpression::Verbatim{""};
  EXPECT_TRUE(single.isEmpty());
}

TEST(CExpression, WithoutATreeItIsEmptyAndCannotEvaluate) {
  CClientController controller;
  CExceptionFacade& facade = *controller.getExceptionFacade();
  CExpression expression(controller.expEval());
  // Constructed without a text: no tree at all.
  EXPECT_TRUE(expression.isEmpty());
  EXPECT_TRUE(expression.tree().isNull());
  // An empty text compiles to no tree either.
  expression = "";
  EXPECT_TRUE(expression.tree().isNull());

  // Dereferencing without a tree throws to the caller and hands the inner cause, the invalid tree,
  // to the facade once.
  const qelm::CException e = exceptionOf([&] { *expression; });
  EXPECT_EQ(e.report(), "Cannot execute expression ''. (Expression does not evaluate.)");
  EXPECT_EQ(e.function(), "CExpression::operator*");
  EXPECT_EQ(e.object(), &expression);
  EXPECT_EQ(e.origin(), "qelm::CExpression*");
  ASSERT_EQ(facade.count(), 1u);
  EXPECT_EQ(facade.inner().report(), "Cannot execute expression. (Invalid syntax tree.)");

  // toString and == read the tree through its pointer, so both fail on a null tree.
  EXPECT_EQ(failureOf([&] { expression.toString(); }),
            "Cannot dereference pointer. (Pointee is null.)");
  const CExpression other(controller.expEval());
  EXPECT_EQ(failureOf([&] { (void)(expression == other); }),
            "Cannot dereference pointer. (Pointee is null.)");

  // A tree without roots: not empty of tree, empty of roots.
  expression = "[]";
  EXPECT_TRUE(expression.isEmpty());
  EXPECT_FALSE(expression.tree().isNull());
}

TEST(CExpression, AFailedAssignmentKeepsTheOldTreeUnderTheNewText) {
  CClientController controller;
  CExceptionFacade& facade = *controller.getExceptionFacade();
  // A working tree to keep when the next assignment fails.
  CExpression expression(controller.expEval(), "[7]");

  // Quoting cannot hold a quote of its own kind: the text becomes three tokens.
  const qelm::CException e = exceptionOf([&] { expression = "a'+'b"; });
  EXPECT_EQ(e.report(), "Cannot parse expression ''a'+'b''. (Expression does not evaluate.)");
  EXPECT_EQ(e.function(), "CExpression::operator=");
  EXPECT_EQ(e.severity(), qelm::CException::severityError);
  EXPECT_EQ(e.module(), "exp_eval");
  ASSERT_EQ(facade.count(), 1u) << "the caught failure, handed on once";
  EXPECT_EQ(facade.inner().report(),
            "Cannot evaluate expression ''a'+'b''. (Expressions are not supported in this "
            "version.)");

  // The text is the new one even though compiling it failed, while the tree and its value stay
  // from "[7]".
  EXPECT_EQ(expression.text(), "a'+'b");
  EXPECT_FALSE(expression.isEmpty());
  EXPECT_EQ(valueTexts(*expression), "7");
  // Evaluating the old tree adds nothing to the facade.
  EXPECT_EQ(facade.count(), 1u);

  // With the old tree failing, the failure names the new text.
  CFullExpEval full(&controller);
  CExpression failing(&full, "[$NONE()]");
  // The bracketed text does not parse, so the tree of "[$NONE()]" stays.
  EXPECT_EQ(failureOf([&] { failing = "[(a]"; }),
            "Cannot parse expression '[(a]'. (Expression does not evaluate.)");
  // The old tree fails in NONE, and the message names the text now held.
  EXPECT_EQ(failureOf([&] { *failing; }),
            "Cannot execute expression '[(a]'. (Expression does not evaluate.)");
  // One more entry for the parse failure and one for the execution, whose inner cause is NONE's
  // failure.
  EXPECT_EQ(facade.count(), 3u);
  EXPECT_EQ(facade.stack().back()->report(),
            "Failed to execute function 'NONE'. (Function did not return a result.)");
}

TEST(CExpression, ANestedFailureReachesTheFacadeOnce) {
  CClientController controller;
  CExceptionFacade& facade = *controller.getExceptionFacade();
  CFullExpEval full(&controller);
  full.registerFunction("NESTED", &nestedFailure);
  CExpression outer(&full, "[$NESTED()]");
  // Only the nested failure and its wrapping reach the facade, joined by " / "; the outer
  // expression's failure goes to the caller alone.
  EXPECT_EQ(failureOf([&] { *outer; }),
            "Cannot execute expression '[$NESTED()]'. (Expression does not evaluate.)");
  EXPECT_EQ(facade.text(),
            "Failed to execute function 'NONE'. (Function did not return a result.) / Cannot "
            "execute expression '[$NONE()]'. (Expression does not evaluate.)");
}

TEST(CExpression, CopiesShareTheTreeAndKeepTheirOwnResults) {
  CFullExpEval full;
  full.registerFunction("COUNT", &count);
  // Reset so the counts below start at 1.
  gCount = 0;
  CExpression first(&full, "[$COUNT()]");
  // A reference into first's own value list, read again after later dereferences.
  const CMultiVariant& firstValues = *first;
  EXPECT_EQ(valueTexts(firstValues), "1");

  CExpression copy(first);
  EXPECT_TRUE(copy == first);
  EXPECT_TRUE(copy.tree() == first.tree()) << "one compiled tree";
  // The shared tree runs COUNT again: the copy's list gets 2 while first's list still holds 1.
  const CMultiVariant& copyValues = *copy;
  EXPECT_EQ(valueTexts(copyValues), "2");
  EXPECT_EQ(valueTexts(firstValues), "1") << "each its own list";
  *first;
  EXPECT_EQ(valueTexts(copyValues), "2");

  CExpression assigned(&full, "[0]");
  const CMultiVariant& assignedValues = *assigned;
  // Assignment takes text and tree, but the earlier reference to the target's list still holds 0
  // until the next dereference.
  assigned = first;
  EXPECT_EQ(assigned.text(), "[$COUNT()]");
  EXPECT_EQ(valueTexts(assignedValues), "0") << "the target keeps its own list";
  // Dereferencing runs the shared tree a fourth time.
  EXPECT_EQ(valueTexts(*assigned), "4");

  // setText changes the text alone.
  copy.setText("[1]");
  EXPECT_FALSE(copy == first);
  EXPECT_TRUE(copy != first);
  // The tokens are still those of $COUNT(): the name, then the call operator "$".
  EXPECT_EQ(copy.toString(), "COUNT$");
}

TEST(CExpression, EqualityComparesTextsAndTokens) {
  CClientController controller;
  CExpEval* evaluator = controller.expEval();
  CFullExpEval full;
  const CExpression a(evaluator, "[1]");
  EXPECT_TRUE(a == CExpression(evaluator, "[1]"));
  EXPECT_TRUE(a == CExpression(&full, "[1]")) << "same text, same tokens";
  EXPECT_TRUE(a != CExpression(evaluator, "[ 1 ]")) << "other text";
  const CExpression b(evaluator, "[2]");
  CExpression c(evaluator, "[1]");
  // c keeps the tokens of "[1]" under b's text.
  c.setText("[2]");
  EXPECT_TRUE(c != b) << "same text, other tokens";
}

}  // namespace
