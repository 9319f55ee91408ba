// One IPv4 or IPv6 address, or none yet (type 255), kept in network byte order. The IPv4 and
// IPv6 bytes are separate fields; the type names the one in use. A plain value: no lock, copies
// are independent.
#pragma once

#include "standard/CObject.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelm {

class CIPAddress : public CObject {
 public:
  static constexpr int32_t kTypeV4 = 4;
  static constexpr int32_t kTypeV6 = 6;
  static constexpr int32_t kTypeUnknown = 255;

  /// All-zero address of `type`; the type is stored as given (callers pass 4, 6 or 255).
  explicit CIPAddress(int32_t type = kTypeUnknown);
  /// `value` (network order) becomes the last four bytes: the whole address for type 4, bytes 12
  /// to 15 for type 6 (the rest zero); any other type only stores the type.
  CIPAddress(uint32_t value, int32_t type);
  /// `set` with the bytes; a length other than 4 or 16 throws (see `set`).
  CIPAddress(const unsigned char* raw, size_t length);
  /// IPv4 from the four bytes as stored.
  explicit CIPAddress(const in_addr& address);
  /// IPv6 from the sixteen bytes as stored.
  explicit CIPAddress(const in6_addr& address);
  /// Parses the text (see `_set`); a text that is no address throws.
  explicit CIPAddress(const char* text);
  explicit CIPAddress(const std::string& text);
  CIPAddress(const CIPAddress& other) = default;
  CIPAddress& operator=(const CIPAddress& other) = default;
  /// IPv4 or IPv6 from the bytes as stored, which may be this address's own.
  CIPAddress& operator=(const in_addr& address);
  CIPAddress& operator=(const in6_addr& address);
  /// `_set` on the text; throws as `_set`, leaving the address unknown.
  CIPAddress& operator=(const char* text);
  ~CIPAddress() override;

  using CObject::set;
  /// `_set` on the text.
  void set(const std::string& text) override;
  /// Canonical text: dotted decimal, or the standard compressed IPv6 form ("::1"). Throws
  /// "Illegal operation." / "Unknown address types cannot be serialized." for the unknown type.
  std::string string() const override;

  /// Type 255 and both byte fields zero.
  void reset();

  int32_t type() const { return _type; }
  bool isValid() const { return _type != kTypeUnknown; }
  /// 4, 16, or 0 for the unknown type.
  size_t length() const;
  /// The bytes of the field the type names. Throws "Illegal operation." / "Unknown address types
  /// cannot provide raw address values." for the unknown type.
  unsigned char* raw_addr();
  const unsigned char* raw_addr() const;
  /// AF_INET or AF_INET6. Throws "Illegal operation." / "Unknown address types do not have an
  /// address family." for the unknown type.
  int addr_family() const;
  /// `reset`, then IPv4 from 4 bytes or IPv6 from 16, which may be this address's own. Any other
  /// length throws "Illegal operation." / "Address length does not match any known address type."
  /// and leaves the address unknown and all zero. Returns true.
  bool set(const unsigned char* raw, size_t length);
  /// The any address of the current type. The unknown type throws "Illegal operation." /
  /// "Unknown address types do not have an 'any' value.".
  void set_inaddr_any();
  /// 127.0.0.1 or ::1. The unknown type throws "Illegal operation." / "Unknown address types do
  /// not have a loopback value.".
  void setLoopback();
  /// Type 4: the address as an unsigned 32-bit number; otherwise high × 2^64 + low of the IPv6
  /// bytes read as two unsigned 64-bit numbers in network order.
  double toDouble() const;
  /// Both byte fields zero (so an unknown address counts as zero).
  bool isZero() const;
  /// Every byte of the raw address is 0xFF; true for the unknown type, which has none.
  bool isAllOnes() const;
  /// Whether `_set` would make the text an IPv4 or IPv6 address. Never throws.
  static bool isIpAddress(const std::string& text);
  /// The same, and when it would, `address` becomes that address (else unknown): one parse for a
  /// caller that wants both.
  static bool isIpAddress(const std::string& text, CIPAddress& address);

  /// Parses the text up to its first NUL byte. A text with a ':' is IPv6, optionally in
  /// brackets followed by ":port" and with a "%zone" (port and zone are dropped). Any other text
  /// is a dotted quad of four components read like atoi (leading white space and a sign allowed,
  /// reading stops at the first non-digit), each 1 to 255 or written with '0's only; one trailing
  /// '.' is allowed. Throws "Cannot create an ip address." / "Text '%1' is not a valid IP
  /// address." and leaves the address unknown.
  void _set(const std::string& text);
  /// Dotted decimal of the IPv4 bytes into `buffer`. Throws "Failed to convert ipv4 address to
  /// text." with the system error when the buffer is too small.
  void _v4string(char* buffer, size_t size) const;
  /// Compressed IPv6 text of the IPv6 bytes into `buffer`. Throws "Failed to convert ipv6 address
  /// to text." with the system error when the buffer is too small.
  void _v6string(char* buffer, size_t size) const;
  /// Fixed width: "%03u.%03u.%03u.%03u", or eight groups "%04x" joined by ':'. The unknown type
  /// throws "Illegal operation." / "Unknown address types cannot be serialized.".
  std::string fat_string() const;

  // Arithmetic wraps modulo 2^32 or 2^128. Operands of different types throw "Illegal
  // operation." / "Type mismatch between ip addresses."; the unknown type throws the `raw_addr`
  // failure. A throwing operation leaves the address unchanged.
  CIPAddress& operator+=(const CIPAddress& other);
  CIPAddress& operator-=(const CIPAddress& other);
  CIPAddress& operator++();
  CIPAddress& operator--();
  CIPAddress operator++(int);
  CIPAddress operator--(int);
  CIPAddress operator+(const CIPAddress& other) const;
  CIPAddress operator-(const CIPAddress& other) const;
  CIPAddress operator|(const CIPAddress& other) const;
  CIPAddress operator&(const CIPAddress& other) const;
  CIPAddress operator^(const CIPAddress& other) const;
  CIPAddress& operator|=(const CIPAddress& other);
  CIPAddress& operator&=(const CIPAddress& other);
  CIPAddress& operator^=(const CIPAddress& other);
  /// Complements every byte of this address in place and returns a copy of the result.
  CIPAddress operator~();
  /// Shift the raw address as one big-endian number; a negative count throws (CBitShift).
  CIPAddress& operator<<=(int64_t bits);
  CIPAddress& operator>>=(int64_t bits);

  /// Same type and bytes. Two unknown addresses throw the `raw_addr` failure; an unknown and a
  /// known address are unequal.
  bool operator==(const CIPAddress& other) const;
  bool operator!=(const CIPAddress& other) const;
  /// Every IPv6 address is greater than every IPv4 address; the same type compares bytes from
  /// the first. An unknown operand throws "Illegal operation." / "Cannot compare ip addresses of
  /// unknown type.".
  bool operator>(const CIPAddress& other) const;
  /// Neither equal nor greater (so it throws as those do).
  bool operator<(const CIPAddress& other) const;
  bool operator<=(const CIPAddress& other) const;
  bool operator>=(const CIPAddress& other) const;

  /// A copy keeping the first `bits` bits and zeroing the rest. More bits than the address has
  /// throw "Cannot create prefix from ip address." / "Address contains less than %1 bits.".
  CIPAddress createPrefix(uint64_t bits) const;
  /// Type 6 within ::ffff:0:0/96.
  bool isV6MappedV4() const;
  /// Converts in place between IPv4 and ::ffff:a.b.c.d (the other field is left as it was); the
  /// same type does nothing. To 4 from an address that is not v4-mapped throws "Cannot map
  /// address %1 to ipv4." / "Address is not a v6-mapped-v4 address."; a target other than 4 or 6
  /// throws "Illegal operation." / "Unknown address type cannot be mapped to another type.". The
  /// unknown type maps to 6 from its zero IPv4 field.
  void mapTo(int32_t type);

  /// 3 zero, 2 all ones, 1 multicast (224.0.0.0 to 239.255.255.255, or ff00::/8), 0 unicast.
  int32_t addressKind() const;
  /// 0 loopback or interface-local, 1 link-local, 2 site-local, 3 organisation-local, 4 global,
  /// 5 the global unicast range 2000::/3, 6 none of these. IPv4 knows only 0 (127.0.0.1) and 4.
  int32_t addressScope() const;
  bool isLoopback() const;
  bool isLinkLocal() const;
  bool isSiteLocal() const;

 private:
  /// `_set` without the throw, for the callers that only ask: returns whether the text is an
  /// address; a text that is not leaves the address unknown and all zero.
  bool _parse(const std::string& text);
  void _checkSameType(const CIPAddress& other, const char* function) const;
  template <class Combine>
  CIPAddress& _combine(const CIPAddress& other, const char* function, Combine combine);

  int32_t _type = kTypeUnknown;
  in_addr _v4{};
  in6_addr _v6{};
};

}  // namespace qelm
