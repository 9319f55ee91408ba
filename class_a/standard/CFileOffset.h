// A signed 64-bit position in a file, with the 32-bit pieces a relative seek needs. Arithmetic
// wraps modulo 2^64. Text form: signed decimal; reading text never fails (see set).
#pragma once

#include <cstdint>
#include <string>

#include "standard/CObject.h"

namespace qelm {

class CFileOffset : public CObject {
 public:
  CFileOffset() = default;
  CFileOffset(const CFileOffset& other) = default;
  CFileOffset(int64_t value) : _value(value) {}  // NOLINT: an offset converts from a count
  /// Parses the text as set does.
  explicit CFileOffset(std::string text);
  ~CFileOffset() override;

  CFileOffset& operator=(const CFileOffset& other);
  CFileOffset& operator=(int64_t value);
  CFileOffset& operator=(std::string text);

  using CObject::set;
  /// Reads the text up to its first NUL byte like a decimal atoi: leading white space, an optional
  /// sign, then digits up to the first non-digit; no digits give 0, trailing text is ignored, and
  /// a number beyond 64 bits gives the nearest 64-bit limit.
  void set(const std::string& text) override;
  /// Signed decimal, no padding.
  std::string string() const override;

  CFileOffset& operator+=(const CFileOffset& other);
  /// The int is sign-extended.
  CFileOffset& operator+=(int32_t delta);
  CFileOffset& operator-=(const CFileOffset& other);
  CFileOffset& operator-=(int32_t delta);
  CFileOffset operator+(const CFileOffset& other) const;
  CFileOffset operator-(const CFileOffset& other) const;
  CFileOffset& operator++();
  CFileOffset& operator--();
  CFileOffset operator++(int);
  CFileOffset operator--(int);

  bool operator==(const CFileOffset& other) const { return _value == other._value; }
  bool operator!=(const CFileOffset& other) const { return _value != other._value; }
  /// The int is sign-extended: -1 equals the offset -1, not 4294967295.
  bool operator==(int32_t other) const { return _value == other; }
  bool operator!=(int32_t other) const { return _value != other; }
  bool operator<(const CFileOffset& other) const { return _value < other._value; }
  bool operator<=(const CFileOffset& other) const { return _value <= other._value; }
  bool operator>(const CFileOffset& other) const { return _value > other._value; }
  bool operator>=(const CFileOffset& other) const { return _value >= other._value; }

  /// The offset in bytes.
  int64_t value() const { return _value; }
  /// The value shifted right by 32 bits, keeping the sign.
  int32_t highPart() const;
  /// The low 32 bits.
  int32_t lowPart() const;
  /// The value modulo 2^31 with the value's sign (truncating division): the distance of a
  /// relative seek by at most 2^31 - 1 bytes.
  int32_t low31() const;

 private:
  static int64_t wrap(uint64_t value) { return static_cast<int64_t>(value); }
  static uint64_t bits(int64_t value) { return static_cast<uint64_t>(value); }

  int64_t _value = 0;
};

}  // namespace qelm
