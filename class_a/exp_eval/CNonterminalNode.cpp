/*
 * Gives inner nodes ownership of their children, child access that throws a parser failure when an
 * operand is missing, and the shared two-operand interpretation that holds one depth level between
 * two trace points.
 */
#include "exp_eval/CNonterminalNode.h"

#include "standard/CThrow.h"

namespace qelm {

CNonterminalNode::~CNonterminalNode() {
  delete _left;
  delete _right;
}

CNodeBase* CNonterminalNode::getLeft() const {
  if (_left == nullptr) _missing(true);
  return _left;
}

CNodeBase* CNonterminalNode::getRight() const {
  if (_right == nullptr) _missing(false);
  return _right;
}

void CNonterminalNode::_missing(bool left) const {
  QELM_THROW(left ? "CNonterminalNode::getLeft" : "CNonterminalNode::getRight",
             CMessage(left ? "Left operand not defined." : "Right operand not defined."),
             CMessage("Parser failed to know why expression is invalid."));
}

bool CExpressionNode::_interpretBinary(const char* function,
                                       void (*apply)(CNonterminalNode* node)) {
  // The level lives for the whole interpretation, so the budget covers the children's recursion.
  // It is given back, with the "After interpret" trace, even when a child throws.
  const _Level level(*this, function);
  if (!getLeft()->interpret() || !getRight()->interpret()) return false;
  apply(this);
  return true;
}

CExpressionNode::_Level::_Level(const CExpressionNode& node, const char* function)
    : _node(node), _budget(function) {
  _node.trace("Before interpret");
}

CExpressionNode::_Level::~_Level() { _node.trace("After interpret"); }

}  // namespace qelm
