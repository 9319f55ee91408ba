/*
 * Builds syntax trees from tokens on a parse stack: create looks up a creator by operator code or
 * by value type and calls it. Leaf creators push a node holding a copy of the token's value.
 * Operator creators pop their operands, wrap them in a nonterminal node carrying the operator and
 * push it back, so the nodes left on the stack are the tree's roots. A vector of heights, kept in
 * step with the stack, gives each entry's subtree height, which is checked against
 * CDepthBudget::kLevels before a node is built. Calls gather their arguments into a chain of list
 * items, and collectResults reads the roots' values.
 */
#include "exp_eval/CNodeBaseFactory.h"

#include "exp_eval/CDepthBudget.h"
#include "exp_eval/CTerminalNode.h"
#include "standard/CThrow.h"

#include <algorithm>

namespace qelm {

CNodeBaseFactory::CNodeBaseFactory(CExpEval* evaluator) : _evaluator(evaluator) {
  // Indexed by the operand's value type, so the nth entry serves type value n.
  const OperandCreator leaves[kOperandCreators] = {
      &_createLeaf<CUnknownTermNode>,  &_createLeaf<CIPAddressTermNode>,
      &_createLeaf<CBooleanTermNode>,  &_createLeaf<CTimeTermNode>,
      &_createLeaf<CStringTermNode>,   &_createLeaf<CHexStoreTermNode>,
      &_createLeaf<CIntegerTermNode>,  &_createLeaf<CEndpointTermNode>,
      &_createLeaf<CUIntegerTermNode>,
  };
  std::copy(std::begin(leaves), std::end(leaves), _operands);

  // ":", ",", "(" and ")" never reach the token list, so they have no creator.
  _operators[COperator::kNone] = &_createNothing;
  _operators[COperator::kCall] = &_createCall;
  _operators[COperator::kExtension] = &_createCall;
  for (int32_t code : {COperator::kNot, COperator::kNegate, COperator::kInvert}) {
    _operators[code] = &_createUnary<CUnaryExprNode>;
  }
  // Each range takes every code between its ends; the two loops below rely on the same ordering of
  // codes.
  for (int32_t code = COperator::kMultiply; code <= COperator::kSubtract; ++code) {
    _operators[code] = &_createBinary<CArithmeticExprNode>;
  }
  for (int32_t code = COperator::kLess; code <= COperator::kNotEqual; ++code) {
    _operators[code] = &_createBinary<CRelationalExprNode>;
  }
  for (int32_t code = COperator::kBitAnd; code <= COperator::kBitOr; ++code) {
    _operators[code] = &_createBinary<CBitwiseExprNode>;
  }
  _operators[COperator::kAnd] = &_createBinary<CAndExprNode>;
  _operators[COperator::kOr] = &_createBinary<COrExprNode>;
  _operators[COperator::kConditional] = &_createConditional;
  _operators[COperator::kAssign] = &_createBinary<CAssignExprNode>;
}

CNodeBaseFactory::~CNodeBaseFactory() {
  _deleteUnadopted();
  _stack.clear();
  _evaluator = nullptr;
}

// Operators and operands are dispatched through the two tables. An operator code outside the
// table, or one with no creator, is thrown as a failure.
CNodeBase* CNodeBaseFactory::create(CNodeBaseFactory* factory, const CToken& token) {
  if (token.isOperator()) {
    const COperator& op = token.getOperator();
    const int32_t code = op.type();
    // An operator assigned a code out of range keeps it (see COperator): no creator for it.
    const bool known = code >= 0 && code < static_cast<int32_t>(kOperatorCreators);
    const OperatorCreator creator = known ? factory->_operators[code] : nullptr;
    if (creator == nullptr) {
      QELM_THROW_STATIC("CNodeBaseFactory::create",
                        CMessage("Cannot evaluate operator type '%1'.") << op.text(),
                        CMessage("No conversion for this type."));
    }
    return creator(factory, op);
  }
  const CVariant& value = token.getValue();
  const OperandCreator creator = factory->_operands[value.type().value()];
  if (creator == nullptr) {
    QELM_THROW_STATIC("CNodeBaseFactory::create",
                      CMessage("Cannot evaluate operand type '%1'.") << value.type().string(),
                      CMessage("No conversion for this type."));
  }
  return creator(factory, value);
}

// A new entry has height 0, as a leaf; _pushBuilt overwrites it for inner nodes.
void CNodeBaseFactory::push(CNodeBase* node) {
  _stack.push(node);
  _heights.push_back(0);
}

CNodeBase* CNodeBaseFactory::pop() {
  // Returns null on an empty stack, so an operator lacking an operand gets a null child rather
  // than a failure here.
  if (_stack.empty()) return nullptr;
  CNodeBase* node = _stack.back();
  _stack.pop_back();
  // Heights leave with their nodes, keeping both in step.
  _heights.pop_back();
  return node;
}

CNodeBase* CNodeBaseFactory::top() const { return _stack.empty() ? nullptr : _stack.back(); }

std::pair<CListItemExprNode*, CListItemExprNode*> CNodeBaseFactory::createArgumentList(
    CVariantSubType nameSubType) {
  CListItemExprNode* first = nullptr;
  CListItemExprNode* last = nullptr;
  const auto append = [&first, &last](CListItemExprNode* item) {
    if (last != nullptr) {
      last->setRight(item);
    } else {
      first = item;
    }
    last = item;
  };
  // Pops until the top carries the name subtype or the stack runs out, and the name node stays.
  // The top, the argument pushed last, goes into the first item, so "$F(a, b)" gives item(b) ->
  // item(a) -> terminator.
  for (const CNodeBase* node = top(); node != nullptr && node->value().subType() != nameSubType;
       node = top()) {
    auto* item = new CListItemExprNode(nullptr, _evaluator);
    item->setLeft(pop());
    append(item);
  }
  // The terminator always ends the chain, so a call without arguments has a chain of one item and
  // first is never null.
  auto* terminator = new CListItemExprNode(nullptr, _evaluator);
  terminator->setTerminator(true);
  append(terminator);
  return {first, last};
}

void CNodeBaseFactory::collectResults(CMultiVariant& results) const {
  results.clear();
  // Reads from top to bottom, so the root pushed last gives the first value: "12:30:00" yields the
  // values of 00, 30 and 12 in that order.
  for (auto node = _stack.rbegin(); node != _stack.rend(); ++node) {
    results.push_back((*node)->value());
  }
}

void CNodeBaseFactory::clear() {
  _deleteUnadopted();
  _stack.clear();
  _heights.clear();
}

CNodeBase* CNodeBaseFactory::_createListItem(CNodeBaseFactory* factory, const COperator& op) {
  return _createUnary<CListItemExprNode>(factory, op);
}

CNodeBase* CNodeBaseFactory::_createConditionalArgs(CNodeBaseFactory* factory,
                                                    const COperator& op) {
  return _createBinary<CConditionalArgsNode>(factory, op);
}

CNodeBase* CNodeBaseFactory::_createNothing(CNodeBaseFactory*, const COperator&) { return nullptr; }

CNodeBase* CNodeBaseFactory::_createCall(CNodeBaseFactory* factory, const COperator& op) {
  // The height the call will have, before anything leaves the stack: the chain's items nest
  // one level per argument, the terminator at the bottom.
  const CParseStack& stack = factory->_stack;
  size_t arguments = 0;
  // Counts the entries above the function name; with no name on the stack it counts them all.
  while (arguments < stack.size() &&
         stack[stack.size() - 1 - arguments]->value().subType() != CVariantSubType::kFunctionName) {
    ++arguments;
  }
  int32_t chain = 1;
  // Works up from the deepest argument: each item is one level above the higher of its argument
  // and the items below it. For "$F(1, 2)" with leaves of height 0, the chain is 2 after the first
  // pass and 3 after the second.
  for (size_t depth = arguments; depth-- > 0;) {
    chain = 1 + std::max(factory->_heightAt(depth), chain);
  }
  // The call node sits over the name and the chain, 1 + max(0, 3) = 4 in that example, and this is
  // checked before anything is popped.
  _checkHeight(1 + std::max(factory->_heightAt(arguments), chain));

  const auto list = factory->createArgumentList(CVariantSubType::kFunctionName);
  // The chain's head goes back on the stack with its height, so the binary creator below pops it
  // as the call's right child and the name as the left one.
  factory->_pushBuilt(list.first, list.first->getOperator(), chain);
  return _createBinary<CFuncExprNode>(factory, op);
}

CNodeBase* CNodeBaseFactory::_createConditional(CNodeBaseFactory* factory, const COperator& op) {
  // "?" takes three nodes: condition, first and second alternative, in the order pushed.
  _checkHeight(1 + std::max(factory->_heightAt(2),
                            1 + std::max(factory->_heightAt(0), factory->_heightAt(1))));
  // The pair node pops both alternatives and is pushed; the conditional then pops it as its right
  // child and the condition as its left.
  _createConditionalArgs(factory, COperator(COperator::kConditional));
  return _createBinary<CConditionalExprNode>(factory, op);
}

template <class Node>
CNodeBase* CNodeBaseFactory::_createUnary(CNodeBaseFactory* factory, const COperator& op) {
  // The height is taken before popping, while the operand is still the top entry.
  const int32_t height = factory->_heightOver(1);
  auto* node = new Node(nullptr, factory->_evaluator);
  node->setLeft(factory->pop());
  return factory->_pushBuilt(node, op, height);
}

template <class Node>
CNodeBase* CNodeBaseFactory::_createBinary(CNodeBaseFactory* factory, const COperator& op) {
  const int32_t height = factory->_heightOver(2);
  auto* node = new Node(nullptr, nullptr, factory->_evaluator);
  // The top is the operand pushed last, so it becomes the right child: "10 - 4" gives left 10,
  // right 4.
  node->setRight(factory->pop());
  node->setLeft(factory->pop());
  return factory->_pushBuilt(node, op, height);
}

template <class Leaf>
CNodeBase* CNodeBaseFactory::_createLeaf(CNodeBaseFactory* factory, const CVariant& value) {
  auto* leaf = new Leaf(factory->_evaluator);
  leaf->setValue(value);  // a copy: the token list may go before the tree
  factory->push(leaf);
  return leaf;
}

int32_t CNodeBaseFactory::_heightAt(size_t depth) const {
  // Depths past the bottom count as height 0, like a missing operand.
  if (depth >= _heights.size()) return 0;
  return _heights[_heights.size() - 1 - depth];
}

int32_t CNodeBaseFactory::_heightOver(size_t count) const {
  int32_t highest = 0;
  // For two leaves: max(0, 0) + 1 = 1.
  for (size_t depth = 0; depth < count; ++depth) highest = std::max(highest, _heightAt(depth));
  _checkHeight(highest + 1);
  return highest + 1;
}

void CNodeBaseFactory::_checkHeight(int32_t height) {
  // A height equal to the budget is still allowed.
  if (height <= CDepthBudget::kLevels) return;
  QELM_THROW_STATIC("CNodeBaseFactory::create", CMessage("Cannot build syntax tree."),
                    CDepthBudget::reason());
}

CNodeBase* CNodeBaseFactory::_pushBuilt(CNonterminalNode* node, const COperator& op,
                                        int32_t height) {
  node->setOperator(op);
  push(node);
  // push added 0; the built node's real height replaces it.
  _heights.back() = height;
  return node;
}

void CNodeBaseFactory::_deleteUnadopted() {
  // Once adopted, the nodes belong to their tree. Otherwise only the roots left on the stack are
  // deleted, and nodes already popped into a parent are reached through that parent.
  if (_adopted) return;
  for (CNodeBase* node : _stack) delete node;
}

}  // namespace qelm
