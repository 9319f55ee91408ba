// EVAL and VALUE's bracketed values: texts evaluated as nested expressions of the same
// evaluator, and the limit on how deep such evaluations may nest.
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CDepthBudget.h"
#include "exp_eval/CExpEval.h"
#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/builtin_test.h"
#include "extended/CClientController.h"
#include "extended/CExceptionFacade.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using builtintest::call;
using builtintest::num;
using builtintest::shownList;
using builtintest::str;
using builtintest::textValue;
using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CVariant;
using qelm::testing::CFullExpEval;
using Shown = std::vector<std::string>;

// $NEST(n): the text of an expression that evaluates $NEST(n - 1) through EVAL, down to "[0]",
// so that $EVAL($NEST(n)) nests n + 1 evaluations.
void nest(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  const int64_t n = arguments.back().integer();
  result.push_back(str(n > 0 ? "[$EVAL($NEST(" + std::to_string(n - 1) + "))]" : "[0]"));
}

// An evaluator with whole expressions and $NEST on a controller whose log records what the
// thread's facade writes when it runs full.
class CExpEvalNested : public ::testing::Test {
 protected:
  CExpEvalNested() : _recorder("rec") {
    _controller.log()->registerTarget(&_recorder);
    _evaluator.registerFunction("NEST", &nest);
  }
  ~CExpEvalNested() override { _controller.log()->deregisterTarget(&_recorder); }

  // Every failure the nested expression objects caught, oldest first: those the facade wrote to
  // the log when it ran full, then those it still holds.
  Shown caught() {
    Shown reports;
    for (const std::string& text : _recorder.texts()) {
      if (text.rfind("The exception stack is exhausted.", 0) != 0) reports.push_back(text);
    }
    for (const auto& entry : _controller.getExceptionFacade()->stack()) {
      reports.push_back(entry->report());
    }
    return reports;
  }
  // How many nested expression objects failed.
  long failedExpressions() {
    const Shown reports = caught();
    return std::count_if(reports.begin(), reports.end(), [](const std::string& report) {
      return report.rfind("Cannot execute expression '", 0) == 0;
    });
  }

  CClientController _controller;
  logtest::RecordingTarget _recorder;
  CFullExpEval _evaluator{&_controller};
  testsupport::TempDir _folder;
};

TEST_F(CExpEvalNested, EvalYieldsEveryValueOfEachArgumentInCallOrder) {
  struct Case {
    const char* name;
    std::vector<CVariant> arguments;
    Shown values;
  };
  const Case cases[] = {
      {"a plain text yields itself", {str("1 + 2, x")}, {"string/general:1 + 2, x"}},
      {"a bracketed text is evaluated", {str(" [1 + 2] ")}, {"uinteger/general:3"}},
      {"its roots, the last item first",
       {str("[1, 'b']")},
       {"string/general:b", "uinteger/general:1"}},
      {"arguments in call order",
       {str("[7]"), str("x")},
       {"uinteger/general:7", "string/general:x"}},
      {"a number's text", {num(-4)}, {"integer/general:-4"}},
      {"nested", {str("[$EVAL('[2 * 3]') + 1]")}, {"uinteger/general:7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownList(call(_evaluator, "EVAL", c.arguments)), c.values);
  }
  EXPECT_EQ(textValue(_evaluator, "$EVAL('[$ARGS(5, 6)]')"), "uinteger/general:5");
}

TEST_F(CExpEvalNested, ANestedFailurePassesAsTheExpressionObjectReportsIt) {
  struct Case {
    const char* text;
    const char* report;
    const char* inner;
  };
  const Case cases[] = {
      {"[(a]", "Cannot parse expression '[(a]'. (Expression does not evaluate.)",
       "Cannot parse expression '[(a]'. (Mismatched parentheses.)"},
      {"[$NONE()]", "Cannot execute expression '[$NONE()]'. (Expression does not evaluate.)",
       "Failed to execute function 'NONE'. (Function did not return a result.)"},
      {"[$EVAL()]", "Cannot execute expression '[$EVAL()]'. (Expression does not evaluate.)",
       "Failed to execute function $EVAL(). (Not enough arguments.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    _controller.getExceptionFacade()->clear();
    EXPECT_EQ(builtintest::report(_evaluator, "EVAL", {str(c.text)}), c.report);
    EXPECT_EQ(caught(), (Shown{c.inner}));
  }
  // The programs' evaluator takes a single operand only, nested or not.
  CExpEval& programs = *_controller.expEval();
  EXPECT_EQ(builtintest::value(programs, "EVAL", {str("[42]")}), "uinteger/general:42");
  EXPECT_EQ(builtintest::report(programs, "EVAL", {str("[1 + 2]")}),
            "Cannot parse expression '[1 + 2]'. (Expression does not evaluate.)");
}

TEST_F(CExpEvalNested, MoreThanThirtyTwoNestedEvaluationsAreRefused) {
  ASSERT_EQ(qelm::kMostNestedEvaluations, 32) << "the texts below name the limit";
  EXPECT_EQ(textValue(_evaluator, "$EVAL($NEST(31))"), "uinteger/general:0");
  EXPECT_TRUE(caught().empty());

  EXPECT_EQ(textValue(_evaluator, "$EVAL($NEST(32))"),
            "Cannot execute expression '[$EVAL($NEST(31))]'. (Expression does not evaluate.)");
  const Shown reports = caught();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(),
            "Failed to execute function $EVAL(). (Expressions nest more than 32 levels deep.)");
  // 32 nested expression objects failed: the outermost one thrown here, each other one handed to
  // the facade by the one around it. The 33rd evaluation was refused before it compiled anything.
  EXPECT_EQ(failedExpressions(), 31);

  EXPECT_EQ(qelm::CDepthBudget::held(), 0);
  EXPECT_EQ(textValue(_evaluator, "$EVAL($NEST(31))"), "uinteger/general:0")
      << "every nesting is given back after the failure";
}

TEST_F(CExpEvalNested, AValueFileEntryThatNamesItselfEndsAtTheLimit) {
  const std::string path = _folder.file("values");
  _folder.write("values", "x=[$VALUE('" + path +
                              "', 'x')]\n"
                              "deep=[$EVAL($NEST(30))]\n"
                              "deeper=[$EVAL($NEST(31))]\n");
  const auto valueOf = [&](const char* key) {
    return textValue(_evaluator, "$VALUE('" + path + "', '" + key + "')");
  };
  EXPECT_EQ(valueOf("x"), "Cannot execute expression '[$VALUE('" + path +
                              "', 'x')]'. (Expression does not evaluate.)");
  Shown reports = caught();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(),
            "Failed to execute function $VALUE(). (Expressions nest more than 32 levels deep.)");
  EXPECT_EQ(failedExpressions(), 31);

  // VALUE and EVAL count together: one VALUE and 31 EVALs fit, 32 EVALs do not.
  EXPECT_EQ(valueOf("deep"), "uinteger/general:0");
  _controller.getExceptionFacade()->clear();
  _recorder.outputs.clear();
  EXPECT_EQ(valueOf("deeper").rfind("Cannot execute expression '[$EVAL($NEST(31))]'.", 0), 0u);
  reports = caught();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(),
            "Failed to execute function $EVAL(). (Expressions nest more than 32 levels deep.)");
  EXPECT_EQ(qelm::CDepthBudget::held(), 0);
}

// An evaluator whose executions succeed without a value, which the language's own never does:
// what VALUE reports when its bracketed value gives nothing.
class CEmptyExpEval : public CFullExpEval {
 public:
  using CFullExpEval::execute;
  void execute(CMultiVariant& result, const qelm::CSyntaxTreePtr&) override { result.clear(); }
};

TEST_F(CExpEvalNested, ABracketedValueThatGivesNothingFailsTheCall) {
  const std::string path = _folder.write("values", "empty=[1]\n");
  CEmptyExpEval evaluator;
  const qelm::CException e = builtintest::failure(evaluator, "VALUE", {str(path), str("empty")});
  EXPECT_EQ(e.report(),
            "Failed to execute function $VALUE(). (Executing with argument (empty) returned an "
            "expression that gave no result.)");
  EXPECT_EQ(e.message().module(), "tftp_client");
  EXPECT_EQ(e.reason().module(), "tftp_client");
  EXPECT_EQ(e.function(), "CExpEval::_value");
}

}  // namespace
