/*
 * Checks the proxy against trees that a full evaluator compiles. The tests cover root numbering
 * from the top of the parse stack, the postfix tokens and the results an execution leaves in the
 * nodes. They also cover the errors for a missing root or a missing factory, and that copies share
 * nodes and outlive the compiled tree.
 */
#include "exp_eval/CSyntaxTreeProxy.h"

#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/expression_test.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using qelm::CMultiVariant;
using qelm::CSyntaxTreeProxy;
using qelm::CSyntaxTreePtr;
using qelm::testing::CFullExpEval;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using qelm::testing::postfixText;
using qelm::testing::valueTexts;

TEST(CSyntaxTreeProxy, NumbersRootsFromTheTopOfTheStack) {
  CFullExpEval evaluator;
  const CSyntaxTreePtr tree = evaluator.compile("1 + 2, 5");
  const CSyntaxTreeProxy& proxy = *tree.get();
  ASSERT_EQ(proxy.size(), 2u);
  // The addition lies deeper on the stack than the 5, so the 5 is root 0 and the addition is root
  // 1.
  EXPECT_EQ(proxy.findElement(0)->value().string(), "5") << "the later item is root 0";
  EXPECT_EQ(proxy.find(1)->className(), "qelm::CArithmeticExprNode");
  EXPECT_EQ(postfixText(proxy.tokens()), "1 2 + 5");

  CMultiVariant values;
  evaluator.execute(values, tree);
  // Results come root 0 first: 5, then 1 + 2 = 3. collectResults gives the same list afterwards
  // because it reads the values the execution left in the nodes.
  EXPECT_EQ(valueTexts(values), "5 3");
  proxy.collectResults(values);
  EXPECT_EQ(valueTexts(values), "5 3");

  // The index -1 lies below every key, 2 is one past the last root, and 1000 is far beyond it.
  for (int32_t index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    const qelm::CException e = exceptionOf([&] { proxy.findElement(index); });
    EXPECT_EQ(e.report(), "Unable to find parse element with index " + std::to_string(index) +
                              ". (Element does not exist.)");
    EXPECT_EQ(e.module(), "exp_eval");
    EXPECT_EQ(e.function(), "CSyntaxTreeProxy::findElement");
  }
}

TEST(CSyntaxTreeProxy, AnEmptyProxyHasNothingToGive) {
  const CSyntaxTreeProxy proxy;
  EXPECT_EQ(proxy.size(), 0u);
  EXPECT_TRUE(proxy.tokens().empty());
  EXPECT_EQ(failureOf([&] { proxy.findElement(0); }),
            "Unable to find parse element with index 0. (Element does not exist.)");
  CMultiVariant values;
  // A default proxy has no factory, so collecting fails on dereferencing it rather than giving an
  // empty list.
  EXPECT_EQ(failureOf([&] { proxy.collectResults(values); }),
            "Cannot dereference pointer. (Pointee is null.)");
}

TEST(CSyntaxTreeProxy, CopiesShareTheNodesAndOutliveTheirSource) {
  CFullExpEval evaluator;
  CSyntaxTreeProxy copy;
  CSyntaxTreeProxy assigned;
  {
    const CSyntaxTreePtr tree = evaluator.compile("$ARGS(7) * 2, 1");
    copy = *tree.get();
    assigned = CSyntaxTreeProxy(copy);
    // Interpreting through one copy changes what every copy reads.
    CMultiVariant values;
    evaluator.execute(values, tree);
    copy.collectResults(values);
    // The product 14 is root 1 and the literal 1 is root 0.
    EXPECT_EQ(valueTexts(values), "1 14");
  }
  // The compiled tree and its first proxy are gone; the copies keep nodes, factory and tokens.
  EXPECT_EQ(copy.find(1)->value().uinteger(), 14u);
  // The shared pointers keep the nodes and factory alive after the tree is gone, so a root can
  // still be interpreted.
  ASSERT_TRUE(assigned.find(1)->interpret());
  CMultiVariant values;
  assigned.collectResults(values);
  EXPECT_EQ(valueTexts(values), "1 14");
  EXPECT_EQ(postfixText(assigned.tokens()), "name:ARGS 7 $ 2 * 1");

  // Self-assignment copies before swapping, so both roots stay.
  assigned = assigned;
  EXPECT_EQ(assigned.size(), 2u);
}

}  // namespace
