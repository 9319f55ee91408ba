/*
 * CVariant holds one value of several kinds, each in its own member: signed and unsigned integer,
 * boolean, time, text, byte sequence, ip address and endpoint. A CVariantType code says which
 * member is current, and a subtype narrows ip addresses and endpoints. Setters write the member
 * and the tag together, while getters convert a copy through CVariantConversion whenever the
 * stored type differs. Comparisons and binary operators first convert the right operand, always
 * taken by value, to the left's type and subtype, then switch on the left's code. Refused
 * operations throw CException with a headline naming the operation and the left operand's type.
 */
#include "standard/CVariant.h"

#include <cassert>
#include <limits>
#include <utility>

#include "standard/CThrow.h"
#include "standard/qelm_text.h"

namespace qelm {
namespace {

// `raw_len` reports `sizeof _boolean` and `raw_data` points at that member, so a boolean's raw
// form is exactly one byte.
static_assert(sizeof(bool) == 1, "raw_data hands out the bool's one byte");

using Code = CVariantType::Code;

// Turns the stored numeric code into the enum so the switches below can list every case.
Code codeOf(const CVariantType& type) { return static_cast<Code>(type.value()); }

// The word an operator's refusal uses for a type: "endpoint", not the type's name.
const char* typeWord(Code code) {
  switch (code) {
    case CVariantType::kUnknown:
      return "variant";
    case CVariantType::kIpAddress:
      return "ip address";
    case CVariantType::kBoolean:
      return "boolean";
    case CVariantType::kTime:
      return "time";
    case CVariantType::kString:
      return "string";
    case CVariantType::kByteSequence:
      return "byte sequence";
    case CVariantType::kInteger:
      return "integer";
    case CVariantType::kEndpoint:
      return "endpoint";
    case CVariantType::kUInteger:
      return "uinteger";
  }
  assert(false && "a type code is always 0 to 8");
  return "variant";
}

// `name` and `symbol` fill the refusal's headline, and `function` names the throwing site.
struct OperationName {
  const char* name;
  const char* symbol;
  const char* function;
};

// "Cannot perform 'addition' (+) on boolean values." / "Illegal operation.", or for an unknown
// left operand "... on variant values." / "Left variant operand has unknown type.".
[[noreturn]] void refuse(const CThrowSite& site, const std::string& origin, const void* object,
                         Code left, const OperationName& operation) {
  // For example, subtracting from a boolean gives "Cannot perform 'subtraction' (-) on boolean
  // values.".
  const std::string headline = std::string("Cannot perform '") + operation.name + "' (" +
                               operation.symbol + ") on " + typeWord(left) + " values.";
  // The reason depends only on the left operand's type; the right operand has already been
  // converted to that type.
  const char* reason = left == CVariantType::kUnknown ? "Left variant operand has unknown type."
                                                      : "Illegal operation.";
  throwException(site, origin, object, 0, CException::severityError, CMessage(headline),
                 CMessage(reason));
}

// By CVariant::Operation.
const OperationName kBinary[] = {
    {"addition", "+", "CVariant::operator+"},
    {"subtraction", "-", "CVariant::operator-"},
    {"multiplication", "*", "CVariant::operator*"},
    {"division", "/", "CVariant::operator/"},
    {"bitwise-or", "|", "CVariant::operator|"},
    {"bitwise-and", "&", "CVariant::operator&"},
    {"bitwise-xor", "^", "CVariant::operator^"},
};
// Kept apart from `kBinary` because that table is indexed by Operation; unary minus shares the "-"
// symbol but has its own name.
const OperationName kLess{"less-than", "<", "CVariant::operator<"};
const OperationName kInverse{"bitwise-inverse", "~", "CVariant::operator~"};
const OperationName kNegation{"unary-negation", "-", "CVariant::operator-"};

}  // namespace

// Apart from the CHexStore constructor, each constructor here initialises `_bytes` the same way.
CVariant::CVariant() : _bytes(uint64_t{16}, "-") {}

CVariant::CVariant(int typeCode) : _type(typeCode), _bytes(uint64_t{16}, "-") {}

// A string type keeps the text exactly as given. Any other type goes through `set`, which trims
// the text and parses it by the `_type` the delegated constructor has just stored.
CVariant::CVariant(int typeCode, std::string text) : CVariant(typeCode) {
  if (typeCode == CVariantType::kString) {
    _text = std::move(text);
    return;
  }
  set(std::move(text));
}

CVariant::CVariant(const CHexStore& bytes) : _type(CVariantType::kByteSequence), _bytes(bytes) {}

CVariant::CVariant(int64_t value)
    : _type(CVariantType::kInteger), _bytes(uint64_t{16}, "-"), _integer(value) {}

CVariant::CVariant(uint64_t value)
    : _type(CVariantType::kUInteger), _bytes(uint64_t{16}, "-"), _uinteger(value) {}

CVariant::CVariant(bool value)
    : _type(CVariantType::kBoolean), _bytes(uint64_t{16}, "-"), _boolean(value) {}

CVariant::CVariant(const CTimeT& value)
    : _type(CVariantType::kTime), _bytes(uint64_t{16}, "-"), _time(value) {}

// The subtype follows the address's family through `CVariantSubType::type`, as the endpoint
// constructor below does with its address.
CVariant::CVariant(const CIPAddress& address)
    : _type(CVariantType::kIpAddress),
      _subType(CVariantSubType::type(address.type())),
      _bytes(uint64_t{16}, "-"),
      _address(address) {}

CVariant::CVariant(const CEndpoint& endpoint)
    : _type(CVariantType::kEndpoint),
      _subType(CVariantSubType::type(endpoint.ip_address().type())),
      _bytes(uint64_t{16}, "-"),
      _endpoint(endpoint) {}

CVariant::~CVariant() = default;

// Only the chosen member and the tags change, and the other members keep their old contents.
// Assignments that pass no subtype get the parameter's declared default.
template <class T>
CVariant& CVariant::_hold(T CVariant::*member, const T& value, CVariantType::Code type,
                          CVariantSubType subType) {
  this->*member = value;
  _type = type;
  _subType = subType;
  return *this;
}

CVariant& CVariant::operator=(const CIPAddress& address) {
  return _hold(&CVariant::_address, address, CVariantType::kIpAddress,
               CVariantSubType::type(address.type()));
}

CVariant& CVariant::operator=(const CEndpoint& endpoint) {
  return _hold(&CVariant::_endpoint, endpoint, CVariantType::kEndpoint);
}

CVariant& CVariant::operator=(const CHexStore& bytes) {
  return _hold(&CVariant::_bytes, bytes, CVariantType::kByteSequence);
}

CVariant& CVariant::operator=(bool value) {
  return _hold(&CVariant::_boolean, value, CVariantType::kBoolean);
}

CVariant& CVariant::operator=(int64_t value) {
  return _hold(&CVariant::_integer, value, CVariantType::kInteger);
}

CVariant& CVariant::operator=(uint64_t value) {
  return _hold(&CVariant::_uinteger, value, CVariantType::kUInteger);
}

CVariant& CVariant::operator=(const CTimeT& value) {
  return _hold(&CVariant::_time, value, CVariantType::kTime);
}

// Changes the tag alone, with no conversion, so the members keep what they held.
void CVariant::setType(unsigned char code) { _type = code; }

void CVariant::setSubType(int code) { _subType = static_cast<unsigned char>(code); }

// Nothing happens when both type and subtype already match; otherwise CVariantConversion rewrites
// this variant in place.
void CVariant::convert(CVariantType type, CVariantSubType subType, const char* separator) {
  if (type.value() == _type.value() && subType == _subType) return;
  CVariantConversion::convert(*this, type, subType, separator);
}

// Blanks, tabs and single quotes are each removed once in their turn, so a blank behind a tab
// stays, as does one inside single quotes.
CVariant& CVariant::set(std::string text) {
  trim_left(text, ' ');
  trim_left(text, '\t');
  trim_left(text, '\'');
  trim_right(text, ' ');
  trim_right(text, '\t');
  trim_right(text, '\'');
  // The trimmed text is parsed according to the variant's current type.
  CVariantConversion::assign(_type, std::move(text), *this);
  return *this;
}

// Every member returns to its default, not only the tag, so no earlier payload survives a later
// `setType`.
void CVariant::clear() {
  _type = CVariantType::kUnknown;
  _subType = CVariantSubType::kGeneral;
  _bytes.clear();
  _address.reset();
  _endpoint.setType(CIPAddress::kTypeUnknown);
  _text.clear();
  _integer = 0;
  _uinteger = 0;
  _boolean = false;
  _time = CTimeT();
}

// The getters never change the value: another type is converted on a copy.
template <class T>
T CVariant::_converted(T CVariant::*member, int32_t type, const char* separator) const {
  // A matching type returns the member directly whatever the subtype. Any other type is converted
  // on a copy with the general subtype, passing `separator` through for conversions that use it.
  if (_type.value() == type) return this->*member;
  CVariant copy(*this);
  copy.convert(type, CVariantSubType::kGeneral, separator);
  return copy.*member;
}

CHexStore CVariant::hexstore() const {
  return _converted(&CVariant::_bytes, CVariantType::kByteSequence);
}

CEndpoint CVariant::endpoint() const {
  return _converted(&CVariant::_endpoint, CVariantType::kEndpoint);
}

int64_t CVariant::integer() const { return _converted(&CVariant::_integer, CVariantType::kInteger); }

uint64_t CVariant::uinteger() const {
  return _converted(&CVariant::_uinteger, CVariantType::kUInteger);
}

bool CVariant::boolean() const { return _converted(&CVariant::_boolean, CVariantType::kBoolean); }

CTimeT CVariant::time() const { return _converted(&CVariant::_time, CVariantType::kTime); }

std::string CVariant::string(const char* separator) const {
  return _converted(&CVariant::_text, CVariantType::kString, separator);
}

// A stored address is returned with its own family when `exact` is set or the subtype already
// matches; otherwise it is mapped to the requested family.
CIPAddress CVariant::ipaddress(int subType, bool exact) const {
  if (_type.value() == CVariantType::kIpAddress) {
    CIPAddress address(_address);
    if (!exact && _subType.value() != subType) {
      address.mapTo(CVariantSubType::addressType(subType));
    }
    return address;
  }
  // Converting any other type needs an explicit IPv4 or IPv6 target, because only these subtypes
  // name a family.
  if (subType != CVariantSubType::kIPv4 && subType != CVariantSubType::kIPv6) {
    QELM_THROW("CVariant::ipaddress",
               CMessage("Cannot convert variant '%1' (type '%2') to an ip address.")
                   << string() << _type.string(),
               CMessage("No explicit target address family specified."));
  }
  CVariant copy(*this);
  copy.convert(CVariantType::kIpAddress, subType);
  // The copy now holds the converted address, and `exact` true hands it back without mapping it
  // again.
  return copy.ipaddress(subType, true);
}

// The pointer refers to this variant's current member (or the string's `c_str`), and `raw_len`
// gives its length; an unknown type throws.
const unsigned char* CVariant::raw_data() const {
  switch (codeOf(_type)) {
    case CVariantType::kUnknown:
      QELM_THROW("CVariant::raw_data", CMessage("Cannot retrieve variant raw data."),
                 CMessage("Unknown variant type '%1'.") << _type.string());
    case CVariantType::kIpAddress:
      return _address.raw_addr();
    case CVariantType::kBoolean:
      return reinterpret_cast<const unsigned char*>(&_boolean);
    case CVariantType::kTime:
      return reinterpret_cast<const unsigned char*>(_time.raw_value());
    case CVariantType::kString:
      return reinterpret_cast<const unsigned char*>(_text.c_str());
    case CVariantType::kByteSequence:
      return _bytes.data();
    case CVariantType::kInteger:
      return reinterpret_cast<const unsigned char*>(&_integer);
    case CVariantType::kEndpoint:
      return static_cast<const unsigned char*>(_endpoint.rawAddr());
    case CVariantType::kUInteger:
      return reinterpret_cast<const unsigned char*>(&_uinteger);
  }
  assert(false && "a type code is always 0 to 8");
  return nullptr;
}

size_t CVariant::raw_len() const {
  switch (codeOf(_type)) {
    case CVariantType::kUnknown:
      QELM_THROW("CVariant::raw_len", CMessage("Cannot retrieve variant raw length."),
                 CMessage("Unknown variant type '%1'.") << _type.string());
    case CVariantType::kIpAddress:
      return _address.length();
    case CVariantType::kBoolean:
      return sizeof _boolean;
    case CVariantType::kTime:
      // The length is that of `time_t`, matching what `raw_value` points at.
      return sizeof(time_t);
    case CVariantType::kString:
      return _text.size();
    case CVariantType::kByteSequence:
      return static_cast<size_t>(_bytes.length());
    case CVariantType::kInteger:
      return sizeof _integer;
    case CVariantType::kEndpoint:
      return static_cast<size_t>(_endpoint.rawAddrLength());
    case CVariantType::kUInteger:
      return sizeof _uinteger;
  }
  assert(false && "a type code is always 0 to 8");
  return 0;
}

// The result is a boolean variant holding the inverse of this value converted to boolean.
CVariant CVariant::operator!() const {
  CVariant result(*this);
  result.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  result._boolean = !result._boolean;
  return result;
}

// Unlike the built-in operator, both operands are converted before combining, so a failing
// conversion of the right side throws even when the left is false.
CVariant CVariant::operator&&(CVariant right) const {
  CVariant result(*this);
  result.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  right.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  result._boolean = result._boolean && right._boolean;
  return result;
}

CVariant CVariant::operator||(CVariant right) const {
  CVariant result(*this);
  result.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  right.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  result._boolean = result._boolean || right._boolean;
  return result;
}

// Converts the right operand to the left's type and subtype. Callers pass their by-value copy, so
// the caller's argument is untouched.
void CVariant::_alignRight(CVariant& right) const { right.convert(_type, _subType); }

bool CVariant::operator==(CVariant right) const {
  // When either side is unset no conversion is tried. Two unset variants compare equal, and one
  // unset against one set compares unequal.
  const bool leftUnknown = !isSet();
  const bool rightUnknown = !right.isSet();
  if (leftUnknown || rightUnknown) return leftUnknown && rightUnknown;
  _alignRight(right);
  switch (codeOf(_type)) {
    case CVariantType::kIpAddress:
      return _address == right._address;
    case CVariantType::kBoolean:
      return _boolean == right._boolean;
    case CVariantType::kTime:
      return _time == right._time;
    case CVariantType::kString:
      return _text == right._text;
    case CVariantType::kByteSequence:
      return _bytes == right._bytes;
    case CVariantType::kInteger:
      return _integer == right._integer;
    case CVariantType::kEndpoint:
      return _endpoint == right._endpoint;
    case CVariantType::kUInteger:
      return _uinteger == right._uinteger;
    case CVariantType::kUnknown:
      break;
  }
  assert(false && "unknown operands are settled before the comparison");
  return false;
}

bool CVariant::operator!=(CVariant right) const { return !(*this == std::move(right)); }

// Boolean, byte sequence, endpoint and unknown types have no order, so comparing them throws
// through `refuse`.
bool CVariant::operator<(CVariant right) const {
  _alignRight(right);
  switch (codeOf(_type)) {
    case CVariantType::kIpAddress:
      return _address < right._address;
    case CVariantType::kTime:
      return _time < right._time;
    case CVariantType::kString:
      // std::string compares its bytes as unsigned char; a prefix orders first.
      return _text < right._text;
    case CVariantType::kInteger:
      return _integer < right._integer;
    case CVariantType::kUInteger:
      return _uinteger < right._uinteger;
    case CVariantType::kUnknown:
    case CVariantType::kBoolean:
    case CVariantType::kByteSequence:
    case CVariantType::kEndpoint:
      break;
  }
  refuse(QELM_SITE(kLess.function), originOf(this), this, codeOf(_type), kLess);
}

// Each part works on its own copy of the right operand, so these throw wherever `<` throws.
bool CVariant::operator<=(CVariant right) const { return *this < right || *this == right; }

bool CVariant::operator>(CVariant right) const {
  // Built from `<` and `==` in turn, so it throws wherever either of them throws.
  if (*this < right) return false;
  return !(*this == right);
}

bool CVariant::operator>=(CVariant right) const { return *this > right || *this == right; }

CVariant CVariant::operator+(CVariant right) const {
  return _combine(std::move(right), Operation::add);
}

CVariant CVariant::operator-(CVariant right) const {
  return _combine(std::move(right), Operation::subtract);
}

CVariant CVariant::operator*(CVariant right) const {
  return _combine(std::move(right), Operation::multiply);
}

CVariant CVariant::operator/(CVariant right) const {
  return _combine(std::move(right), Operation::divide);
}

CVariant CVariant::operator|(CVariant right) const {
  return _combine(std::move(right), Operation::bitOr);
}

CVariant CVariant::operator&(CVariant right) const {
  return _combine(std::move(right), Operation::bitAnd);
}

CVariant CVariant::operator^(CVariant right) const {
  return _combine(std::move(right), Operation::bitXor);
}

// Integers and unsigned integers invert every bit, and an ip address is inverted on the copy;
// every other type is refused.
CVariant CVariant::operator~() {
  CVariant result(*this);
  switch (codeOf(_type)) {
    case CVariantType::kIpAddress:
      ~result._address;
      return result;
    case CVariantType::kInteger:
      result._integer = ~_integer;
      return result;
    case CVariantType::kUInteger:
      result._uinteger = ~_uinteger;
      return result;
    case CVariantType::kUnknown:
    case CVariantType::kBoolean:
    case CVariantType::kTime:
    case CVariantType::kString:
    case CVariantType::kByteSequence:
    case CVariantType::kEndpoint:
      break;
  }
  refuse(QELM_SITE(kInverse.function), originOf(this), this, codeOf(_type), kInverse);
}

// Negation in unsigned arithmetic: the smallest integer negates to itself instead of overflowing.
CVariant CVariant::operator-() {
  CVariant result(*this);
  switch (codeOf(_type)) {
    case CVariantType::kInteger:
      result._integer = static_cast<int64_t>(0 - static_cast<uint64_t>(_integer));
      return result;
    // An unsigned value becomes a signed result: 5 gives -5, and 2^63 + 1 gives 2^64 - 2^63 - 1,
    // which is the largest `int64_t`.
    case CVariantType::kUInteger:
      result._integer = static_cast<int64_t>(0 - _uinteger);
      result._type = CVariantType::kInteger;
      return result;
    case CVariantType::kUnknown:
    case CVariantType::kIpAddress:
    case CVariantType::kBoolean:
    case CVariantType::kTime:
    case CVariantType::kString:
    case CVariantType::kByteSequence:
    case CVariantType::kEndpoint:
      break;
  }
  refuse(QELM_SITE(kNegation.function), originOf(this), this, codeOf(_type), kNegation);
}

// Converts the right operand to the left's type, copies the left, and applies the operation on the
// member the left's type selects. Any pairing not handled returns nothing and falls through to
// `refuse` at the end.
CVariant CVariant::_combine(CVariant right, Operation operation) const {
  _alignRight(right);
  CVariant result(*this);
  const Code left = codeOf(_type);
  const OperationName& name = kBinary[static_cast<int>(operation)];
  // Only the divide branch calls this, so the headline's fixed 'division' wording always matches
  // the operation.
  const auto refuseDivision = [&](const char* reason) {
    throwException(QELM_SITE(name.function), originOf(this), this, 0, CException::severityError,
                   CMessage(std::string("Cannot perform 'division' (/) on ") + typeWord(left) +
                            " values."),
                   CMessage(reason));
  };
  // Integer arithmetic is done on the unsigned bits, where it wraps modulo 2^64 by definition.
  const auto combineBits = [&](uint64_t a, uint64_t b, bool isSigned) -> uint64_t {
    switch (operation) {
      case Operation::add:
        return a + b;
      case Operation::subtract:
        return a - b;
      case Operation::multiply:
        return a * b;
      case Operation::divide:
        if (b == 0) refuseDivision("Division by zero.");
        if (!isSigned) return a / b;
        // The one signed quotient that does not fit in 64 bits is -2^63 / -1, and it is refused
        // instead of being computed.
        if (static_cast<int64_t>(a) == std::numeric_limits<int64_t>::min() &&
            static_cast<int64_t>(b) == -1) {
          refuseDivision("Result overflows 64 bits.");
        }
        return static_cast<uint64_t>(static_cast<int64_t>(a) / static_cast<int64_t>(b));
      case Operation::bitOr:
        return a | b;
      case Operation::bitAnd:
        return a & b;
      case Operation::bitXor:
        return a ^ b;
    }
    assert(false && "every operation is listed");
    return 0;
  };
  // Time values accept only these four operations; the bitwise ones are refused.
  const bool arithmetic = operation == Operation::add || operation == Operation::subtract ||
                          operation == Operation::multiply || operation == Operation::divide;

  switch (left) {
    case CVariantType::kIpAddress:
      switch (operation) {
        case Operation::add:
          result._address += right._address;
          return result;
        case Operation::subtract:
          result._address -= right._address;
          return result;
        case Operation::bitOr:
          result._address |= right._address;
          return result;
        case Operation::bitAnd:
          result._address &= right._address;
          return result;
        case Operation::bitXor:
          result._address ^= right._address;
          return result;
        case Operation::multiply:
        case Operation::divide:
          break;
      }
      break;
    case CVariantType::kTime: {
      if (!arithmetic) break;
      // Times combine as signed 64-bit numbers, so dividing a time by zero or -2^63 by -1 throws
      // the same way as for integers.
      const uint64_t bits = combineBits(static_cast<uint64_t>(_time.value()),
                                        static_cast<uint64_t>(right._time.value()), true);
      result._time = CTimeT(static_cast<time_t>(bits));
      return result;
    }
    case CVariantType::kString:
      // Strings and byte sequences support only `+`, which appends the right operand.
      if (operation != Operation::add) break;
      result._text += right._text;
      return result;
    case CVariantType::kByteSequence:
      if (operation != Operation::add) break;
      result._bytes += right._bytes;
      return result;
    case CVariantType::kInteger:
      // Signed sums wrap through the unsigned bits: the largest `int64_t` plus 1 gives the
      // smallest.
      result._integer = static_cast<int64_t>(combineBits(
          static_cast<uint64_t>(_integer), static_cast<uint64_t>(right._integer), true));
      return result;
    case CVariantType::kUInteger:
      result._uinteger = combineBits(_uinteger, right._uinteger, false);
      return result;
    case CVariantType::kUnknown:
    case CVariantType::kBoolean:
    case CVariantType::kEndpoint:
      break;
  }
  // Reached for ip-address multiplication and division, and for unknown, boolean and endpoint
  // operands, and for any string, byte-sequence or time operation handled above only in part.
  refuse(QELM_SITE(name.function), originOf(this), this, left, name);
}

}  // namespace qelm
