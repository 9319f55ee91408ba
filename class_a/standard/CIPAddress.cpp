/*
 * Implements the address value: parsing text into the IPv4 or IPv6 field, canonical and
 * fixed-width text, and arithmetic and bit operations on the bytes as one big-endian number. The
 * type decides which field every operation reads. Most operations go through `raw_addr`, which
 * throws for the unknown type, and `_checkSameType` refuses mixed operands before any byte is
 * written. Parsing goes through `_parse`, which reports failure by its result. `_set` adds the
 * throw on top of it, and `isIpAddress` uses it to ask without one.
 */
#include "standard/CIPAddress.h"

#include "platform/SystemError.h"
#include "standard/CBitShift.h"
#include "standard/CByteOrderConversion.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qelm {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isZoneChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
         c == '.';
}

// An empty component is not written with zeros, so it is refused.
bool onlyZeros(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c != '0') return false;
  }
  return true;
}

// The Windows text-to-address call accepted "[addr]:port", "[addr]" and "addr%zone" and kept
// neither port nor zone; inet_pton knows only the bare address, so the decorations go first.
bool bareV6(std::string text, std::string& bare) {
  // In "[::1]:8080" the text after ']' is ":8080"; the port must be ':' and one to five digits, at
  // most 65535. Five digits cannot overflow the uint32_t, and "[::1]:70000" is refused.
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    const std::string after = text.substr(close + 1);
    text = text.substr(1, close - 1);
    if (!after.empty()) {
      if (after[0] != ':' || after.size() < 2 || after.size() > 6) return false;
      uint32_t port = 0;
      for (size_t i = 1; i < after.size(); ++i) {
        if (!isDigit(after[i])) return false;
        port = port * 10 + static_cast<uint32_t>(after[i] - '0');
      }
      if (port > 65535) return false;
    }
  }
  // "fe80::1%eth0" keeps "fe80::1"; a '%' with nothing after it, or a zone character outside the
  // set, refuses the text.
  const size_t percent = text.find('%');
  if (percent != std::string::npos) {
    if (percent + 1 == text.size()) return false;
    for (size_t i = percent + 1; i < text.size(); ++i) {
      if (!isZoneChar(text[i])) return false;
    }
    text.erase(percent);
  }
  bare = text;
  return true;
}

// memcpy reads the eight bytes whatever their alignment before they are turned to host order.
uint64_t readNetwork64(const unsigned char* bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return CByteOrderConversion::ntoh64(value);
}

uint32_t readNetwork32(const in_addr& address) {
  return CByteOrderConversion::ntoh32(static_cast<uint32_t>(address.s_addr));
}

}  // namespace

CIPAddress::CIPAddress(int32_t type) { _type = type; }

// The bytes of `value` are copied as stored, so a value already in network order lands in the
// address unchanged.
CIPAddress::CIPAddress(uint32_t value, int32_t type) {
  _type = type;
  if (type == kTypeV4) std::memcpy(&_v4, &value, 4);
  if (type == kTypeV6) std::memcpy(_v6.s6_addr + 12, &value, 4);
}

CIPAddress::CIPAddress(const unsigned char* raw, size_t length) { set(raw, length); }

CIPAddress::CIPAddress(const in_addr& address) { *this = address; }

CIPAddress::CIPAddress(const in6_addr& address) { *this = address; }

// A null text is read as the empty text, which is no address and so throws.
CIPAddress::CIPAddress(const char* text) { _set(text != nullptr ? text : ""); }

CIPAddress::CIPAddress(const std::string& text) { _set(text); }

CIPAddress::~CIPAddress() = default;

// The bytes given may be this address's own (`raw_addr`): each assignment reads them before
// `reset` clears them.

CIPAddress& CIPAddress::operator=(const in_addr& address) {
  const in_addr bytes = address;
  reset();
  _v4 = bytes;
  _type = kTypeV4;
  return *this;
}

CIPAddress& CIPAddress::operator=(const in6_addr& address) {
  const in6_addr bytes = address;
  reset();
  _v6 = bytes;
  _type = kTypeV6;
  return *this;
}

CIPAddress& CIPAddress::operator=(const char* text) {
  _set(text != nullptr ? text : "");
  return *this;
}

void CIPAddress::set(const std::string& text) { _set(text); }

// Both fields are cleared, not just the one in use, because `isZero` looks at both.
void CIPAddress::reset() {
  _type = kTypeUnknown;
  std::memset(&_v4, 0, sizeof _v4);
  std::memset(&_v6, 0, sizeof _v6);
}

size_t CIPAddress::length() const {
  if (_type == kTypeV4) return 4;
  if (_type == kTypeV6) return 16;
  return 0;
}

unsigned char* CIPAddress::raw_addr() {
  // The const version holds the type check, so both versions throw alike for the unknown type.
  return const_cast<unsigned char*>(static_cast<const CIPAddress*>(this)->raw_addr());
}

const unsigned char* CIPAddress::raw_addr() const {
  if (_type == kTypeV4) return reinterpret_cast<const unsigned char*>(&_v4);
  if (_type == kTypeV6) return _v6.s6_addr;
  QELM_THROW("CIPAddress::raw_addr", CMessage("Illegal operation."),
             CMessage("Unknown address types cannot provide raw address values."));
}

int CIPAddress::addr_family() const {
  if (_type == kTypeV4) return AF_INET;
  if (_type == kTypeV6) return AF_INET6;
  QELM_THROW("CIPAddress::addr_family", CMessage("Illegal operation."),
             CMessage("Unknown address types do not have an address family."));
}

bool CIPAddress::set(const unsigned char* raw, size_t length) {
  if (length != 4 && length != 16) {
    reset();
    QELM_THROW("CIPAddress::set", CMessage("Illegal operation."),
               CMessage("Address length does not match any known address type."));
  }
  assert(raw != nullptr && "an address of some length needs its bytes");
  if (length == 4) {
    in_addr bytes;
    std::memcpy(&bytes, raw, 4);
    *this = bytes;
    return true;
  }
  in6_addr bytes;
  std::memcpy(&bytes, raw, 16);
  *this = bytes;
  return true;
}

void CIPAddress::set_inaddr_any() {
  if (!isValid()) {
    QELM_THROW("CIPAddress::set_inaddr_any", CMessage("Illegal operation."),
               CMessage("Unknown address types do not have an 'any' value."));
  }
  // Only the field in use is cleared, and the type is kept.
  std::memset(raw_addr(), 0, length());
}

void CIPAddress::setLoopback() {
  if (!isValid()) {
    QELM_THROW("CIPAddress::setLoopback", CMessage("Illegal operation."),
               CMessage("Unknown address types do not have a loopback value."));
  }
  unsigned char* raw = raw_addr();
  std::memset(raw, 0, length());
  if (_type == kTypeV4) raw[0] = 127;
  raw[length() - 1] = 1;
}

double CIPAddress::toDouble() const {
  if (_type == kTypeV4) return static_cast<double>(readNetwork32(_v4));
  const double high = static_cast<double>(readNetwork64(_v6.s6_addr));
  const double low = static_cast<double>(readNetwork64(_v6.s6_addr + 8));
  // The constant is 2^64: the high half is scaled past the low half.
  return high * 18446744073709551616.0 + low;
}

bool CIPAddress::isZero() const {
  static const in6_addr zero{};
  // Both fields are checked whatever the type, which makes a reset unknown address count as zero.
  return _v4.s_addr == 0 && std::memcmp(&_v6, &zero, sizeof zero) == 0;
}

bool CIPAddress::isAllOnes() const {
  // Answered before `raw_addr`, which would throw for the unknown type.
  if (!isValid()) return true;
  const unsigned char* raw = raw_addr();
  for (size_t i = 0; i < length(); ++i) {
    if (raw[i] != 0xFF) return false;
  }
  return true;
}

// Recognising a text is part of reading every literal of the expression language, where most
// texts are no address: asking must not cost a throw.
bool CIPAddress::isIpAddress(const std::string& text) {
  // The scratch address absorbs the parse, so the caller's objects are untouched.
  CIPAddress scratch;
  return scratch._parse(text);
}

bool CIPAddress::isIpAddress(const std::string& text, CIPAddress& address) {
  return address._parse(text);
}

void CIPAddress::_set(const std::string& input) {
  if (_parse(input)) return;
  // The message quotes the text up to its first NUL, the same part `_parse` read.
  QELM_THROW("CIPAddress::_set", CMessage("Cannot create an ip address."),
             CMessage("Text '%1' is not a valid IP address.") << std::string(input.c_str()));
}

bool CIPAddress::_parse(const std::string& input) {
  // Clearing first means a refused text leaves no trace of an earlier address.
  reset();
  // The text ends at its first NUL byte. It is looked at in place: most texts asked about are
  // no address, and are answered without a copy.
  const std::string_view text(input.c_str());
  if (text.find(':') != std::string_view::npos) {
    std::string bare;
    if (bareV6(std::string(text), bare) && inet_pton(AF_INET6, bare.c_str(), &_v6) == 1) {
      _type = kTypeV6;
    }
  } else if (std::count(text.begin(), text.end(), '.') >= 3) {
    // Four components need three dots.
    std::string rest(text);
    unsigned char bytes[4] = {};
    bool accepted = true;
    for (int i = 0; i < 4 && accepted; ++i) {
      std::string component;
      if (!next_token(rest, '.', component)) {
        accepted = false;
        break;
      }
      // atoi reading: "01" gives 1 and is kept, while " 0" gives 0 without being all zeros and is
      // refused.
      const int32_t value = atoi_saturated(component);  // atoi, as the design reads a component
      accepted = (value >= 1 && value <= 255) || (value == 0 && onlyZeros(component));
      bytes[i] = static_cast<unsigned char>(value);
    }
    // Anything `next_token` leaves in `rest` after four components refuses the text.
    if (accepted && rest.empty()) set(bytes, 4);
  }
  // A refused text ends unknown with both fields zero, as the header promises.
  if (_type == kTypeUnknown) reset();
  return _type != kTypeUnknown;
}

void CIPAddress::_v4string(char* buffer, size_t size) const {
  if (inet_ntop(AF_INET, &_v4, buffer, static_cast<socklen_t>(size)) == nullptr) {
    // The error is read at once, before another call can replace it.
    const int code = platform::lastError();
    QELM_THROW_SYS("CIPAddress::_v4string", code, CMessage("Failed to convert ipv4 address to text."),
                   CMessage());
  }
}

void CIPAddress::_v6string(char* buffer, size_t size) const {
  if (inet_ntop(AF_INET6, &_v6, buffer, static_cast<socklen_t>(size)) == nullptr) {
    const int code = platform::lastError();
    QELM_THROW_SYS("CIPAddress::_v6string", code, CMessage("Failed to convert ipv6 address to text."),
                   CMessage());
  }
}

std::string CIPAddress::string() const {
  // 256 bytes is more than the longest text inet_ntop writes, 46 bytes for IPv6 with its NUL.
  char buffer[256] = {};
  if (_type == kTypeV4) {
    _v4string(buffer, sizeof buffer);
    return buffer;
  }
  if (_type == kTypeV6) {
    _v6string(buffer, sizeof buffer);
    return buffer;
  }
  QELM_THROW("CIPAddress::string", CMessage("Illegal operation."),
             CMessage("Unknown address types cannot be serialized."));
}

std::string CIPAddress::fat_string() const {
  // The fixed forms need 16 bytes for IPv4 and 40 for IPv6, NUL included.
  char buffer[64] = {};
  if (_type == kTypeV4) {
    const unsigned char* b = raw_addr();
    std::snprintf(buffer, sizeof buffer, "%03u.%03u.%03u.%03u", b[0], b[1], b[2], b[3]);
    return buffer;
  }
  if (_type == kTypeV6) {
    const unsigned char* b = raw_addr();
    unsigned groups[8];
    // Each group joins two bytes high first, so ::1 prints as seven "0000" groups and "0001".
    for (int i = 0; i < 8; ++i) groups[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
    std::snprintf(buffer, sizeof buffer, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", groups[0],
                  groups[1], groups[2], groups[3], groups[4], groups[5], groups[6], groups[7]);
    return buffer;
  }
  QELM_THROW("CIPAddress::fat_string", CMessage("Illegal operation."),
             CMessage("Unknown address types cannot be serialized."));
}

void CIPAddress::_checkSameType(const CIPAddress& other, const char* function) const {
  if (_type != other._type) {
    QELM_THROW(function, CMessage("Illegal operation."),
               CMessage("Type mismatch between ip addresses."));
  }
}

CIPAddress& CIPAddress::operator+=(const CIPAddress& other) {
  _checkSameType(other, "CIPAddress::operator+=");
  if (_type == kTypeV4) {
    const uint32_t sum = readNetwork32(_v4) + readNetwork32(other._v4);
    _v4.s_addr = CByteOrderConversion::hton32(sum);
    return *this;
  }
  // Reading `other` first means a throw for the unknown type comes before any byte of this address
  // is written.
  const unsigned char* right = other.raw_addr();
  unsigned char* left = raw_addr();
  unsigned carry = 0;
  // Bytes are added from the last one up, carrying into the byte before. A carry out of byte 0 is
  // dropped, which gives the sum modulo 2^128.
  for (size_t i = 16; i-- > 0;) {
    const unsigned sum = carry + left[i] + right[i];
    left[i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
  return *this;
}

CIPAddress& CIPAddress::operator-=(const CIPAddress& other) {
  _checkSameType(other, "CIPAddress::operator-=");
  if (_type == kTypeV4) {
    const uint32_t difference = readNetwork32(_v4) - readNetwork32(other._v4);
    _v4.s_addr = CByteOrderConversion::hton32(difference);
    return *this;
  }
  CIPAddress negated(other);
  // `operator~` complements `negated` in place, so the discarded return value does not matter.
  // With ++ this gives the two's complement. Example: ::5 − ::3 adds ff…fd to ::5, and the dropped
  // carry leaves ::2.
  ~negated;
  ++negated;
  return *this += negated;
}

CIPAddress& CIPAddress::operator++() {
  // For the unknown type `one` stays unknown and the arithmetic throws its `raw_addr` failure.
  CIPAddress one(_type);
  if (isValid()) one.raw_addr()[one.length() - 1] = 1;
  return *this += one;
}

CIPAddress& CIPAddress::operator--() {
  CIPAddress one(_type);
  if (isValid()) one.raw_addr()[one.length() - 1] = 1;
  return *this -= one;
}

CIPAddress CIPAddress::operator++(int) {
  const CIPAddress before(*this);
  ++*this;
  return before;
}

CIPAddress CIPAddress::operator--(int) {
  const CIPAddress before(*this);
  --*this;
  return before;
}

CIPAddress CIPAddress::operator+(const CIPAddress& other) const { return CIPAddress(*this) += other; }
CIPAddress CIPAddress::operator-(const CIPAddress& other) const { return CIPAddress(*this) -= other; }
CIPAddress CIPAddress::operator|(const CIPAddress& other) const { return CIPAddress(*this) |= other; }
CIPAddress CIPAddress::operator&(const CIPAddress& other) const { return CIPAddress(*this) &= other; }
CIPAddress CIPAddress::operator^(const CIPAddress& other) const { return CIPAddress(*this) ^= other; }

// Operands of different families would read past the right operand's field, so they are refused
// like the arithmetic does.
template <class Combine>
CIPAddress& CIPAddress::_combine(const CIPAddress& other, const char* function, Combine combine) {
  _checkSameType(other, function);
  const unsigned char* right = other.raw_addr();
  unsigned char* left = raw_addr();
  for (size_t i = 0; i < length(); ++i) left[i] = combine(left[i], right[i]);
  return *this;
}

CIPAddress& CIPAddress::operator|=(const CIPAddress& other) {
  return _combine(other, "CIPAddress::operator|=",
                  [](unsigned char a, unsigned char b) { return static_cast<unsigned char>(a | b); });
}

CIPAddress& CIPAddress::operator&=(const CIPAddress& other) {
  return _combine(other, "CIPAddress::operator&=",
                  [](unsigned char a, unsigned char b) { return static_cast<unsigned char>(a & b); });
}

CIPAddress& CIPAddress::operator^=(const CIPAddress& other) {
  return _combine(other, "CIPAddress::operator^=",
                  [](unsigned char a, unsigned char b) { return static_cast<unsigned char>(a ^ b); });
}

CIPAddress CIPAddress::operator~() {
  unsigned char* raw = raw_addr();
  for (size_t i = 0; i < length(); ++i) raw[i] = static_cast<unsigned char>(~raw[i]);
  return *this;
}

CIPAddress& CIPAddress::operator<<=(int64_t bits) {
  CBitShift::left(raw_addr(), length(), bits);
  return *this;
}

CIPAddress& CIPAddress::operator>>=(int64_t bits) {
  CBitShift::right(raw_addr(), length(), bits);
  return *this;
}

bool CIPAddress::operator==(const CIPAddress& other) const {
  // Different types answer before `raw_addr`, so an unknown and a known address compare without a
  // throw.
  if (_type != other._type) return false;
  const unsigned char* right = other.raw_addr();
  return std::memcmp(raw_addr(), right, length()) == 0;
}

bool CIPAddress::operator!=(const CIPAddress& other) const { return !(*this == other); }

bool CIPAddress::operator>(const CIPAddress& other) const {
  if (!isValid() || !other.isValid()) {
    QELM_THROW("CIPAddress::operator>", CMessage("Illegal operation."),
               CMessage("Cannot compare ip addresses of unknown type."));
  }
  if (_type != other._type) return _type == kTypeV6;
  return std::memcmp(raw_addr(), other.raw_addr(), length()) > 0;
}

bool CIPAddress::operator<(const CIPAddress& other) const {
  // An unknown operand throws in `==` when both are unknown, otherwise in `>`.
  return !(*this == other) && !(*this > other);
}

bool CIPAddress::operator<=(const CIPAddress& other) const {
  return *this < other || *this == other;
}

bool CIPAddress::operator>=(const CIPAddress& other) const {
  return *this > other || *this == other;
}

CIPAddress CIPAddress::createPrefix(uint64_t bits) const {
  const uint64_t width = 8 * length();
  if (bits > width) {
    QELM_THROW("CIPAddress::createPrefix", CMessage("Cannot create prefix from ip address."),
               CMessage("Address contains less than %1 bits.") << static_cast<uint32_t>(bits));
  }
  CIPAddress prefix(*this);
  const auto dropped = static_cast<int64_t>(width - bits);
  prefix >>= dropped;
  prefix <<= dropped;
  return prefix;
}

bool CIPAddress::isV6MappedV4() const {
  static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return _type == kTypeV6 && std::memcmp(_v6.s6_addr, mappedPrefix, sizeof mappedPrefix) == 0;
}

void CIPAddress::mapTo(int32_t type) {
  if (type == _type) return;
  if (type == kTypeV4) {
    if (!isV6MappedV4()) {
      QELM_THROW("CIPAddress::mapTo", CMessage("Cannot map address %1 to ipv4.") << *this,
                 CMessage("Address is not a v6-mapped-v4 address."));
    }
    std::memcpy(&_v4, _v6.s6_addr + 12, 4);
    _type = kTypeV4;
    return;
  }
  if (type == kTypeV6) {
    std::memset(_v6.s6_addr, 0, 10);
    _v6.s6_addr[10] = 0xFF;
    _v6.s6_addr[11] = 0xFF;
    std::memcpy(_v6.s6_addr + 12, &_v4, 4);
    _type = kTypeV6;
    return;
  }
  QELM_THROW("CIPAddress::mapTo", CMessage("Illegal operation."),
             CMessage("Unknown address type cannot be mapped to another type."));
}

int32_t CIPAddress::addressKind() const {
  // Zero is asked first. An unknown address is zero, so it never reaches `isAllOnes`, which would
  // call it all ones, or `raw_addr`, which would throw.
  if (isZero()) return 3;
  if (isAllOnes()) return 2;
  const unsigned char first = raw_addr()[0];
  if (_type == kTypeV4) return (first >= 224 && first <= 239) ? 1 : 0;
  return first == 0xFF ? 1 : 0;
}

int32_t CIPAddress::addressScope() const {
  const int32_t kind = addressKind();
  if (_type == kTypeV4) {
    if (kind != 0) return 4;
    const unsigned char* b = raw_addr();
    return (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1) ? 0 : 4;
  }
  if (kind == 3) return 4;
  if (kind == 2) return 6;
  const unsigned char* b = raw_addr();
  if (kind == 1) {
    // The low half of the second byte is the multicast scope: ff02::1 has 2 and gives 1,
    // link-local.
    switch (b[1] & 0x0F) {
      case 1: return 0;
      case 2: return 1;
      case 5: return 2;
      case 8: return 3;
      case 14: return 4;
      default: return 6;
    }
  }
  CIPAddress loopback(kTypeV6);
  loopback.setLoopback();
  if (*this == loopback) return 0;
  // The mask keeps the first ten bits: fe80::1 and febf::1 both give 0xFE80, so both are
  // link-local.
  const unsigned prefix = ((unsigned{b[0]} << 8) | b[1]) & 0xFFC0u;
  if (prefix == 0xFE80u) return 1;
  if (prefix == 0xFEC0u) return 2;
  // The first three bits 001 mark 2000::/3: 2001:db8::1 has 0x20 and gives 5.
  return (b[0] & 0xE0) == 0x20 ? 5 : 4;
}

bool CIPAddress::isLoopback() const { return addressKind() == 0 && addressScope() == 0; }
bool CIPAddress::isLinkLocal() const { return addressKind() == 0 && addressScope() == 1; }
bool CIPAddress::isSiteLocal() const { return addressKind() == 0 && addressScope() == 2; }

}  // namespace qelm
