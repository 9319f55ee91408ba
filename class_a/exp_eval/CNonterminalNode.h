// An inner node of a syntax tree: up to two children, which it owns and deletes (left, then
// right), and an operator code. CExpressionNode is the base of the operator, call and argument
// nodes; its `_Level` is what every one of them holds while it interprets.
#pragma once

#include "exp_eval/CDepthBudget.h"
#include "exp_eval/CNodeBase.h"
#include "exp_eval/COperator.h"

#include <string>

namespace qelm {

class CNonterminalNode : public CNodeBase {
 public:
  /// No children, no evaluator, operator code 0.
  CNonterminalNode() = default;
  /// Takes ownership of both children (either may be null).
  CNonterminalNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CNodeBase(evaluator), _left(left), _right(right) {}
  /// Takes ownership of `left`; no right child.
  CNonterminalNode(CNodeBase* left, CExpEval* evaluator) : CNodeBase(evaluator), _left(left) {}
  /// Deletes the left child, then the right child.
  ~CNonterminalNode() override;

  /// The left child. Throws "Left operand not defined." / "Parser failed to know why expression
  /// is invalid." when there is none.
  CNodeBase* getLeft() const;
  /// The right child. Throws "Right operand not defined." / "Parser failed to know why
  /// expression is invalid." when there is none.
  CNodeBase* getRight() const;
  /// Replace a child pointer; the node owns the new child and no longer the old one.
  void setLeft(CNodeBase* left) { _left = left; }
  void setRight(CNodeBase* right) { _right = right; }
  const COperator& getOperator() const { return _operator; }
  void setOperator(const COperator& op) { _operator = op; }
  /// A tracing hook that writes nothing. A C text, so that the call made twice at every tree
  /// level of every evaluation builds no string on the heap.
  void trace(const char* text) const {}

 protected:
  /// Throws the failure of `getLeft` (`left` true) or of `getRight`.
  [[noreturn]] void _missing(bool left) const;

 private:
  CNodeBase* _left = nullptr;   // owned
  CNodeBase* _right = nullptr;  // owned
  COperator _operator;
};

class CExpressionNode : public CNonterminalNode {
 public:
  using CNonterminalNode::CNonterminalNode;

 protected:
  /// The interpretation of a two-operand node: holds a level (`function` names the node's
  /// interpret) while it interprets the left child and, when that succeeded, the right one;
  /// when both succeeded, `apply` sets this node's value from theirs. Returns whether both
  /// succeeded. A missing child throws as `getLeft` or `getRight`, the left one first.
  bool _interpretBinary(const char* function, void (*apply)(CNonterminalNode* node));

  // Held by an interpretation for as long as it runs: one level of the thread's depth budget
  // (throwing "Cannot execute expression." / "Expression nests more than %1 levels deep." when
  // none is left) between the node's two trace points.
  class _Level {
   public:
    _Level(const CExpressionNode& node, const char* function);
    ~_Level();
    _Level(const _Level&) = delete;
    _Level& operator=(const _Level&) = delete;

   private:
    const CExpressionNode& _node;
    CDepthBudget _budget;
  };
};

}  // namespace qelm
