/*
 * An IP address plus port on top of ACE_INET_Addr. The raw sockaddr_in or sockaddr_in6 is written
 * into the base's address area, and the family is inferred from the stored size (kV4Size or
 * kV6Size). Text goes through splitText into a host and a port part. _set then takes the host as a
 * literal IP or resolves it with CHostInfo, and sets the port last. The const address getter
 * refills a cached CIPAddress member and returns a reference to it. Equality and ordering use
 * address, port and scope id.
 */
#include "standard/CEndpoint.h"

#include "standard/CByteOrderConversion.h"
#include "standard/CHostInfo.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace qelm {
namespace {

// The code copies kV6Size bytes at once and tells the family apart by size alone, so both
// constants must match the system structures.
static_assert(sizeof(sockaddr_in) == CEndpoint::kV4Size, "IPv4 socket address size");
static_assert(sizeof(sockaddr_in6) == CEndpoint::kV6Size, "IPv6 socket address size");

}  // namespace

CEndpoint::CEndpoint() = default;

CEndpoint::CEndpoint(const CEndpoint& other)
    : ACE_INET_Addr(other), CObject(other), _address(other._address) {}

// The family field chooses how many bytes are copied: the size of the matching structure. Any
// other family throws.
CEndpoint::CEndpoint(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    _store(address, kV4Size, AF_INET);
    return;
  }
  if (address->sa_family == AF_INET6) {
    _store(address, kV6Size, AF_INET6);
    return;
  }
  QELM_THROW("CEndpoint::CEndpoint", CMessage("Cannot construct endpoint."),
             CMessage("Unknown protocol family."));
}

CEndpoint::CEndpoint(const ACE_INET_Addr& address) : ACE_INET_Addr(address) {}

// ip_address keeps whatever port is in the area; setPort then writes the requested one.
CEndpoint::CEndpoint(const CIPAddress& address, uint32_t port) {
  ip_address(address);
  setPort(port);
}

// A null pointer is parsed as empty text.
CEndpoint::CEndpoint(const char* text) { _set(text != nullptr ? text : ""); }

CEndpoint::CEndpoint(const std::string& text) { _set(text); }

CEndpoint& CEndpoint::operator=(const CEndpoint& other) {
  if (&other == this) return *this;
  // The whole IPv6-sized area is copied whatever the family; the other's type and size then decide
  // how it is read.
  std::memcpy(get_addr(), other.get_addr(), kV6Size);
  base_set(other.get_type(), other.get_size());
  _address = other._address;
  return *this;
}

CEndpoint& CEndpoint::operator=(const char* text) {
  _set(text != nullptr ? text : "");
  return *this;
}

CEndpoint::~CEndpoint() = default;

void CEndpoint::set(const std::string& text) { setText(text); }

std::string CEndpoint::string() const {
  const CIPAddress& address = ip_address();
  const std::string host = address.string();
  // IPv4 prints as "host:port"; other types go in brackets, as in "[::1]:443". Text longer than
  // the buffer is cut off by snprintf.
  const char* format = address.type() == CIPAddress::kTypeV4 ? "%s:%u" : "[%s]:%u";
  char buffer[320] = {};
  std::snprintf(buffer, sizeof buffer, format, host.c_str(), unsigned{port()});
  return buffer;
}

// The result of _set is dropped. A failed parse leaves the endpoint as it was, since _set writes
// only after the host is known.
CEndpoint& CEndpoint::parse(const std::string& text) {
  _set(text);
  return *this;
}

bool CEndpoint::setText(const std::string& text) { return _set(text); }

// As the Windows C library's atoi: a number beyond the int range gives INT_MAX or INT_MIN.
int32_t CEndpoint::readPort(const std::string& text) { return atoi_saturated(text); }

// If the first colon comes before any dot, the text is treated as a dotless host or an IPv6 form.
// "localhost:8080" gives host "localhost" and port part ":8080"; "fe80::1" is taken whole;
// "[::1]:443" gives "::1" and ":443". Text with a dot before its first colon, such as
// "example.com:80", goes through next_token. The port part keeps its leading separator, which _set
// drops.
bool CEndpoint::splitText(std::string text, std::string& host, std::string& portPart) {
  host.clear();
  portPart.clear();
  const size_t colon = text.find(':');
  const size_t dot = text.find('.');
  if (colon != std::string::npos && (dot == std::string::npos || colon < dot)) {
    const size_t bracket = text.find(']');
    if (bracket == std::string::npos) {
      // One colon: host and port; several: a bare IPv6 address.
      if (colon == text.rfind(':')) {
        host = text.substr(0, colon);
        portPart = text.substr(colon);
      } else {
        host = text;
      }
      return true;
    }
    // The first character is taken for the opening bracket and the one after ']' for the colon.
    host = bracket > 1 ? text.substr(1, bracket - 1) : std::string();
    // A text ending at ']' has no port part.
    if (bracket + 1 < text.size()) portPart = text.substr(bracket + 1);
    return true;
  }
  if (!next_token(text, ':', host)) return false;
  // What follows a further ':' is read past, as atoi stops at it.
  if (colon != std::string::npos) portPart = ":" + text;
  // Brackets are stripped only when they are the first or last characters of the host token.
  trim_left(host, '[');
  trim_right(host, ']');
  return true;
}

bool CEndpoint::_set(std::string text) {
  bool stopped = false;
  return _set(std::move(text), -1, stopped);
}

// A literal address is used directly. Any other host is resolved, and the first address returned
// is taken; a failed or empty resolution returns false without touching the endpoint. The port is
// written only after the address.
bool CEndpoint::_set(std::string text, int stopHandle, bool& stopped) {
  stopped = false;
  std::string host;
  std::string portPart;
  if (!splitText(std::move(text), host, portPart)) return false;

  if (CIPAddress::isIpAddress(host)) {
    ip_address(CIPAddress(host));
  } else {
    CHostInfo info;
    if (!info.resolveOrStop(host, CHostInfo::kResolverOrder, stopHandle, stopped) ||
        info.addresses.empty()) {
      return false;
    }
    ip_address(info.addresses.front());
  }
  // The first character, the ':' kept by splitText, is skipped. The saturated number is cast to 32
  // bits and setPort keeps the low 16: "70000" gives 4464, and "-1" gives 65535.
  setPort(static_cast<uint32_t>(readPort(portPart.empty() ? portPart : portPart.substr(1))));
  return true;
}

// Decided by the stored size, not by the family field.
int CEndpoint::protocol_family() const {
  if (get_size() == kV4Size) return AF_INET;
  if (get_size() == kV6Size) return AF_INET6;
  QELM_THROW("CEndpoint::protocol_family", CMessage("Cannot resolve protocol family."),
             CMessage("Unknown protocol family."));
}

// The reference points to a member that the next call on this object overwrites.
const CIPAddress& CEndpoint::ip_address() const {
  if (get_size() == kV4Size) {
    _address = static_cast<const sockaddr_in*>(get_addr())->sin_addr;
    return _address;
  }
  if (get_size() == kV6Size) {
    _address = static_cast<const sockaddr_in6*>(get_addr())->sin6_addr;
    return _address;
  }
  QELM_THROW("CEndpoint::ip_address", CMessage("Cannot resolve endpoint ip address."),
             CMessage("Unknown protocol family."));
}

void CEndpoint::ip_address(const CIPAddress& address) {
  // The port is read before the area is rewritten. sin_port and sin6_port share their place, so
  // the port survives a change of family.
  const uint16_t networkPort = static_cast<const sockaddr_in*>(get_addr())->sin_port;
  if (address.type() == CIPAddress::kTypeV4) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = networkPort;
    std::memcpy(&v4.sin_addr, address.raw_addr(), 4);
    // _store zeroes the area first, so a switch from IPv6 drops the old flow information and scope
    // id.
    _store(&v4, kV4Size, AF_INET);
    return;
  }
  if (address.type() == CIPAddress::kTypeV6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = networkPort;
    std::memcpy(&v6.sin6_addr, address.raw_addr(), 16);
    _store(&v6, kV6Size, AF_INET6);
    return;
  }
  QELM_THROW("CEndpoint::ip_address", CMessage("Cannot set endpoint address."),
             CMessage("Unknown ip address type."));
}

void CEndpoint::setType(int32_t type) {
  // An unknown type only zeroes the area; type and size stay, so the family can still be read from
  // the size.
  if (type == CIPAddress::kTypeUnknown) {
    clear();
    return;
  }
  // A CIPAddress built from the type alone, with the port reset to 0.
  ip_address(CIPAddress(type));
  setPort(0);
}

void CEndpoint::set_inaddr_any() {
  // Read, change and write back, which keeps the family and the port.
  CIPAddress address = ip_address();
  address.set_inaddr_any();
  ip_address(address);
}

void CEndpoint::setLoopback() {
  CIPAddress address = ip_address();
  address.setLoopback();
  ip_address(address);
}

void CEndpoint::clear() { std::memset(get_addr(), 0, static_cast<size_t>(get_size())); }

// sin_port and sin6_port share their place, so the port needs no family.
uint16_t CEndpoint::port() const {
  return CByteOrderConversion::ntoh16(static_cast<const sockaddr_in*>(get_addr())->sin_port);
}

void CEndpoint::setPort(uint32_t port) {
  // Bits above 16 are dropped, then the value is stored in network order.
  setNetworkPort(CByteOrderConversion::hton16(static_cast<uint16_t>(port & 0xFFFFu)));
}

void CEndpoint::setNetworkPort(uint16_t port) {
  static_cast<sockaddr_in*>(get_addr())->sin_port = port;
}

uint32_t CEndpoint::flowInfo() const {
  // An IPv4 endpoint has no flow information, so 0 is returned and a setter call is ignored.
  if (get_size() != kV6Size) return 0;
  return CByteOrderConversion::ntoh32(
      static_cast<uint32_t>(static_cast<const sockaddr_in6*>(get_addr())->sin6_flowinfo));
}

void CEndpoint::setFlowInfo(uint32_t flowInfo) {
  if (get_size() != kV6Size) return;
  static_cast<sockaddr_in6*>(get_addr())->sin6_flowinfo = CByteOrderConversion::hton32(flowInfo);
}

// Unlike the flow information, the zone travels in host order: it is an interface index.
uint32_t CEndpoint::scopeId() const {
  if (get_size() != kV6Size) return 0;
  return static_cast<const sockaddr_in6*>(get_addr())->sin6_scope_id;
}

void CEndpoint::setScopeId(uint32_t scopeId) {
  if (get_size() != kV6Size) return;
  static_cast<sockaddr_in6*>(get_addr())->sin6_scope_id = scopeId;
}

// Flow information takes no part in equality or ordering.
bool CEndpoint::operator==(const CEndpoint& other) const {
  return ip_address() == other.ip_address() && port() == other.port() &&
         scopeId() == other.scopeId();
}

bool CEndpoint::operator!=(const CEndpoint& other) const { return !(*this == other); }

bool CEndpoint::operator<(const CEndpoint& other) const {
  const CIPAddress left = ip_address();
  const CIPAddress right = other.ip_address();
  // The address ordering comes from CIPAddress; the port, then the scope id, break ties.
  if (left < right) return true;
  if (left > right) return false;
  if (port() != other.port()) return port() < other.port();
  return scopeId() < other.scopeId();
}

bool CEndpoint::operator>(const CEndpoint& other) const { return other < *this; }

bool CEndpoint::operator<=(const CEndpoint& other) const {
  return *this < other || *this == other;
}

bool CEndpoint::operator>=(const CEndpoint& other) const {
  return *this > other || *this == other;
}

// ACE's own setter keeps the previous family when an IPv6 address follows an IPv4 one, so the
// socket address is written here: the whole area zeroed, then the new bytes, type and size.
void CEndpoint::_store(const void* socketAddress, int size, int family) {
  // kV6Size is the larger size, so going from IPv6 to IPv4 leaves no stale bytes beyond the IPv4
  // part.
  std::memset(get_addr(), 0, kV6Size);
  std::memcpy(get_addr(), socketAddress, static_cast<size_t>(size));
  base_set(family, size);
}

std::string endpointName(const CEndpoint& endpoint) {
  // The reverse-looked-up name, ":" and the decimal port. An IPv6 host gets no brackets here,
  // unlike string().
  return CHostInfo::reverseName(endpoint.ip_address()) + ":" + std::to_string(endpoint.port());
}

}  // namespace qelm
