// Text to numbers of a named width and back, with exact range checks. The static parsers read the
// whole text or throw; an instance parses one text once and keeps magnitude and sign for a caller
// that must choose between a signed and an unsigned result. The "long" and "int" parsers check
// 32-bit ranges whatever the platform's `long`. Every failure is a CNumberConversionException.
// Texts are read and written by the C locale's rules ('.' as decimal point) whatever locale the
// process has set, and the process's locale is left alone.
#pragma once

#include <cstdint>
#include <string>

namespace qelm {

class CNumberConversion {
 public:
  /// Parses `text` (leading spaces skipped) in `radix` (0: a "0x" or "0" prefix picks 16 or 8;
  /// 2 to 36). A leading '-' or '+' makes the number signed and is read in the signed 64-bit
  /// range; otherwise the unsigned 64-bit range applies. Never throws; see isValid().
  explicit CNumberConversion(const std::string& text, int radix = 10);
  virtual ~CNumberConversion();

  /// Whether the whole text was a number within its range.
  bool isValid() const { return _valid; }
  /// The absolute value. Throws "Cannot deserialize number from text." /
  /// "Value '%1' is not a valid number." on an invalid instance; so do the two below.
  uint64_t value() const;
  /// Whether the text began with a sign.
  bool isSigned() const;
  /// Whether the text began with '-'.
  bool isNegative() const;

  // Parsers. Each accepts the whole text or throws: "Cannot deserialize number '%1' from text."
  // when the text is not wholly a number of 64 bits (leading white space and an empty text are
  // accepted, trailing characters are not; the error code is the reader's own: ERANGE, EINVAL for
  // a bad radix, else 0), "Cannot deserialize number from text." / "Invalid format '%1' appears
  // signed." for a '-' given to an unsigned parser, and "Cannot deserialize number from text." /
  // "Value '%1' overflows N bits." when the number does not fit the named width.
  static uint64_t toUInt64(const std::string& text, int radix = 10);
  static int64_t toInt64(const std::string& text, int radix = 10);
  static uint8_t toUInt8(const std::string& text, int radix = 10);
  static int8_t toInt8(const std::string& text, int radix = 10);
  static uint16_t toUInt16(const std::string& text, int radix = 10);
  static int16_t toInt16(const std::string& text, int radix = 10);
  static uint32_t toUInt32(const std::string& text, int radix = 10);
  static int32_t toInt32(const std::string& text, int radix = 10);
  // These four and the two 16-bit ones below say "Value '%1' overflows %2 bits.", %2 the width.
  static uint32_t toULong(const std::string& text, int radix = 10);
  static int32_t toLong(const std::string& text, int radix = 10);
  static uint32_t toUInt(const std::string& text, int radix = 10);
  static int32_t toInt(const std::string& text, int radix = 10);
  static uint16_t toUShort(const std::string& text, int radix = 10);
  static int16_t toShort(const std::string& text, int radix = 10);
  /// Reads as strtod in the C locale ("1.5"; "1,5" is no number in any locale); the empty text,
  /// trailing characters and a range error throw
  /// "Cannot deserialize number '%1' from text.".
  static double toDouble(const std::string& text);
  /// As toDouble, narrowed to float: a double beyond the float range becomes an infinity.
  static float toFloat(const std::string& text);

  /// Whether the text, not empty, is wholly a number: read as signed 64-bit when it holds a '-',
  /// else as unsigned 64-bit. Never throws.
  static bool isValid(const std::string& text, int radix);

  // Plain decimal texts, '-' for negative numbers, no padding.
  static std::string fromUInt8(uint8_t value);
  static std::string fromInt8(int8_t value);
  static std::string fromUInt16(uint16_t value);
  static std::string fromInt16(int16_t value);
  static std::string fromUInt32(uint32_t value);
  static std::string fromInt32(int32_t value);
  static std::string fromUInt64(uint64_t value);
  static std::string fromInt64(int64_t value);
  static std::string toString(long value);
  static std::string toString(unsigned long value);
  static std::string toString(int value);
  static std::string toString(unsigned int value);
  static std::string toString(short value);
  static std::string toString(unsigned short value);
  /// "%g" in the C locale: "1.5", never "1,5".
  static std::string toString(double value);
  /// "%f" in the C locale.
  static std::string toString(float value);

 private:
  void _checkValid() const;

  std::string _text;        // as given, not trimmed
  uint64_t _magnitude = 0;
  bool _signed = false;
  bool _negative = false;
  bool _valid = false;
};

}  // namespace qelm
