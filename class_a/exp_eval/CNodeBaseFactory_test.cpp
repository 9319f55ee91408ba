// The node factory fed hand-made postfix token lists, and the trees it builds.
#include "exp_eval/CNodeBaseFactory.h"

#include "exp_eval/CExpEval.h"
#include "exp_eval/CTerminalNode.h"
#include "exp_eval/expression_test.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CNodeBase;
using qelm::CNodeBaseFactory;
using qelm::CNodeFactoryPtr;
using qelm::CNonterminalNode;
using qelm::CVariant;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using qelm::testing::postfixTokens;

// Casts to the node class a test expects and records a failure naming the node's real class, or
// "no node", when the cast fails. It then returns null, so a caller that goes on to use the result
// asserts on it first.
template <class Node>
Node* as(CNodeBase* node) {
  Node* typed = dynamic_cast<Node*>(node);
  EXPECT_NE(typed, nullptr) << (node ? node->className() : "no node");
  return typed;
}

// In "name:f a b $" the name is pushed first, then a and b. The call takes the nodes down to the
// function name, so its right chain holds b before a and ends in a terminator.
TEST(CNodeBaseFactory, ACallChainsItsArgumentsFromTheLastToTheFirst) {
  CExpEval evaluator(nullptr);
  CTokenList tokens = postfixTokens("name:f a b $");
  const CNodeFactoryPtr factory = evaluator.createNodeFactory(tokens);
  ASSERT_EQ(factory->stack().size(), 1u);
  auto* call = as<qelm::CFuncExprNode>(factory->top());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->getOperator().type(), COperator::kCall);
  EXPECT_EQ(call->evaluator(), &evaluator);
  // A call that has never been interpreted already reports a boolean value.
  EXPECT_EQ(call->value().type().value(), CVariantType::kBoolean) << "before any run";

  auto* name = as<qelm::CStringTermNode>(call->getLeft());
  EXPECT_EQ(name->value().string(), "f");
  EXPECT_EQ(name->value().subType().value(), CVariantSubType::kFunctionName);

  auto* item = as<qelm::CListItemExprNode>(call->getRight());
  std::vector<std::string> arguments;
  // Walks the right-linked argument chain: each item has operator code 0 and its argument on the
  // left, up to the terminator.
  while (!item->isTerminator()) {
    EXPECT_EQ(item->getOperator().type(), COperator::kNone);
    arguments.push_back(item->getLeft()->value().string());
    item = as<qelm::CListItemExprNode>(item->getRight());
  }
  EXPECT_EQ(arguments, (std::vector<std::string>{"b", "a"}));
  // A terminator has neither child, so both getters throw the missing-operand failure.
  EXPECT_EQ(failureOf([&] { item->getLeft(); }),
            "Left operand not defined. (Parser failed to know why expression is invalid.)");
  EXPECT_EQ(failureOf([&] { item->getRight(); }),
            "Right operand not defined. (Parser failed to know why expression is invalid.)");

  // A call with no arguments still gets a chain, which is just the terminator.
  tokens = postfixTokens("name:f $");
  const CNodeFactoryPtr empty = evaluator.createNodeFactory(tokens);
  auto* bare = as<qelm::CFuncExprNode>(empty->top());
  EXPECT_TRUE(as<qelm::CListItemExprNode>(bare->getRight())->isTerminator());
}

TEST(CNodeBaseFactory, BuildsEachOperatorsShape) {
  CExpEval evaluator(nullptr);
  // The condition a goes on the conditional's left. A pair node holding b and c goes on its right,
  // and both nodes carry code 22.
  CTokenList tokens = postfixTokens("a b c ?");
  const CNodeFactoryPtr conditional = evaluator.createNodeFactory(tokens);
  ASSERT_EQ(conditional->stack().size(), 1u);
  auto* node = as<qelm::CConditionalExprNode>(conditional->top());
  EXPECT_EQ(node->getOperator().type(), COperator::kConditional);
  EXPECT_EQ(node->getLeft()->value().string(), "a");
  auto* pair = as<qelm::CConditionalArgsNode>(node->getRight());
  EXPECT_EQ(pair->getOperator().type(), COperator::kConditional);
  EXPECT_EQ(pair->getLeft()->value().string(), "b");
  EXPECT_EQ(pair->getRight()->value().string(), "c");

  struct Case {
    const char* postfix;
    const char* className;
    int32_t code;
  };
  // Each case gives a postfix text, the class expected and the operator code. "neg" yields the
  // unary minus, code 5. The last case yields code 2, built as a call node.
  const Case cases[] = {
      {"a neg", "qelm::CUnaryExprNode", 5},        {"a !", "qelm::CUnaryExprNode", 4},
      {"a ~", "qelm::CUnaryExprNode", 6},          {"a b *", "qelm::CArithmeticExprNode", 7},
      {"a b -", "qelm::CArithmeticExprNode", 10},  {"a b <=", "qelm::CRelationalExprNode", 12},
      {"a b !=", "qelm::CRelationalExprNode", 16}, {"a b ^", "qelm::CBitwiseExprNode", 18},
      {"a b |", "qelm::CBitwiseExprNode", 19},     {"a b &&", "qelm::CAndExprNode", 20},
      {"a b ||", "qelm::COrExprNode", 21},         {"a b =", "qelm::CAssignExprNode", 23},
      {"name:f #2", "qelm::CFuncExprNode", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postfix);
    tokens = postfixTokens(c.postfix);
    const CNodeFactoryPtr factory = evaluator.createNodeFactory(tokens);
    ASSERT_EQ(factory->stack().size(), 1u);
    auto* built = as<CNonterminalNode>(factory->top());
    EXPECT_EQ(built->className(), c.className);
    EXPECT_EQ(built->getOperator().type(), c.code);
    // The code 2 node is built as a call, so its left child is the function name "f" rather than
    // "a".
    EXPECT_EQ(built->getLeft()->value().string(), c.code == 2 ? "f" : "a");
  }
}

TEST(CNodeBaseFactory, LeavesFollowTheValueType) {
  CExpEval evaluator(nullptr);
  // The values are indexed by type code 0 to 8, so values[type] and leaves[type] name the leaf the
  // factory picks for that type.
  const CVariant values[] = {
      CVariant(),
      CVariant(qelm::CIPAddress("10.0.0.1")),
      CVariant(true),
      CVariant(qelm::CTimeT()),
      CVariant(static_cast<int>(CVariantType::kString), "s"),
      CVariant(static_cast<int>(CVariantType::kUnknown), "0A-FF"),
      CVariant(int64_t{-1}),
      CVariant(qelm::CEndpoint(qelm::CIPAddress("10.0.0.1"), 69)),
      CVariant(uint64_t{1}),
  };
  const char* const leaves[] = {
      "qelm::CUnknownTermNode", "qelm::CIPAddressTermNode", "qelm::CBooleanTermNode",
      "qelm::CTimeTermNode",    "qelm::CStringTermNode",    "qelm::CHexStoreTermNode",
      "qelm::CIntegerTermNode", "qelm::CEndpointTermNode",  "qelm::CUIntegerTermNode",
  };
  CNodeBaseFactory factory(&evaluator);
  for (int type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    // The token is destroyed right after create, so the type check that follows shows the leaf
    // holds its own copy of the value.
    auto token = std::make_unique<CToken>(values[type]);
    CNodeBase* leaf = CNodeBaseFactory::create(&factory, *token);
    token.reset();
    ASSERT_EQ(leaf, factory.top());
    EXPECT_EQ(leaf->className(), leaves[type]);
    EXPECT_EQ(leaf->value().type().value(), type) << "a copy outlives the token";
    EXPECT_EQ(leaf->evaluator(), &evaluator);
    EXPECT_TRUE(leaf->interpret());
  }
}

TEST(CNodeBaseFactory, KeepsUnconsumedNodesAsRootsTopFirst) {
  CExpEval evaluator(nullptr);
  // "#0" is an operator of code 0: it builds nothing and pops nothing, so both operands remain as
  // separate roots, read back top first as "2 1".
  CTokenList tokens = postfixTokens("1 2 #0");
  const CNodeFactoryPtr factory = evaluator.createNodeFactory(tokens);
  EXPECT_EQ(factory->stack().size(), 2u) << "code 0 builds nothing";
  CMultiVariant values;
  factory->collectResults(values);
  EXPECT_EQ(qelm::testing::valueTexts(values), "2 1");
  // A token holding operator code 0 yields no node from create.
  EXPECT_EQ(CNodeBaseFactory::create(factory.get(), CToken(COperator())), nullptr);

  tokens.clear();
  // An empty token list yields an empty stack.
  EXPECT_TRUE(evaluator.createNodeFactory(tokens)->stack().empty());
}

TEST(CNodeBaseFactory, RefusesSeparatorsAndParentheses) {
  CExpEval evaluator(nullptr);
  // Each of ":", ",", "(" and ")" throws from create. The exception records the origin "static",
  // the function and the file.
  for (const char* text : {":", ",", "(", ")"}) {
    SCOPED_TRACE(text);
    CTokenList tokens = postfixTokens(std::string("a b ") + text);
    const qelm::CException e = exceptionOf([&] { evaluator.createNodeFactory(tokens); });
    EXPECT_EQ(e.report(), std::string("Cannot evaluate operator type '") + text +
                              "'. (No conversion for this type.)");
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(e.function(), "CNodeBaseFactory::create");
    EXPECT_EQ(e.file(), "class_a/exp_eval/CNodeBaseFactory");
  }
}

TEST(CNodeBaseFactory, AShortStackLeavesChildrenMissing) {
  CExpEval evaluator(nullptr);
  // "a +" has one operand, so the add takes a as its right child and finds nothing for its left.
  // The tree builds, but interpreting it throws from getLeft with the add node as the exception's
  // object.
  CTokenList tokens = postfixTokens("a +");
  const CNodeFactoryPtr factory = evaluator.createNodeFactory(tokens);
  auto* sum = as<CNonterminalNode>(factory->top());
  EXPECT_EQ(sum->getRight()->value().string(), "a");
  const qelm::CException e = exceptionOf([&] { sum->interpret(); });
  EXPECT_EQ(e.report(),
            "Left operand not defined. (Parser failed to know why expression is invalid.)");
  EXPECT_EQ(e.object(), sum);
  EXPECT_EQ(e.function(), "CNonterminalNode::getLeft");

  // Nothing at all under the operator: the left child is still the one missed first.
  for (const char* postfix : {"+", "!", "?", "a b ?", "$"}) {
    SCOPED_TRACE(postfix);
    tokens = postfixTokens(postfix);
    const CNodeFactoryPtr bare = evaluator.createNodeFactory(tokens);
    // Interpretation asks for the left child first, so the left failure is reported even where the
    // right child is missing too.
    EXPECT_EQ(failureOf([&] { bare->top()->interpret(); }),
              "Left operand not defined. (Parser failed to know why expression is invalid.)");
  }
}

TEST(CNodeBaseFactory, TheUninstalledCreatorsWrapTheTopNodes) {
  CExpEval evaluator(nullptr);
  CNodeBaseFactory factory(&evaluator);
  const CTokenList tokens = postfixTokens("a b c");
  // Feeding the list from its end pushes a, b and c in that order, as the checks on the pair and
  // on the remaining "a" show.
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    CNodeBaseFactory::create(&factory, *token);
  }
  // The pair takes the two top nodes: b, from beneath, on the left and c on the right. This leaves
  // a below it.
  auto* pair = as<qelm::CConditionalArgsNode>(
      CNodeBaseFactory::_createConditionalArgs(&factory, COperator(COperator::kConditional)));
  EXPECT_EQ(pair->getLeft()->value().string(), "b");
  EXPECT_EQ(pair->getRight()->value().string(), "c");
  // The list item wraps the top node, the pair, and keeps the comma's code, so it is not a
  // terminator.
  auto* item = as<qelm::CListItemExprNode>(
      CNodeBaseFactory::_createListItem(&factory, COperator(COperator::kComma)));
  EXPECT_EQ(item->getLeft(), pair);
  EXPECT_FALSE(item->isTerminator());
  EXPECT_EQ(item->getOperator().type(), COperator::kComma);
  EXPECT_EQ(factory.stack().size(), 2u);
  // Popping hands the item, with the pair inside it, to the test, which deletes it; only a is left
  // on the stack.
  EXPECT_EQ(factory.pop(), item);
  delete item;
  EXPECT_EQ(factory.top()->value().string(), "a");
}

// A leaf and a factory that write their destruction into one journal.
std::vector<std::string>* gJournal = nullptr;

// A childless terminal node with no evaluator that writes its name into the journal when deleted.
// This shows which nodes get freed and in what order.
class CJournalNode : public qelm::CTerminalNode {
 public:
  explicit CJournalNode(const char* name) : CTerminalNode(nullptr), _name(name) {}
  ~CJournalNode() override { gJournal->push_back(_name); }
  bool interpret() override { return true; }

 private:
  const char* _name;
};

// Writes "factory" in the subclass destructor. That destructor runs before the base one, which
// deletes any unadopted nodes.
class CJournalFactory : public CNodeBaseFactory {
 public:
  using CNodeBaseFactory::CNodeBaseFactory;
  ~CJournalFactory() override { gJournal->push_back("factory"); }
};

TEST(CNodeBaseFactory, DeletesTheNodesNoProxyAdopted) {
  std::vector<std::string> journal;
  gJournal = &journal;
  {
    CJournalFactory factory(nullptr);
    factory.push(new CJournalNode("kept"));
    factory.push(new CJournalNode("popped"));
    CNodeBase* popped = factory.pop();
    EXPECT_TRUE(journal.empty());
    delete popped;  // the caller's
  }
  // The test deleted the popped node. The subclass then logged "factory", and the base destructor
  // deleted the unadopted "kept" node last.
  EXPECT_EQ(journal, (std::vector<std::string>{"popped", "factory", "kept"}));

  journal.clear();
  {
    CJournalFactory cleared(nullptr);
    cleared.push(new CJournalNode("a"));
    // Clearing deletes the unadopted node at once and leaves no top.
    cleared.clear();
    EXPECT_EQ(journal, (std::vector<std::string>{"a"}));
    EXPECT_EQ(cleared.top(), nullptr);
  }

  // Adopted by a proxy: the roots go first, and only once.
  journal.clear();
  {
    // The proxy adopts the pushed root. At scope end the root is deleted once, before the
    // factory's destructor runs, and the factory deletes nothing more.
    CNodeFactoryPtr factory(new CJournalFactory(nullptr));
    factory->push(new CJournalNode("root"));
    const qelm::CSyntaxTreeProxy proxy(factory, CTokenList());
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"root", "factory"}));
  gJournal = nullptr;
}

TEST(CNodeBaseFactory, AFailingFeedReleasesWhatItBuilt) {
  CExpEval evaluator(nullptr);
  // Under the leak checker this shows the nodes of a failed compilation are freed.
  CTokenList tokens = postfixTokens("name:f a b 1 2 + $ c ? x :");
  EXPECT_EQ(failureOf([&] { evaluator.createNodeFactory(tokens); }),
            "Cannot evaluate operator type ':'. (No conversion for this type.)");
}

}  // namespace
