/*
 * Renders and compares tokens. Operator tokens use their code and text, operand tokens their
 * variant value.
 */
#include "exp_eval/CToken.h"

CToken::~CToken() = default;

std::string CToken::toString() const {
  if (isOperator()) return _operator.text();
  return _value.string();
}

bool CToken::operator==(const CToken& other) const {
  if (isOperator() != other.isOperator()) return false;
  if (isOperator()) return _operator.type() == other._operator.type();
  return _value == other._value;
}
