// The type code of a variant value, 0 to 8. Every construction and assignment checks the range,
// so a code that is read is always valid (the conversion table indexes with it).
#pragma once

#include <cstdint>
#include <string>

class CVariantType {
 public:
  enum Code : int {
    kUnknown = 0,
    kIpAddress = 1,
    kBoolean = 2,
    kTime = 3,
    kString = 4,
    kByteSequence = 5,
    kInteger = 6,
    kEndpoint = 7,
    kUInteger = 8,
  };

  /// Unknown (0).
  CVariantType() = default;
  /// Throws "Cannot set variant data type from value %1." / "Illegal value." unless 0 <= code <= 8.
  CVariantType(int code);            // NOLINT: an int converts to a type code by design
  CVariantType(unsigned char code);  // NOLINT
  CVariantType(const CVariantType&) = default;
  CVariantType& operator=(const CVariantType&) = default;
  /// Throws as the constructor; a refused code leaves the previous one in place.
  CVariantType& operator=(unsigned char code);
  ~CVariantType() {}

  int value() const { return _code; }
  /// "unknown", "ip address", "boolean", "time", "string", "byte sequence", "integer",
  /// "ip endpoint" or "uinteger".
  std::string string() const;

  /// Throws "Cannot set variant data type from value %1." / "Illegal value." unless the stored
  /// code is 0 to 8; %1 is the code read as an unsigned 32-bit number.
  void _checkValidity() const;

 private:
  int32_t _code = 0;
};
