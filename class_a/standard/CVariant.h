// A typed value: empty (unknown) or one of eight types, with a subtype tag. Not a union: every
// member exists at all times and keeps what it last held; the type code names the one in use.
// Conversions between types are those of CVariantConversion. A plain value: no lock, copies are
// independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "standard/CEndpoint.h"
#include "standard/CHexStore.h"
#include "standard/CIPAddress.h"
#include "standard/CTimeT.h"
#include "standard/CVariantConversion.h"
#include "standard/CVariantSubType.h"
#include "standard/CVariantType.h"

namespace qelm {

class CVariant {
 public:
  /// Unknown, subtype general, every member at its initial value.
  CVariant();
  /// The empty value of that type (integer 0, empty text, time 0, ...). A code outside 0 to 8
  /// throws the type code's range failure.
  explicit CVariant(int typeCode);
  /// The empty value of that type; then the string type takes the text unchanged, and every other
  /// type (unknown included) reads it through `set`. Throws what `set` throws.
  CVariant(int typeCode, std::string text);
  /// A byte sequence; the bytes member is a copy with the argument's separator and capacity.
  CVariant(const CHexStore& bytes);  // NOLINT: values convert to variants by design
  CVariant(int64_t value);           // NOLINT
  CVariant(uint64_t value);          // NOLINT
  CVariant(bool value);              // NOLINT
  CVariant(const CTimeT& value);     // NOLINT
  /// An ip address with the subtype of its family (ipv4, ipv6, or general for type 255); any
  /// other address type throws the subtype's failure.
  CVariant(const CIPAddress& address);  // NOLINT
  /// An ip endpoint with the subtype of its address's family.
  CVariant(const CEndpoint& endpoint);  // NOLINT
  /// A C text would silently become a boolean; build from a type code and a text instead.
  CVariant(const char*) = delete;
  CVariant(const CVariant& other) = default;
  virtual ~CVariant();

  // Assignments from one value set the type and (but for an address) subtype general; the other
  // members keep what they held. Each throws before anything changes.
  CVariant& operator=(const CVariant& other) = default;
  /// Subtype of the address's family, as the constructor.
  CVariant& operator=(const CIPAddress& address);
  /// Subtype general (unlike the constructor).
  CVariant& operator=(const CEndpoint& endpoint);
  /// Bytes and separator taken.
  CVariant& operator=(const CHexStore& bytes);
  CVariant& operator=(bool value);
  CVariant& operator=(int64_t value);
  CVariant& operator=(uint64_t value);
  CVariant& operator=(const CTimeT& value);

  CVariantType type() const { return _type; }
  /// Stores the code without converting anything; a code above 8 throws and keeps the old one.
  void setType(unsigned char code);
  CVariantSubType subType() const { return _subType; }
  /// Stores the low 8 bits of the code; nothing is converted.
  void setSubType(int code);
  bool isSet() const { return _type.value() != CVariantType::kUnknown; }
  bool hasValue() const { return isSet(); }

  /// Converts in place through the conversion table when the type or the subtype differs, else
  /// does nothing. `separator` (null: the byte sequence's own) is used between the hex pairs of a
  /// byte sequence turned into text. Throws the table's failures; the variant then keeps its type
  /// and subtype.
  void convert(CVariantType type, CVariantSubType subType, const char* separator = nullptr);
  /// Trims leading blanks, then tabs, then single quotes, then the same at the end, and reads the
  /// text as the current type, or deduces the type when it is unknown
  /// (CVariantConversion::assign). Throws the reading's failures.
  CVariant& set(std::string text);
  /// Type unknown, subtype general, every member emptied (the bytes keep their separator).
  void clear();

  // Typed getters: the member when the type is already the getter's, else the member of a copy
  // converted to that type with subtype general. Never change the variant; throw the table's
  // failures.
  CHexStore hexstore() const;
  CEndpoint endpoint() const;
  int64_t integer() const;
  uint64_t uinteger() const;
  bool boolean() const;
  CTimeT time() const;
  /// `separator` reaches the conversion only when the value is not a string already.
  std::string string(const char* separator = nullptr) const;
  /// The address of an ip address variant, mapped to the family of `subType` when `exact` is false
  /// and the subtype differs (a subtype other than ipv4/ipv6 then throws the subtype's failure).
  /// Any other type is converted to ip address with `subType`, which must be ipv4 or ipv6, else
  /// "Cannot convert variant '%1' (type '%2') to an ip address." / "No explicit target address
  /// family specified." is thrown.
  CIPAddress ipaddress(int subType, bool exact) const;

  /// The bytes of the current value: the address in network order, the bool's one byte, the
  /// 64-bit integers and the time in native order, the text's characters (zero-terminated), the
  /// byte sequence (null when empty), the socket address of an endpoint. Valid while the variant
  /// lives unchanged. An unknown value throws "Cannot retrieve variant raw data." / "Unknown
  /// variant type '%1'."; an unknown address throws its raw_addr failure.
  const unsigned char* raw_data() const;
  /// The number of those bytes (0 for an address of type 255). An unknown value throws "Cannot
  /// retrieve variant raw length.".
  size_t raw_len() const;

  // Logical operators: both operands converted to boolean (no short cut), a boolean result.
  CVariant operator!() const;
  CVariant operator&&(CVariant right) const;
  CVariant operator||(CVariant right) const;

  // Every binary operator below converts a copy of the right operand to the left operand's type
  // and subtype first (throwing the table's failure), so the left type decides what it does.

  /// Two unknown values are equal; exactly one unknown value is unequal (nothing is converted).
  bool operator==(CVariant right) const;
  bool operator!=(CVariant right) const;
  /// Defined for ip address, time, string (bytes unsigned, a prefix first), integer and uinteger;
  /// boolean, byte sequence and endpoint throw "Cannot perform 'less-than' (<) on ... values." /
  /// "Illegal operation."; an unknown left operand "Left variant operand has unknown type.".
  bool operator<(CVariant right) const;
  bool operator<=(CVariant right) const;
  bool operator>(CVariant right) const;
  bool operator>=(CVariant right) const;

  // Arithmetic and bitwise operators return a copy of the left operand with the member combined.
  // Integer, uinteger and time arithmetic wraps modulo 2^64. A refused combination throws
  // "Cannot perform '<name>' (<symbol>) on <type> values." / "Illegal operation.". Division by
  // zero and the smallest integer (or time) divided by -1 throw "Cannot perform 'division' (/) on
  // <type> values." / "Division by zero." or "Result overflows 64 bits.".

  /// ip address (address addition), time, string (appended), byte sequence (appended, the left
  /// separator kept), integer, uinteger.
  CVariant operator+(CVariant right) const;
  /// ip address, time, integer, uinteger.
  CVariant operator-(CVariant right) const;
  /// time, integer, uinteger.
  CVariant operator*(CVariant right) const;
  /// time, integer, uinteger; truncates toward zero.
  CVariant operator/(CVariant right) const;
  /// ip address (byte by byte), integer, uinteger.
  CVariant operator|(CVariant right) const;
  CVariant operator&(CVariant right) const;
  CVariant operator^(CVariant right) const;
  /// ip address (every byte), integer, uinteger: every bit inverted.
  CVariant operator~();
  /// integer; a uinteger gives the integer of its two's complement negation.
  CVariant operator-();

 private:
  template <class T>
  T _converted(T CVariant::*member, int32_t type, const char* separator = nullptr) const;
  // Stores `value` in `member` and makes the variant of that type and subtype.
  template <class T>
  CVariant& _hold(T CVariant::*member, const T& value, CVariantType::Code type,
                  CVariantSubType subType = CVariantSubType::kGeneral);
  friend class ::CVariantConversion;

  enum class Operation { add, subtract, multiply, divide, bitOr, bitAnd, bitXor };

  CVariant _combine(CVariant right, Operation operation) const;
  /// `right` converted to this variant's type and subtype.
  void _alignRight(CVariant& right) const;

  CVariantType _type;
  CVariantSubType _subType;
  CHexStore _bytes;
  CIPAddress _address;
  CEndpoint _endpoint;
  std::string _text;
  int64_t _integer = 0;
  uint64_t _uinteger = 0;
  bool _boolean = false;
  CTimeT _time;
};

}  // namespace qelm
