// One element of an expression's postfix token list: an operator or an operand value. The
// token list keeps the NEWEST token at the front, so it is read from the back to the front in
// postfix order. Plain values; no lock.
#pragma once

#include "exp_eval/COperator.h"
#include "standard/CVariant.h"

#include <cstdint>
#include <list>
#include <string>

class CToken {
 public:
  enum Kind : int32_t { kNone = 0, kOperator = 1, kOperand = 2 };

  /// Kind none: empty value, operator code 0.
  CToken() = default;
  /// An operand token holding a copy of `value`.
  explicit CToken(const qelm::CVariant& value) : _kind(kOperand), _value(value) {}
  /// An operator token; its value stays empty.
  explicit CToken(const COperator& op) : _kind(kOperator), _operator(op) {}
  CToken(const CToken& other) = default;
  CToken& operator=(const CToken& other) = default;
  virtual ~CToken();

  bool isOperator() const { return _kind == kOperator; }
  const COperator& getOperator() const { return _operator; }
  const qelm::CVariant& getValue() const { return _value; }

  /// The operator's text for an operator token, else the value as text. Throws the value's
  /// conversion failures.
  std::string toString() const;

  /// Unequal when exactly one is an operator token; operator tokens compare codes, the others
  /// their values by variant equality with this token's value on the left (which throws the
  /// variant's conversion failures).
  bool operator==(const CToken& other) const;
  bool operator!=(const CToken& other) const { return !(*this == other); }

 private:
  int32_t _kind = kNone;
  qelm::CVariant _value;
  COperator _operator;
};

/// A parsed expression: the postfix sequence with its last token at the front.
using CTokenList = std::list<CToken>;
