/*
 * Parses text into 64-bit integers with the C library's readers, narrows the result to a requested
 * width with range checks, and formats integers and floating values back to text. Every integer
 * parse goes through readUnsigned or readSigned. Each of these clears errno, checks the first byte
 * after white space, and requires the reader to consume the whole text. narrowUnsigned and
 * narrowSigned first call the public 64-bit parsers and then add only the width check. Every
 * failure is raised through throwConversion, so each carries origin "static", no object and error
 * severity. An instance runs the same readers once in its constructor and raises any failure only
 * from its accessors.
 */
#include "standard/CNumberConversion.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "standard/CNumberConversionException.h"
#include "standard/CThrow.h"
#include "standard/c_locale_numbers.h"
#include "standard/qelm_text.h"

namespace qelm {
namespace {

// Compares byte ranges directly, so the answer never depends on the process locale the way
// isalnum's does.
bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What the C library's 64-bit readers may see: ASCII white space, then a sign or a digit. Any other
// byte there means "no number"; checking it here keeps a locale that calls some byte above 0x7F a
// space from letting the reader skip it.
const char* numberStart(const std::string& text) {
  // For an empty text this points at the terminating NUL, which readerMaySee accepts.
  const char* p = text.c_str();
  while (is_ascii_space(*p)) ++p;
  return p;
}

// Letters are let through because radixes above 10 use them as digits. NUL lets a text of only
// white space reach the reader, which then consumes nothing and fails the length check.
bool readerMaySee(char c) { return c == '\0' || c == '+' || c == '-' || isAsciiAlnum(c); }

// strtoull with its sign rule mended: it would negate "-5" (also after white space, "\n-5") into a
// huge value, so a '-' is refused here. `error` is the reader's own errno (ERANGE, EINVAL or 0).
// Every reader here reads by the C locale's rules, whatever locale the process has set.
bool readUnsigned(const std::string& text, int radix, uint64_t& value, int& error) {
  // Both outputs are cleared first, so the early return leaves value 0 and error 0.
  value = 0;
  error = 0;
  const char* start = numberStart(text);
  // A '-', even after white space as in "\n-5", ends the read before strtoull can negate it; so
  // does a byte readerMaySee refuses, before the reader could skip it.
  if (*start == '-' || !readerMaySee(*start)) return text.empty();
  char* end = nullptr;
  errno = 0;
  // The reader gets the whole text, not start, and skips the white space itself; the check above
  // only looked at it.
  const unsigned long long read = strtoull_c(text.c_str(), &end, radix);
  // errno was zeroed just before the call, so a stale value from an earlier call is never
  // reported. ERANGE here means more than 64 bits, e.g. "18446744073709551616".
  error = errno;
  value = static_cast<uint64_t>(read);
  // Success needs a full read and no errno. A trailing byte, as in "12 ", or an embedded NUL stops
  // end short of the length.
  return end == text.c_str() + text.size() && error == 0;
}

bool readSigned(const std::string& text, int radix, int64_t& value, int& error) {
  value = 0;
  error = 0;
  // No '-' check here, since the signed reader applies the sign itself: "-5" yields -5, and
  // "-9223372036854775809" sets ERANGE.
  if (!readerMaySee(*numberStart(text))) return text.empty();
  char* end = nullptr;
  errno = 0;
  const long long read = strtoll_c(text.c_str(), &end, radix);
  error = errno;
  value = static_cast<int64_t>(read);
  return end == text.c_str() + text.size() && error == 0;
}

[[noreturn]] void throwConversion(const CThrowSite& site, int32_t code, const CMessage& headline,
                                  const CMessage& reason) {
  throwException<CNumberConversionException>(site, "static", nullptr, code,
                                             CException::severityError, headline, reason);
}

// With widthAsArgument the template keeps "%2" and takes bits as a second argument. Otherwise the
// width is written into the template, giving one argument: for 16 bits, "Value '%1' overflows 16
// bits.".
CMessage overflowReason(const std::string& text, int bits, bool widthAsArgument) {
  if (widthAsArgument) return CMessage("Value '%1' overflows %2 bits.") << text << bits;
  return CMessage("Value '%1' overflows " + std::to_string(bits) + " bits.") << text;
}

template <class T>
T narrowUnsigned(const std::string& text, int radix, const char* function, bool widthAsArgument) {
  // Because the parse goes through toUInt64, a malformed text or a '-' is reported under
  // "CNumberConversion::toUInt64"; only an overflow carries `function`.
  const uint64_t value = CNumberConversion::toUInt64(text, radix);
  // For uint8_t, "256" reads as 256, which is above 255, so the reason says "overflows 8 bits"
  // (numeric_limits<uint8_t>::digits is 8).
  if (value > std::numeric_limits<T>::max()) {
    throwConversion(QELM_SITE(function), 0, CMessage("Cannot deserialize number from text."),
                    overflowReason(text, std::numeric_limits<T>::digits, widthAsArgument));
  }
  return static_cast<T>(value);
}

template <class T>
T narrowSigned(const std::string& text, int radix, const char* function, bool widthAsArgument) {
  const int64_t value = CNumberConversion::toInt64(text, radix);
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    throwConversion(QELM_SITE(function), 0, CMessage("Cannot deserialize number from text."),
                    overflowReason(text, std::numeric_limits<T>::digits + 1, widthAsArgument));
  }
  return static_cast<T>(value);
}

double readDouble(const std::string& text, bool narrow, const char* function) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double value = strtod_c(begin, &end);
  const int error = errno;
  // Annex F conversion: a double beyond the float range becomes an infinity.
  if (narrow) value = static_cast<float>(value);
  const bool consumed = end != begin;
  // The third clause catches the empty text. The reader consumes nothing there, so end equals
  // begin, which is also begin plus size, and errno stays 0; without this clause "" would return
  // 0. Narrowing sets no errno, so "1e300" as a float returns an infinity rather than throwing.
  // "1e-400" passes on ERANGE as the code.
  if (end != begin + text.size() || error != 0 || (value == 0 && !consumed)) {
    throwConversion(QELM_SITE(function), error,
                    CMessage("Cannot deserialize number '%1' from text.") << text, CMessage());
  }
  return value;
}

__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first pass, with a null buffer, only measures, and it consumes args; that is why the copy
  // in `again` serves the second pass.
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative size, meaning vsnprintf failed, yields an empty string.
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // The size + 1 lets vsnprintf write its terminating NUL into the slot std::string keeps after
  // the last character.
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

CNumberConversion::CNumberConversion(const std::string& text, int radix) : _text(text) {
  std::string number(text);
  // Only spaces are trimmed. A text starting with a tab or newline is therefore not signed: "\t-1"
  // goes to readUnsigned, which refuses the '-', and the instance is invalid.
  trim_left(number, ' ');
  // An empty or all-space text leaves _valid false, so every accessor throws.
  if (number.empty()) return;
  _negative = number[0] == '-';
  _signed = _negative || number[0] == '+';
  int error = 0;
  if (!_signed) {
    _valid = readUnsigned(number, radix, _magnitude, error);
    return;
  }
  int64_t value = 0;
  // A '+' also selects the int64 range, so "+18446744073709551615" overflows and the instance is
  // invalid.
  _valid = readSigned(number, radix, value, error);
  // In unsigned arithmetic the magnitude of INT64_MIN is representable.
  _magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

CNumberConversion::~CNumberConversion() = default;

// All three accessors share this check, so each reports function "CNumberConversion::value" with
// code 0 and the text as given.
void CNumberConversion::_checkValid() const {
  if (_valid) return;
  throwConversion(QELM_SITE("CNumberConversion::value"), 0,
                  CMessage("Cannot deserialize number from text."),
                  CMessage("Value '%1' is not a valid number.") << _text);
}

uint64_t CNumberConversion::value() const {
  _checkValid();
  return _magnitude;
}

bool CNumberConversion::isSigned() const {
  _checkValid();
  return _signed;
}

bool CNumberConversion::isNegative() const {
  _checkValid();
  return _negative;
}

uint64_t CNumberConversion::toUInt64(const std::string& text, int radix) {
  // A '-' anywhere, not only a leading one, is refused before any reading. "-0" and "5-" both
  // throw the "appears signed" reason with code 0.
  if (text.find('-') != std::string::npos) {
    throwConversion(QELM_SITE("CNumberConversion::toUInt64"), 0,
                    CMessage("Cannot deserialize number from text."),
                    CMessage("Invalid format '%1' appears signed.") << text);
  }
  uint64_t value = 0;
  int error = 0;
  // error carries ERANGE for a value above 18446744073709551615, or whatever else the reader set.
  if (!readUnsigned(text, radix, value, error)) {
    throwConversion(QELM_SITE("CNumberConversion::toUInt64"), error,
                    CMessage("Cannot deserialize number '%1' from text.") << text, CMessage());
  }
  return value;
}

int64_t CNumberConversion::toInt64(const std::string& text, int radix) {
  int64_t value = 0;
  int error = 0;
  if (!readSigned(text, radix, value, error)) {
    throwConversion(QELM_SITE("CNumberConversion::toInt64"), error,
                    CMessage("Cannot deserialize number '%1' from text.") << text, CMessage());
  }
  return value;
}

uint8_t CNumberConversion::toUInt8(const std::string& text, int radix) {
  return narrowUnsigned<uint8_t>(text, radix, "CNumberConversion::toUInt8", false);
}
int8_t CNumberConversion::toInt8(const std::string& text, int radix) {
  return narrowSigned<int8_t>(text, radix, "CNumberConversion::toInt8", false);
}
uint16_t CNumberConversion::toUInt16(const std::string& text, int radix) {
  return narrowUnsigned<uint16_t>(text, radix, "CNumberConversion::toUInt16", false);
}
int16_t CNumberConversion::toInt16(const std::string& text, int radix) {
  return narrowSigned<int16_t>(text, radix, "CNumberConversion::toInt16", false);
}
uint32_t CNumberConversion::toUInt32(const std::string& text, int radix) {
  return narrowUnsigned<uint32_t>(text, radix, "CNumberConversion::toUInt32", false);
}
int32_t CNumberConversion::toInt32(const std::string& text, int radix) {
  return narrowSigned<int32_t>(text, radix, "CNumberConversion::toInt32", false);
}
uint32_t CNumberConversion::toULong(const std::string& text, int radix) {
  return narrowUnsigned<uint32_t>(text, radix, "CNumberConversion::toULong", true);
}
int32_t CNumberConversion::toLong(const std::string& text, int radix) {
  return narrowSigned<int32_t>(text, radix, "CNumberConversion::toLong", true);
}
uint32_t CNumberConversion::toUInt(const std::string& text, int radix) {
  return narrowUnsigned<uint32_t>(text, radix, "CNumberConversion::toUInt", true);
}
int32_t CNumberConversion::toInt(const std::string& text, int radix) {
  return narrowSigned<int32_t>(text, radix, "CNumberConversion::toInt", true);
}
uint16_t CNumberConversion::toUShort(const std::string& text, int radix) {
  return narrowUnsigned<uint16_t>(text, radix, "CNumberConversion::toUShort", true);
}
int16_t CNumberConversion::toShort(const std::string& text, int radix) {
  return narrowSigned<int16_t>(text, radix, "CNumberConversion::toShort", true);
}

double CNumberConversion::toDouble(const std::string& text) {
  return readDouble(text, false, "CNumberConversion::toDouble");
}

float CNumberConversion::toFloat(const std::string& text) {
  // The double already holds a float value, so this cast loses nothing.
  return static_cast<float>(readDouble(text, true, "CNumberConversion::toFloat"));
}

bool CNumberConversion::isValid(const std::string& text, int radix) {
  // toInt64 accepts "" as 0, but this treats the empty text as invalid.
  if (text.empty()) return false;
  int error = 0;
  // "5-" takes the signed path and fails on its trailing '-'. Radix 1 fails through the reader's
  // errno.
  if (text.find('-') != std::string::npos) {
    int64_t value = 0;
    return readSigned(text, radix, value, error);
  }
  uint64_t value = 0;
  return readUnsigned(text, radix, value, error);
}

std::string CNumberConversion::fromUInt8(uint8_t value) { return formatted("%hhu", value); }
std::string CNumberConversion::fromInt8(int8_t value) { return formatted("%hhi", value); }
std::string CNumberConversion::fromUInt16(uint16_t value) { return formatted("%hu", value); }
std::string CNumberConversion::fromInt16(int16_t value) { return formatted("%hi", value); }
std::string CNumberConversion::fromUInt32(uint32_t value) {
  // Widened to unsigned long long so the argument matches "%llu".
  return formatted("%llu", static_cast<unsigned long long>(value));
}
std::string CNumberConversion::fromInt32(int32_t value) {
  return formatted("%lli", static_cast<long long>(value));
}
std::string CNumberConversion::fromUInt64(uint64_t value) {
  return formatted("%llu", static_cast<unsigned long long>(value));
}
std::string CNumberConversion::fromInt64(int64_t value) {
  return formatted("%lli", static_cast<long long>(value));
}
std::string CNumberConversion::toString(long value) { return formatted("%li", value); }
std::string CNumberConversion::toString(unsigned long value) { return formatted("%lu", value); }
std::string CNumberConversion::toString(int value) { return formatted("%i", value); }
std::string CNumberConversion::toString(unsigned int value) { return formatted("%u", value); }
std::string CNumberConversion::toString(short value) { return formatted("%hi", value); }
std::string CNumberConversion::toString(unsigned short value) { return formatted("%hu", value); }
std::string CNumberConversion::toString(double value) { return format_double_c(value, 'g', 6); }
std::string CNumberConversion::toString(float value) {
  return format_double_c(static_cast<double>(value), 'f', 6);
}

}  // namespace qelm
