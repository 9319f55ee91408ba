/*
 * Implements CFileOffset. Text goes through readOffset, which saturates at the 64-bit limits, and
 * each sum or difference is computed on uint64_t and cast back, so overflow wraps rather than
 * being undefined. The three 32-bit accessors derive the pieces of a seek from the same signed
 * value.
 */
#include "standard/CFileOffset.h"

#include "standard/qelm_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace qelm {
namespace {

// _atoi64 stands in here: a decimal reader that never fails and saturates on overflow. The text
// ends at its first zero byte, as the C string it was.
int64_t readOffset(const char* text) {
  bool negative = false;
  // The reader returns the digits' magnitude as unsigned and reports a leading minus through
  // `negative`.
  const unsigned long long magnitude = read_leading_decimal(text, text + std::strlen(text), negative);
  if (negative) {
    // Exactly 2^63 is the magnitude of int64 min, e.g. "-9223372036854775808", and it cannot be
    // negated as int64, so it and anything larger give min.
    return magnitude >= (1ULL << 63) ? std::numeric_limits<int64_t>::min()
                                     : -static_cast<int64_t>(magnitude);
  }
  // "9223372036854775808" exceeds max by one and is clamped to max.
  return static_cast<int64_t>(
      std::min<unsigned long long>(magnitude, std::numeric_limits<int64_t>::max()));
}

}  // namespace

CFileOffset::CFileOffset(std::string text) { set(text); }

CFileOffset::~CFileOffset() = default;

// Through a temporary, so that assigning an offset to itself leaves it unchanged.
CFileOffset& CFileOffset::operator=(const CFileOffset& other) {
  CFileOffset copy(other._value);
  std::swap(_value, copy._value);
  return *this;
}

CFileOffset& CFileOffset::operator=(int64_t value) {
  _value = value;
  return *this;
}

CFileOffset& CFileOffset::operator=(std::string text) {
  set(text);
  return *this;
}

// c_str makes the text end at its first NUL, so "12\0" "3" reads as 12.
void CFileOffset::set(const std::string& text) { _value = readOffset(text.c_str()); }

std::string CFileOffset::string() const { return std::to_string(_value); }

CFileOffset& CFileOffset::operator+=(const CFileOffset& other) {
  // Unsigned addition wraps: max + 1 gives min.
  _value = wrap(bits(_value) + bits(other._value));
  return *this;
}

// The int32 is widened to int64 before the sum, so -10 subtracts ten.
CFileOffset& CFileOffset::operator+=(int32_t delta) { return *this += CFileOffset(delta); }

CFileOffset& CFileOffset::operator-=(const CFileOffset& other) {
  _value = wrap(bits(_value) - bits(other._value));
  return *this;
}

CFileOffset& CFileOffset::operator-=(int32_t delta) { return *this -= CFileOffset(delta); }

CFileOffset CFileOffset::operator+(const CFileOffset& other) const {
  CFileOffset sum(*this);
  sum += other;
  return sum;
}

CFileOffset CFileOffset::operator-(const CFileOffset& other) const {
  CFileOffset difference(*this);
  difference -= other;
  return difference;
}

CFileOffset& CFileOffset::operator++() { return *this += 1; }
CFileOffset& CFileOffset::operator--() { return *this -= 1; }

CFileOffset CFileOffset::operator++(int) {
  CFileOffset before(*this);
  ++*this;
  return before;
}

CFileOffset CFileOffset::operator--(int) {
  CFileOffset before(*this);
  --*this;
  return before;
}

// The right shift keeps the sign: -1 gives -1 and 2^40 gives 256.
int32_t CFileOffset::highPart() const { return static_cast<int32_t>(_value >> 32); }

// Keeps the low 32 bits through uint32_t: 2^31 gives int32 min.
int32_t CFileOffset::lowPart() const { return static_cast<int32_t>(static_cast<uint32_t>(bits(_value))); }

// % truncates toward zero: -(2^31 + 3) gives -3, and 2^31 + 1 gives 1.
int32_t CFileOffset::low31() const { return static_cast<int32_t>(_value % (int64_t{1} << 31)); }

}  // namespace qelm
