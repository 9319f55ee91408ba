#include "standard/CVariant.h"

#include <cassert>
#include <utility>

#include "standard/CThrow.h"
#include "standard/qelm_text.h"

namespace qelm {
namespace {

static_assert(sizeof(bool) == 1, "raw_data hands out the bool's one byte");

using Code = CVariantType::Code;

Code codeOf(const CVariantType& type) { return static_cast<Code>(type.value()); }

}  // namespace

CVariant::CVariant() : _bytes(uint64_t{16}, "-") {}

CVariant::CVariant(int typeCode) : _type(typeCode), _bytes(uint64_t{16}, "-") {}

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

CVariant& CVariant::operator=(const CIPAddress& address) {
  const CVariantSubType family = CVariantSubType::type(address.type());
  _address = address;
  _type = CVariantType::kIpAddress;
  _subType = family;
  return *this;
}

CVariant& CVariant::operator=(const CEndpoint& endpoint) {
  _endpoint = endpoint;
  _type = CVariantType::kEndpoint;
  _subType = CVariantSubType::kGeneral;
  return *this;
}

CVariant& CVariant::operator=(const CHexStore& bytes) {
  _bytes = bytes;
  _type = CVariantType::kByteSequence;
  _subType = CVariantSubType::kGeneral;
  return *this;
}

CVariant& CVariant::operator=(bool value) {
  _boolean = value;
  _type = CVariantType::kBoolean;
  _subType = CVariantSubType::kGeneral;
  return *this;
}

CVariant& CVariant::operator=(int64_t value) {
  _integer = value;
  _type = CVariantType::kInteger;
  _subType = CVariantSubType::kGeneral;
  return *this;
}

CVariant& CVariant::operator=(uint64_t value) {
  _uinteger = value;
  _type = CVariantType::kUInteger;
  _subType = CVariantSubType::kGeneral;
  return *this;
}

CVariant& CVariant::operator=(const CTimeT& value) {
  _time = value;
  _type = CVariantType::kTime;
  _subType = CVariantSubType::kGeneral;
  return *this;
}

void CVariant::setType(unsigned char code) { _type = code; }

void CVariant::setSubType(int code) { _subType = static_cast<unsigned char>(code); }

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
  CVariantConversion::assign(_type, std::move(text), *this);
  return *this;
}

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

CHexStore CVariant::hexstore() const {
  if (_type.value() == CVariantType::kByteSequence) return _bytes;
  CVariant copy(*this);
  copy.convert(CVariantType::kByteSequence, CVariantSubType::kGeneral);
  return copy._bytes;
}

CEndpoint CVariant::endpoint() const {
  if (_type.value() == CVariantType::kEndpoint) return _endpoint;
  CVariant copy(*this);
  copy.convert(CVariantType::kEndpoint, CVariantSubType::kGeneral);
  return copy._endpoint;
}

int64_t CVariant::integer() const {
  if (_type.value() == CVariantType::kInteger) return _integer;
  CVariant copy(*this);
  copy.convert(CVariantType::kInteger, CVariantSubType::kGeneral);
  return copy._integer;
}

uint64_t CVariant::uinteger() const {
  if (_type.value() == CVariantType::kUInteger) return _uinteger;
  CVariant copy(*this);
  copy.convert(CVariantType::kUInteger, CVariantSubType::kGeneral);
  return copy._uinteger;
}

bool CVariant::boolean() const {
  if (_type.value() == CVariantType::kBoolean) return _boolean;
  CVariant copy(*this);
  copy.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  return copy._boolean;
}

CTimeT CVariant::time() const {
  if (_type.value() == CVariantType::kTime) return _time;
  CVariant copy(*this);
  copy.convert(CVariantType::kTime, CVariantSubType::kGeneral);
  return copy._time;
}

std::string CVariant::string(const char* separator) const {
  if (_type.value() == CVariantType::kString) return _text;
  CVariant copy(*this);
  copy.convert(CVariantType::kString, CVariantSubType::kGeneral, separator);
  return copy._text;
}

CIPAddress CVariant::ipaddress(int subType, bool exact) const {
  if (_type.value() == CVariantType::kIpAddress) {
    CIPAddress address(_address);
    if (!exact && _subType.value() != subType) {
      address.mapTo(CVariantSubType::addressType(subType));
    }
    return address;
  }
  if (subType != CVariantSubType::kIPv4 && subType != CVariantSubType::kIPv6) {
    QELM_THROW("CVariant::ipaddress",
               CMessage("Cannot convert variant '%1' (type '%2') to an ip address.")
                   << string() << _type.string(),
               CMessage("No explicit target address family specified."));
  }
  CVariant copy(*this);
  copy.convert(CVariantType::kIpAddress, subType);
  return copy.ipaddress(subType, true);
}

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

CVariant CVariant::operator!() const {
  CVariant result(*this);
  result.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  result._boolean = !result._boolean;
  return result;
}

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

}  // namespace qelm
