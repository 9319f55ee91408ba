#include "exp_eval/CExpressionNode.h"

#include "exp_eval/CExpEval.h"
#include "exp_eval/CMultiVariant.h"
#include "standard/CThrow.h"

#include <cassert>
#include <string>

namespace qelm {

namespace {

// Interpretation recurses once per tree level, so every interpret keeps its own frame small:
// what needs large temporaries (variant results, failure messages) happens in the functions
// below, which are off the stack while the children are interpreted. They are kept out of line
// on purpose, since an inlined one would widen every level's frame again.

// The refusal of an operator code that a node class does not apply.
[[noreturn, gnu::noinline]] void invalidOpcode(const CNonterminalNode* node, const char* function,
                                               const char* headline) {
  throwException(QELM_SITE(function), originOf(node), node, 0, CException::severityError,
                 CMessage(headline), CMessage("Invalid opcode."));
}

// The value of a node's set value read as boolean; false for a value that is not set.
[[gnu::noinline]] bool setAndTrue(const CNodeBase* node) {
  return node->value().isSet() && node->value().boolean();
}

[[gnu::noinline]] void setBoolean(CNodeBase* node, bool value) { node->setValue(CVariant(value)); }

[[gnu::noinline]] void applyBitwise(CNonterminalNode* node) {
  const CVariant& left = node->getLeft()->value();
  const CVariant& right = node->getRight()->value();
  switch (node->getOperator().type()) {
    case COperator::kBitAnd:
      return node->setValue(left & right);
    case COperator::kBitXor:
      return node->setValue(left ^ right);
    case COperator::kBitOr:
      return node->setValue(left | right);
    default:  // a code from a hand-made tree
      invalidOpcode(node, "CBitwiseExprNode::interpret", "Cannot process bitwise sub-expression.");
  }
}

[[gnu::noinline]] void applyArithmetic(CNonterminalNode* node) {
  const CVariant& left = node->getLeft()->value();
  const CVariant& right = node->getRight()->value();
  switch (node->getOperator().type()) {
    case COperator::kMultiply:
      return node->setValue(left * right);
    case COperator::kDivide:
      return node->setValue(left / right);
    case COperator::kAdd:
      return node->setValue(left + right);
    case COperator::kSubtract:
      return node->setValue(left - right);
    default:  // a code from a hand-made tree
      invalidOpcode(node, "CArithmeticExprNode::interpret",
                    "Cannot process arithemetic sub-expression.");
  }
}

[[gnu::noinline]] void applyRelational(CNonterminalNode* node) {
  const CVariant& left = node->getLeft()->value();
  const CVariant& right = node->getRight()->value();
  switch (node->getOperator().type()) {
    case COperator::kLess:
      return setBoolean(node, left < right);
    case COperator::kLessEqual:
      return setBoolean(node, left <= right);
    case COperator::kGreater:
      return setBoolean(node, left > right);
    case COperator::kGreaterEqual:
      return setBoolean(node, left >= right);
    case COperator::kEqual:
      return setBoolean(node, left == right);
    case COperator::kNotEqual:
      return setBoolean(node, left != right);
    default:  // a code from a hand-made tree
      invalidOpcode(node, "CRelationalExprNode::interpret",
                    "Cannot process relational sub-expression.");
  }
}

[[gnu::noinline]] void applyUnary(CUnaryExprNode* node) {
  CVariant operand = node->getLeft()->value();
  switch (node->getOperator().type()) {
    case COperator::kNot:
      return node->setValue(!operand);
    case COperator::kNegate:
      return node->setValue(-operand);
    case COperator::kInvert:
      return node->setValue(~operand);
    default:  // a code from a hand-made tree
      invalidOpcode(node, "CUnaryExprNode::interpret", "Cannot process unary sub-expression.");
  }
}

// "=": the language has no variables, so the value is the right side's, as it is.
void takeRight(CNonterminalNode* node) { node->setValue(node->getRight()->value()); }

[[noreturn, gnu::noinline]] void noResult(CFuncExprNode* node, const std::string& function) {
  throwException(QELM_SITE("CFuncExprNode::interpret"), originOf(node), node, 0,
                 CException::severityError,
                 CMessage("Failed to execute function '%1'.") << function,
                 CMessage("Function did not return a result."));
}

}  // namespace

bool CAndExprNode::interpret() {
  _Level level(*this, "CAndExprNode::interpret");
  bool value = false;
  CNodeBase* left = getLeft();
  bool result = left->interpret();
  if (result && setAndTrue(left)) {
    CNodeBase* right = getRight();
    result = right->interpret();
    value = result && setAndTrue(right);
  }
  setBoolean(this, value);
  return result;
}

bool COrExprNode::interpret() {
  _Level level(*this, "COrExprNode::interpret");
  bool value = false;
  CNodeBase* left = getLeft();
  bool result = left->interpret();
  if (result && left->value().isSet()) {
    value = setAndTrue(left);
    if (!value) {
      CNodeBase* right = getRight();
      result = right->interpret();
      value = result && setAndTrue(right);
    }
  }
  setBoolean(this, value);
  return result;
}

bool CBitwiseExprNode::interpret() {
  return _interpretBinary("CBitwiseExprNode::interpret", &applyBitwise);
}

bool CArithmeticExprNode::interpret() {
  return _interpretBinary("CArithmeticExprNode::interpret", &applyArithmetic);
}

bool CRelationalExprNode::interpret() {
  return _interpretBinary("CRelationalExprNode::interpret", &applyRelational);
}

bool CUnaryExprNode::interpret() {
  _Level level(*this, "CUnaryExprNode::interpret");
  if (!getLeft()->interpret()) return false;
  applyUnary(this);
  return true;
}

bool CAssignExprNode::interpret() {
  return _interpretBinary("CAssignExprNode::interpret", &takeRight);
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
  if (results.empty()) noResult(this, function);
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
