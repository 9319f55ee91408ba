// The operator, call and argument nodes of a syntax tree. Two-operand nodes have the earlier
// operand on the left; a unary node has only a left child; a conditional has the condition on the
// left and a CConditionalArgsNode pair of alternatives on the right; a call has the function-name
// leaf on the left and its argument chain on the right: CListItemExprNode items, each with an
// argument on the left and the next item on the right, from the last argument of the text to the
// first, ended by a terminator item without children.
#pragma once

#include "exp_eval/CNonterminalNode.h"

namespace qelm {

/// "&&": the right child is interpreted only when the left one succeeds with a set value that
/// reads as true; the value is a boolean, false whenever an operand's value is not set.
class CAndExprNode : public CExpressionNode {
 public:
  CAndExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// "||": the right child is interpreted only when the left one succeeds with a set value that
/// reads as false; a left value that is not set gives false.
class COrExprNode : public CExpressionNode {
 public:
  COrExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// "&", "^", "|" over the two values. Another operator code throws "Cannot process bitwise
/// sub-expression." / "Invalid opcode.".
class CBitwiseExprNode : public CExpressionNode {
 public:
  CBitwiseExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// "*", "/", "+", "-" over the two values. Another operator code throws "Cannot process
/// arithemetic sub-expression." / "Invalid opcode.".
class CArithmeticExprNode : public CExpressionNode {
 public:
  CArithmeticExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// "<", "<=", ">", ">=", "==", "!=": a boolean value whatever the operands' types. Another
/// operator code throws "Cannot process relational sub-expression." / "Invalid opcode.".
class CRelationalExprNode : public CExpressionNode {
 public:
  CRelationalExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// "!", unary "-", "~" over the left child's value. Another operator code throws "Cannot process
/// unary sub-expression." / "Invalid opcode.".
class CUnaryExprNode : public CExpressionNode {
 public:
  CUnaryExprNode(CNodeBase* left, CExpEval* evaluator) : CExpressionNode(left, evaluator) {}
  bool interpret() override;
};

/// "=": interprets the left child, then the right one, and succeeds when both do; its value is
/// then the right child's value, unconverted. Nothing is stored anywhere: the language has no
/// variables, so the left side is only evaluated.
class CAssignExprNode : public CExpressionNode {
 public:
  CAssignExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// "?": interprets the condition, then only the alternative it chooses, and takes that
/// alternative's value.
class CConditionalExprNode : public CExpressionNode {
 public:
  CConditionalExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override;
};

/// The pair of alternatives of a conditional (first on the left). Interpreting the pair succeeds
/// and touches nothing: the conditional interprets the alternative it chooses.
class CConditionalArgsNode : public CExpressionNode {
 public:
  CConditionalArgsNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
      : CExpressionNode(left, right, evaluator) {}
  bool interpret() override { return true; }
};

/// A function call: interprets the argument chain (first argument first), hands the evaluator's
/// `callback` the arguments with the first one at the back of the list, and takes the last value
/// the function appended. A function that appends none throws "Failed to execute function '%1'."
/// / "Function did not return a result.". Before the first interpretation the value is an empty
/// boolean.
class CFuncExprNode : public CExpressionNode {
 public:
  CFuncExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator);
  bool interpret() override;
};

/// One argument of a call, or (with the terminator flag) the end of the chain. An item interprets
/// the rest of the chain first and its argument after it, and takes the argument's value.
class CListItemExprNode : public CExpressionNode {
 public:
  CListItemExprNode(CNodeBase* left, CExpEval* evaluator) : CExpressionNode(left, evaluator) {}
  bool interpret() override;
  void setTerminator(bool terminator) { _terminator = terminator; }
  bool isTerminator() const { return _terminator; }

 private:
  bool _terminator = false;
};

}  // namespace qelm
