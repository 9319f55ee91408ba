// Builds the syntax tree of one compiled expression from its postfix tokens: each token builds
// at most one node (a call builds its argument chain too) on the parse stack, after taking the
// node's operands off the same stack. The nodes left on the stack are the expression's roots; a
// syntax-tree proxy adopts them and reads their values through the factory after every
// execution. Nodes that no proxy adopted (a compilation that failed half-way, a factory fed by
// hand) are deleted with the factory. A tree taller than CDepthBudget::kLevels is refused, so
// that interpreting and deleting it stay within the stack. One thread at a time; no lock.
#pragma once

#include "exp_eval/CExpressionNode.h"
#include "exp_eval/CMultiVariant.h"
#include "exp_eval/CParseStack.h"
#include "exp_eval/CToken.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qelm {

class CExpEval;
class CSyntaxTreeProxy;

class CNodeBaseFactory {
 public:
  /// Builds the node of an operator token and pushes it; may return no node.
  using OperatorCreator = CNodeBase* (*)(CNodeBaseFactory* factory, const COperator& op);
  /// Builds the leaf of an operand token and pushes it.
  using OperandCreator = CNodeBase* (*)(CNodeBaseFactory* factory, const CVariant& value);

  /// An empty stack and the creators of every operator code and operand type; `evaluator` (not
  /// owned) is handed to every node built.
  explicit CNodeBaseFactory(CExpEval* evaluator);
  /// Drops the stack; when no proxy adopted its nodes, deletes them first.
  virtual ~CNodeBaseFactory();
  CNodeBaseFactory(const CNodeBaseFactory&) = delete;
  CNodeBaseFactory& operator=(const CNodeBaseFactory&) = delete;

  /// Builds the node of one token on `factory`'s stack and returns it (none for operator code
  /// 0). Throws "Cannot evaluate operator type '%1'." / "No conversion for this type." for ":",
  /// ",", "(" and ")"; "Cannot build syntax tree." / "Expression nests more than %1 levels
  /// deep." when the node would make a tree taller than the depth budget (the stack is then
  /// unchanged). A stack that runs short is no failure: the missing children stay empty.
  static CNodeBase* create(CNodeBaseFactory* factory, const CToken& token);

  /// Puts `node` on top of the stack (a node pushed from outside counts as a leaf for the
  /// depth limit).
  void push(CNodeBase* node);
  /// Takes the top node off the stack and returns it, now the caller's; none when empty.
  CNodeBase* pop();
  /// The top node, left on the stack; none when empty.
  CNodeBase* top() const;
  /// Takes the nodes off the stack down to the first whose value has `nameSubType` and wraps
  /// each in a list item, the top one first, ended by a terminator item. Returns the chain's
  /// first and last item; the caller owns the chain.
  std::pair<CListItemExprNode*, CListItemExprNode*> createArgumentList(CVariantSubType nameSubType);
  /// Clears `results`, then appends a copy of every stacked node's value, the top one first.
  void collectResults(CMultiVariant& results) const;
  CExpEval* evaluator() const { return _evaluator; }
  /// Empties the stack (deleting the nodes when no proxy adopted them).
  void clear();
  /// The stack, bottom to top.
  const CParseStack& stack() const { return _stack; }

  /// Not installed in the tables: wraps the top node in a list item carrying `op`'s code.
  static CNodeBase* _createListItem(CNodeBaseFactory* factory, const COperator& op);
  /// Not installed in the tables: a conditional's pair of the two top nodes with `op`'s code.
  static CNodeBase* _createConditionalArgs(CNodeBaseFactory* factory, const COperator& op);

 private:
  friend class CSyntaxTreeProxy;  // marks the stack's nodes adopted

  static constexpr size_t kOperatorCreators = COperator::kLastCode + 1;
  static constexpr size_t kOperandCreators = CVariantType::kUInteger + 1;

  static CNodeBase* _createNothing(CNodeBaseFactory* factory, const COperator& op);
  static CNodeBase* _createCall(CNodeBaseFactory* factory, const COperator& op);
  static CNodeBase* _createConditional(CNodeBaseFactory* factory, const COperator& op);
  // A node of one operand (the top node on its left).
  template <class Node>
  static CNodeBase* _createUnary(CNodeBaseFactory* factory, const COperator& op);
  // A node of two operands: the top node on its right, the one beneath on its left.
  template <class Node>
  static CNodeBase* _createBinary(CNodeBaseFactory* factory, const COperator& op);
  template <class Leaf>
  static CNodeBase* _createLeaf(CNodeBaseFactory* factory, const CVariant& value);

  // The height of the node `depth` places below the top (0: the top): the inner nodes on its
  // longest path down; 0 for a leaf, a node pushed from outside, or none.
  int32_t _heightAt(size_t depth) const;
  // 1 + the greatest height among the `count` top nodes; throws the depth refusal when that
  // exceeds the budget.
  int32_t _heightOver(size_t count) const;
  static void _checkHeight(int32_t height);
  // Pushes a node built here with its height and its operator.
  CNodeBase* _pushBuilt(CNonterminalNode* node, const COperator& op, int32_t height);
  void _deleteUnadopted();

  CExpEval* _evaluator;  // not owned
  CParseStack _stack;    // does not own; see _adopted
  OperatorCreator _operators[kOperatorCreators] = {};
  OperandCreator _operands[kOperandCreators] = {};
  // The height of every stacked node, bottom to top as in _stack (0 for a leaf and for a node
  // pushed from outside): kept beside the stack rather than looked up by node, so that building
  // a node allocates nothing for it.
  std::vector<int32_t> _heights;
  bool _adopted = false;  // a proxy owns the stacked nodes
};

/// A node factory shared by a compiled expression: owned, counted on one thread, no locks.
using CNodeFactoryPtr =
    CGeneralPtr<CNodeBaseFactory, CSTOwnerPolicy, CNoMethodLockPolicy, CNoObjectLockPolicy,
                CConstructorDeepCopyPolicy, CLockProxy, CWordExpEval>;

}  // namespace qelm
