/*
 * Maps operator codes to and from their texts and checks that a code lies in 0 to 26. text()
 * indexes kTexts by code, while parsing searches kByText for an exact match.
 */
#include "exp_eval/COperator.h"

#include "standard/CThrow.h"

namespace {

// Texts by code; codes 0 and 5 have their own entries ("unknown" and the unary "-").
const char* const kTexts[COperator::kLastCode + 1] = {
    "unknown", "$",  "$$", ":", "!", "-", "~",  "*",  "/", "+", "-", "<", "<=", ">",
    ">=",      "==", "!=", "&", "^", "|", "&&", "||", "?", "=", ",", "(", ")",
};

// The texts that name an operator, each once: code 10 for "-", none for "$$".
const struct {
  const char* text;
  COperator::Code code;
} kByText[] = {
    {"?", COperator::kConditional},   {":", COperator::kColon},      {",", COperator::kComma},
    {"$", COperator::kCall},          {"<=", COperator::kLessEqual}, {"<", COperator::kLess},
    {">=", COperator::kGreaterEqual}, {">", COperator::kGreater},    {"+", COperator::kAdd},
    {"-", COperator::kSubtract},      {"*", COperator::kMultiply},   {"/", COperator::kDivide},
    {"(", COperator::kOpen},          {")", COperator::kClose},      {"&&", COperator::kAnd},
    {"&", COperator::kBitAnd},        {"||", COperator::kOr},        {"|", COperator::kBitOr},
    {"!=", COperator::kNotEqual},     {"!", COperator::kNot},        {"==", COperator::kEqual},
    {"=", COperator::kAssign},        {"^", COperator::kBitXor},     {"~", COperator::kInvert},
};

}  // namespace

COperator::COperator(int32_t code) : _code(code) { _checkValidity(); }

COperator::COperator(uint8_t code) : _code(code) { _checkValidity(); }

COperator& COperator::operator=(uint8_t code) {
  _code = code;
  _checkValidity();
  return *this;
}

COperator::COperator(const std::string& text) { *this = text; }

COperator& COperator::operator=(const std::string& text) {
  // The comparison is exact, so "<" never matches "<=", and padded text such as " +" finds no
  // entry and throws.
  for (const auto& entry : kByText) {
    if (text == entry.text) {
      _code = entry.code;
      return *this;
    }
  }
  QELM_THROW(
      "COperator::operator=", qelm::CMessage("Cannot assign operator from text '%1'.") << text,
      qelm::CMessage("Illegal value."));
}

std::string COperator::text() const {
  // Code 0 and anything outside 1..26 read as "unknown". The check also keeps a refused code,
  // stored by operator=, from indexing past the table.
  if (_code < kCall || _code > kLastCode) return kTexts[kNone];
  return kTexts[_code];
}

bool COperator::isBinary() const {
  // For example, ":" (3) and "?" (22) count as binary, while "!" (4), "~" (6) and "(" (25) do not.
  return _code == kColon || (_code >= kMultiply && _code <= kComma);
}

void COperator::_checkValidity() const {
  // A failing code is reported cast to uint32_t, so -1 appears as 4294967295.
  if (_code >= kNone && _code <= kLastCode) return;
  QELM_THROW("COperator::_checkValidity",
             qelm::CMessage("Cannot set variant operator type '%1'.")
                 << static_cast<uint32_t>(_code),
             qelm::CMessage("Illegal value."));
}
