// A finer tag on a variant value: 0 general, 1 function name, 2 reserved word, 3 ipv4, 4 ipv6.
// Any code is held without a range test. The two class operations are the one place where
// subtypes meet the address types of CIPAddress (4, 6, and 255 for unknown).
#pragma once

#include <cstdint>
#include <string>

class CVariantSubType {
 public:
  enum Code : int {
    kGeneral = 0,
    kFunctionName = 1,
    kReservedWord = 2,
    kIPv4 = 3,
    kIPv6 = 4,
  };

  /// General (0).
  CVariantSubType() = default;
  /// Holds the code unchanged.
  CVariantSubType(int code) : _code(code) {}            // NOLINT: an int converts by design
  CVariantSubType(unsigned char code) : _code(code) {}  // NOLINT
  CVariantSubType(const CVariantSubType&) = default;
  CVariantSubType& operator=(const CVariantSubType&) = default;
  /// Holds the code; an int assigned here keeps only its low 8 bits (260 becomes 4).
  CVariantSubType& operator=(unsigned char code) {
    _code = code;
    return *this;
  }
  ~CVariantSubType() {}

  bool operator==(const CVariantSubType& other) const { return _code == other._code; }
  bool operator!=(const CVariantSubType& other) const { return _code != other._code; }

  int value() const { return _code; }
  /// "general", "function name", "reserved word", "ipv4", "ipv6"; any other code as its unsigned
  /// 32-bit decimal digits.
  std::string string() const;

  /// The address type for a subtype code: ipv4 (3) gives 4, ipv6 (4) gives 6. Any other code
  /// throws "Cannot determine ip address type from variant subtype." / "Variant subtype does not
  /// map to an ip address type.".
  static int addressType(int subType);
  /// The subtype for an address type: 4 gives ipv4, 6 ipv6, 255 (unknown) general. Any other
  /// type throws "Cannot determine variant subtype from ip address type." / "Unknown ip address
  /// type.".
  static CVariantSubType type(int ipType);

 private:
  int32_t _code = 0;
};
