// The per-thread depth budget: trees taller than it are not built, and evaluations nested
// deeper than it are stopped, before either can exhaust the stack.
#include "exp_eval/CDepthBudget.h"

#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/CTerminalNode.h"
#include "exp_eval/expression_test.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qelm::CDepthBudget;
using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CSyntaxTreePtr;
using qelm::CVariant;
using qelm::testing::CFullExpEval;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using qelm::testing::singleValue;

// The budget of 512 levels that both refusal texts below name.
constexpr int kLevels = CDepthBudget::kLevels;
const std::string kTooDeepToBuild =
    "Cannot build syntax tree. (Expression nests more than 512 levels deep.)";
const std::string kTooDeepToRun =
    "Cannot execute expression. (Expression nests more than 512 levels deep.)";

// Concatenates `times` copies; zero times gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST(CDepthBudget, TreesUpToTheBudgetAreBuiltAndRunTallerOnesRefused) {
  // Guards the "512" written into kTooDeepToBuild and kTooDeepToRun.
  ASSERT_EQ(kLevels, 512) << "the messages below name the budget";
  CFullExpEval evaluator;
  struct Case {
    const char* name;
    std::string atBudget;
    std::string pastBudget;
    const char* value;
  };
  // `times` opening pieces, a 1, then as many closings: nested("1+(", 2, ")") is "1+(1+(1))".
  const auto nested = [](const std::string& open, int times, const std::string& close) {
    return repeat(open, times) + "1" + repeat(close, times);
  };
  // Each case gives the deepest text the factory still builds and one level more that it refuses;
  // 512 nested additions of 1 to 1 give 513.
  const Case cases[] = {
      {"logical not", repeat("!", kLevels) + "1", repeat("!", kLevels + 1) + "1", "boolean:true"},
      {"arithmetic", nested("1+(", kLevels, ")"), nested("1+(", kLevels + 1, ")"), "uinteger:513"},
      {"relational", nested("1==(", kLevels, ")"), nested("1==(", kLevels + 1, ")"),
       "boolean:true"},
      {"assignment", repeat("1=", kLevels) + "1", repeat("1=", kLevels + 1) + "1", "uinteger:1"},
      // A call nests two levels (the call and its argument item), a conditional two (the
      // conditional and its pair of alternatives).
      {"call", "!" + nested("$ARGS(", kLevels / 2 - 1, ")"), nested("$ARGS(", kLevels / 2, ")"),
       "boolean:false"},
      {"conditional", nested("1?(", kLevels / 2, "):2"), nested("1?(", kLevels / 2 + 1, "):2"),
       "uinteger:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(singleValue(evaluator, c.atBudget), c.value);
    const qelm::CException e = exceptionOf([&] { evaluator.compile(c.pastBudget); });
    EXPECT_EQ(e.report(), kTooDeepToBuild);
    EXPECT_EQ(e.function(), "CNodeBaseFactory::create");
    EXPECT_EQ(e.origin(), "static");
    // A refused build holds no level, so each case leaves the count at zero for the next.
    EXPECT_EQ(CDepthBudget::held(), 0);
  }

  // Only nodes count: parentheses and many arguments build no height of their own.
  EXPECT_EQ(singleValue(evaluator, nested("(", 100000, ")")), "uinteger:1");
  // 300 arguments sit side by side at one level: wide, not tall.
  EXPECT_EQ(singleValue(evaluator, "$ARGS(" + repeat("2,", 299) + "3)"), "uinteger:2");
}

TEST(CDepthBudget, FarTooDeepTextsFailWithoutExhaustingTheStack) {
  CFullExpEval evaluator;
  const int far = 4000;
  // Each text runs 4000 or 100000 levels deep, far past 512; the build must fail with the depth
  // report rather than overflow the stack.
  for (const std::string& text :
       {repeat("!", 100000) + "1", repeat("$ARGS(", far) + "1" + repeat(")", far),
        repeat("-", far) + "1", repeat("1?", far) + "1" + repeat(":2", far),
        repeat("(1-", far) + "1" + repeat(")", far)}) {
    SCOPED_TRACE(text.substr(0, 8));
    const std::string failure = failureOf([&] { evaluator.compile(text); });
    // Only the first 200 characters are compared, keeping a mismatch's printout short.
    EXPECT_EQ(failure.substr(0, 200), kTooDeepToBuild);
  }
}

// A tree of `height` unary nodes built without the factory, which would refuse it.
std::unique_ptr<qelm::CNodeBase> handMadeTree(CExpEval* evaluator, int height) {
  // The bottom is a terminal true, and each pass wraps the node so far in a NOT, so an even height
  // such as 512 still gives true.
  qelm::CNodeBase* node = new qelm::CBooleanTermNode(evaluator);
  node->setValue(CVariant(true));
  for (int i = 0; i < height; ++i) {
    auto* unary = new qelm::CUnaryExprNode(node, evaluator);
    unary->setOperator(COperator(COperator::kNot));
    node = unary;
  }
  return std::unique_ptr<qelm::CNodeBase>(node);
}

TEST(CDepthBudget, InterpretationHoldsOneLevelPerInnerNode) {
  CExpEval evaluator(nullptr);
  // 512 inner nodes hold exactly the budget, as the terminal holds none.
  const auto fits = handMadeTree(&evaluator, kLevels);
  ASSERT_TRUE(fits->interpret());
  EXPECT_TRUE(fits->value().boolean());

  const auto tall = handMadeTree(&evaluator, kLevels + 88);
  const qelm::CException e = exceptionOf([&] { tall->interpret(); });
  // At height 600 the node that would hold level 513 throws, named by its method text.
  EXPECT_EQ(e.report(), kTooDeepToRun);
  EXPECT_EQ(e.function(), "CUnaryExprNode::interpret");
  EXPECT_EQ(e.module(), "exp_eval");
  // Levels unwind as the exception passes each node.
  EXPECT_EQ(CDepthBudget::held(), 0) << "every level is given back";
}

// A nested evaluation, as a function that evaluates a text does it: the call's level, one of its
// own, and the nested tree's levels.
CSyntaxTreePtr* gNested = nullptr;
// The call holds one level and this function one, so a nested tree of 510 NOTs reaches exactly 512
// and one of 511 is refused.
void nested(CExpEval* evaluator, CMultiVariant& result, CMultiVariant&) {
  const CDepthBudget level("NESTED");
  CMultiVariant values;
  evaluator->execute(values, *gNested);
  result.append(values);
}
// A function that evaluates a call of itself, for ever.
void recurse(CExpEval* evaluator, CMultiVariant& result, CMultiVariant&) {
  // Each round holds the call's level and its own, so the endless recursion is stopped by the
  // budget instead of by the stack.
  const CDepthBudget level("RECURSE");
  evaluator->execute(result, evaluator->compile("$RECURSE()"));
}

TEST(CDepthBudget, NestedEvaluationsCountOnTheSameBudget) {
  CFullExpEval evaluator;
  evaluator.registerFunction("NESTED", &nested);
  evaluator.registerFunction("RECURSE", &recurse);

  // 510 NOTs of 0 give false; the even count keeps the value.
  CSyntaxTreePtr tree = evaluator.compile(repeat("!", kLevels - 2) + "0");
  gNested = &tree;
  EXPECT_EQ(singleValue(evaluator, "$NESTED()"), "boolean:false");
  tree = evaluator.compile(repeat("!", kLevels - 1) + "0");
  // singleValue yields the failure's report when the run throws.
  EXPECT_EQ(singleValue(evaluator, "$NESTED()"), kTooDeepToRun);
  gNested = nullptr;

  EXPECT_EQ(singleValue(evaluator, "$RECURSE()"), kTooDeepToRun);
  EXPECT_EQ(CDepthBudget::held(), 0);
}

TEST(CDepthBudget, EachThreadHasItsOwn) {
  std::vector<std::unique_ptr<CDepthBudget>> levels;
  // Fills the main thread's budget with 512 levels kept alive on the heap.
  for (int i = 0; i < kLevels; ++i) levels.push_back(std::make_unique<CDepthBudget>("test"));
  EXPECT_EQ(CDepthBudget::held(), kLevels);
  // The 513th level is refused and reports the method text it was given.
  const qelm::CException e = exceptionOf([] { CDepthBudget one("test::more"); });
  EXPECT_EQ(e.report(), kTooDeepToRun);
  EXPECT_EQ(e.function(), "test::more");
  EXPECT_EQ(CDepthBudget::held(), kLevels) << "a refused level is not held";

  int other = -1;
  // A new thread starts from zero, so one level there counts 1 while the main thread's budget is
  // full.
  std::thread([&other] {
    const CDepthBudget one("test");
    other = CDepthBudget::held();
  }).join();
  EXPECT_EQ(other, 1);

  // Destroying the levels gives each one back.
  levels.clear();
  EXPECT_EQ(CDepthBudget::held(), 0);
}

}  // namespace
