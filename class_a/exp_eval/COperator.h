// An operator of the expression language as its code, 0 (none) to 26. The code is also the
// operator's precedence: a lower code binds tighter, and the parser lets an operator pop only
// operators of a strictly lower code, so equal codes group from the right. A plain value.
#pragma once

#include <cstdint>
#include <string>

class COperator {
 public:
  enum Code : int32_t {
    kNone = 0,
    kCall = 1,       // "$": function call, the operand after it names the function
    kExtension = 2,  // only through the evaluator's extension hook
    kColon = 3,      // separates the alternatives of "?"
    kNot = 4,
    kNegate = 5,  // "-" in unary position
    kInvert = 6,  // "~"
    kMultiply = 7,
    kDivide = 8,
    kAdd = 9,
    kSubtract = 10,
    kLess = 11,
    kLessEqual = 12,
    kGreater = 13,
    kGreaterEqual = 14,
    kEqual = 15,
    kNotEqual = 16,
    kBitAnd = 17,
    kBitXor = 18,
    kBitOr = 19,
    kAnd = 20,
    kOr = 21,
    kConditional = 22,
    kAssign = 23,
    kComma = 24,
    kOpen = 25,
    kClose = 26,
  };
  static constexpr int32_t kLastCode = kClose;

  /// Code 0.
  COperator() = default;
  /// Throw "Cannot set variant operator type '%1'." / "Illegal value." (%1: the code as an
  /// unsigned number) unless 0 <= code <= 26.
  explicit COperator(int32_t code);
  explicit COperator(uint8_t code);
  /// As the constructor; a refused code is stored all the same.
  COperator& operator=(uint8_t code);
  /// The code whose text is exactly `text` ("-" gives the subtraction, 10; "$$" and the unary
  /// minus have no text form here). Any other text throws "Cannot assign operator from text
  /// '%1'." / "Illegal value.".
  explicit COperator(const std::string& text);
  COperator& operator=(const std::string& text);

  int32_t type() const { return _code; }
  /// "$", "$$", ":", "!", "-", "~", "*", "/", "+", "-", "<", "<=", ">", ">=", "==", "!=", "&",
  /// "^", "|", "&&", "||", "?", "=", ",", "(", ")" for codes 1 to 26; "unknown" for any other.
  std::string text() const;

  bool operator<(const COperator& other) const { return _code < other._code; }
  bool operator<=(const COperator& other) const { return _code <= other._code; }
  bool operator>(const COperator& other) const { return _code > other._code; }
  bool operator>=(const COperator& other) const { return _code >= other._code; }

  /// True for the operators of two operands: ":" and codes 7 to 24.
  bool isBinary() const;

  /// Throws as the constructor from a code unless the stored code is 0 to 26.
  void _checkValidity() const;

 private:
  int32_t _code = kNone;
};
