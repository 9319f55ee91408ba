#include "exp_eval/CExpressionNode.h"

#include "exp_eval/CExpEval.h"
#include "exp_eval/CMultiVariant.h"
#include "standard/CThrow.h"

#include <cassert>
#include <string>

namespace qelm {

namespace {

// The refusal of an operator code that a node class does not apply.
[[noreturn]] void invalidOpcode(const CExpressionNode* node, const char* function,
                                const char* headline) {
  throwException(QELM_SITE(function), originOf(node), node, 0, CException::severityError,
                 CMessage(headline), CMessage("Invalid opcode."));
}

}  // namespace

bool CAndExprNode::interpret() {
  _Level level(*this, "CAndExprNode::interpret");
  bool value = false;
  CNodeBase* left = getLeft();
  bool result = left->interpret();
  if (result && left->value().isSet() && left->value().boolean()) {
    CNodeBase* right = getRight();
    result = right->interpret();
    if (result && right->value().isSet()) value = right->value().boolean();
  }
  setValue(CVariant(value));
  return result;
}

bool COrExprNode::interpret() {
  _Level level(*this, "COrExprNode::interpret");
  bool value = false;
  CNodeBase* left = getLeft();
  bool result = left->interpret();
  if (result && left->value().isSet()) {
    if (left->value().boolean()) {
      value = true;
    } else {
      CNodeBase* right = getRight();
      result = right->interpret();
      if (result && right->value().isSet()) value = right->value().boolean();
    }
  }
  setValue(CVariant(value));
  return result;
}

bool CBitwiseExprNode::interpret() {
  _Level level(*this, "CBitwiseExprNode::interpret");
  if (!_interpretChildren()) return false;
  const CVariant& left = getLeft()->value();
  const CVariant& right = getRight()->value();
  switch (getOperator().type()) {
    case COperator::kBitAnd:
      setValue(left & right);
      return true;
    case COperator::kBitXor:
      setValue(left ^ right);
      return true;
    case COperator::kBitOr:
      setValue(left | right);
      return true;
    default:  // a code from a hand-made tree
      invalidOpcode(this, "CBitwiseExprNode::interpret", "Cannot process bitwise sub-expression.");
  }
}

bool CArithmeticExprNode::interpret() {
  _Level level(*this, "CArithmeticExprNode::interpret");
  if (!_interpretChildren()) return false;
  const CVariant& left = getLeft()->value();
  const CVariant& right = getRight()->value();
  switch (getOperator().type()) {
    case COperator::kMultiply:
      setValue(left * right);
      return true;
    case COperator::kDivide:
      setValue(left / right);
      return true;
    case COperator::kAdd:
      setValue(left + right);
      return true;
    case COperator::kSubtract:
      setValue(left - right);
      return true;
    default:  // a code from a hand-made tree
      invalidOpcode(this, "CArithmeticExprNode::interpret",
                    "Cannot process arithemetic sub-expression.");
  }
}

bool CRelationalExprNode::interpret() {
  _Level level(*this, "CRelationalExprNode::interpret");
  if (!_interpretChildren()) return false;
  const CVariant& left = getLeft()->value();
  const CVariant& right = getRight()->value();
  bool outcome = false;
  switch (getOperator().type()) {
    case COperator::kLess:
      outcome = left < right;
      break;
    case COperator::kLessEqual:
      outcome = left <= right;
      break;
    case COperator::kGreater:
      outcome = left > right;
      break;
    case COperator::kGreaterEqual:
      outcome = left >= right;
      break;
    case COperator::kEqual:
      outcome = left == right;
      break;
    case COperator::kNotEqual:
      outcome = left != right;
      break;
    default:  // a code from a hand-made tree
      invalidOpcode(this, "CRelationalExprNode::interpret",
                    "Cannot process relational sub-expression.");
  }
  setValue(CVariant(outcome));
  return true;
}

bool CUnaryExprNode::interpret() {
  _Level level(*this, "CUnaryExprNode::interpret");
  CNodeBase* left = getLeft();
  if (!left->interpret()) return false;
  CVariant operand = left->value();
  switch (getOperator().type()) {
    case COperator::kNot:
      setValue(!operand);
      return true;
    case COperator::kNegate:
      setValue(-operand);
      return true;
    case COperator::kInvert:
      setValue(~operand);
      return true;
    default:  // a code from a hand-made tree
      invalidOpcode(this, "CUnaryExprNode::interpret", "Cannot process unary sub-expression.");
  }
}

bool CAssignExprNode::interpret() {
  _Level level(*this, "CAssignExprNode::interpret");
  if (!_interpretChildren()) return false;
  setValue(getRight()->value());
  return true;
}

bool CConditionalExprNode::interpret() {
  _Level level(*this, "CConditionalExprNode::interpret");
  CNodeBase* condition = getLeft();
  const bool result = condition->interpret();
  if (!result) return false;
  // The factory always puts the pair on the right; only a hand-made tree can hold a leaf there.
  const auto* pair = dynamic_cast<const CNonterminalNode*>(getRight());
  if (pair == nullptr) _missing(false);
  if (condition->value().boolean()) {
    CNodeBase* chosen = pair->getLeft();
    const bool chosenResult = chosen->interpret();
    if (chosenResult) setValue(chosen->value());
    return chosenResult;
  }
  // The second alternative's result is not passed on: the condition's stands.
  CNodeBase* chosen = pair->getRight();
  if (chosen->interpret()) setValue(chosen->value());
  return result;
}

CFuncExprNode::CFuncExprNode(CNodeBase* left, CNodeBase* right, CExpEval* evaluator)
    : CExpressionNode(left, right, evaluator) {
  setValue(CVariant(static_cast<int>(CVariantType::kBoolean)));
}

bool CFuncExprNode::interpret() {
  _Level level(*this, "CFuncExprNode::interpret");
  CNodeBase* name = getLeft();
  if (!name->interpret()) return false;
  CNodeBase* chain = getRight();
  if (!chain->interpret()) return false;

  // The chain runs from the last argument to the first, so the first ends at the back.
  CMultiVariant arguments;
  for (const CNodeBase* node = chain;;) {
    const auto* item = dynamic_cast<const CListItemExprNode*>(node);
    if (item == nullptr || item->isTerminator()) break;
    arguments.push_back(item->value());
    node = item->getRight();
  }

  const std::string function = name->value().string();
  assert(evaluator() != nullptr && "the factory gives every node its evaluator");
  CMultiVariant results;
  evaluator()->callback(results, function, arguments);
  if (results.empty()) {
    QELM_THROW("CFuncExprNode::interpret", CMessage("Failed to execute function '%1'.") << function,
               CMessage("Function did not return a result."));
  }
  setValue(results.back());
  return true;
}

bool CListItemExprNode::interpret() {
  _Level level(*this, "CListItemExprNode::interpret");
  if (_terminator) return true;
  // The rest of the chain holds the earlier arguments: they are interpreted first.
  getRight()->interpret();
  CNodeBase* argument = getLeft();
  if (!argument->interpret()) return false;
  setValue(argument->value());
  return true;
}

}  // namespace qelm
