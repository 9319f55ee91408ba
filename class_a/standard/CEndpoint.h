// An IP address with a port: an ACE socket address that ACE's socket calls take directly, and a
// library value with a text form, a parse and comparisons. The family is decided by the socket
// address's size alone (16 bytes IPv4, 28 bytes IPv6); ports are given and read in host order.
// No lock: `ip_address` refreshes a cache inside the endpoint.
#pragma once

#include "standard/CIPAddress.h"
#include "standard/CObject.h"

#include <ace/INET_Addr.h>

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace qelm {

class CEndpoint : public ACE_INET_Addr, public CObject {
 public:
  static constexpr int kV4Size = 16;
  static constexpr int kV6Size = 28;

  /// ACE's default socket address: size 28, all zero (read as the IPv6 any address), port 0.
  CEndpoint();
  CEndpoint(const CEndpoint& other);
  /// Copies 16 bytes of an AF_INET or 28 of an AF_INET6 socket address. Any other family throws
  /// "Cannot construct endpoint." / "Unknown protocol family.".
  explicit CEndpoint(const sockaddr* address);
  /// Copies ACE's type, size and socket address.
  explicit CEndpoint(const ACE_INET_Addr& address);
  /// The address (type 4 or 6, else `ip_address` throws) with the port.
  CEndpoint(const CIPAddress& address, uint32_t port);
  /// A default endpoint, then `_set`; text that does not parse leaves it default, throwing
  /// nothing.
  explicit CEndpoint(const char* text);
  explicit CEndpoint(const std::string& text);
  CEndpoint& operator=(const CEndpoint& other);
  /// `_set`; the result is dropped.
  CEndpoint& operator=(const char* text);
  ~CEndpoint() override;

  // The object side's text operations; ACE's own `set` overloads stay reachable through the base.
  using CObject::set;
  /// `setText`; the result is dropped.
  void set(const std::string& text) override;
  /// "%s:%d" for IPv4 ("10.1.2.3:69"), "[%s]:%d" for IPv6 ("[::1]:69").
  std::string string() const override;

  /// `_set`; the result is dropped.
  CEndpoint& parse(const std::string& text);
  /// `_set`; whether it succeeded.
  bool setText(const std::string& text);
  /// Reads "host", "host:port", "[v6]:port", "[v6]" or a bare IPv6 address. A host that is no
  /// address literal is resolved and its first address taken (resolver order). The port text is
  /// read like atoi and cut to 16 bits; a missing one gives 0. Returns false, leaving the
  /// endpoint unchanged, for an empty text or a name that does not resolve. Never throws but for
  /// memory.
  bool _set(std::string text);
  /// `_set` with its name lookup given up once `stopHandle` becomes readable (see
  /// CHostInfo::resolveOrStop): false at once with `stopped` set, the endpoint unchanged. A
  /// negative handle: `_set` as it is.
  bool _set(std::string text, int stopHandle, bool& stopped);
  /// How `_set` divides a text: the host part (brackets taken off) and what follows it from the
  /// character that separates the port (":69" for "host:69", ":" for "host:", "" when no port
  /// follows; `_set` reads the port from the character after that one). False for an empty text.
  static bool splitText(std::string text, std::string& host, std::string& portPart);

  /// atoi's reading of a port text, bounded: leading white space, a sign, then digits up to the
  /// first other byte (none read as 0); beyond the int range it stops at INT32_MAX or INT32_MIN,
  /// so a huge number never wraps into the port range. Never throws.
  static int32_t readPort(const std::string& text);

  /// AF_INET for size 16, AF_INET6 for size 28. Any other size throws "Cannot resolve protocol
  /// family." / "Unknown protocol family.".
  int protocol_family() const;
  /// The address, rebuilt into the endpoint's own cache: a later request on this endpoint changes
  /// what the returned reference shows, so keep a copy. A size other than 16 or 28 throws "Cannot
  /// resolve endpoint ip address." / "Unknown protocol family.".
  const CIPAddress& ip_address() const;
  /// Replaces the socket address by a zeroed one of the address's family holding the address and
  /// the current port (so flow information and zone become 0). An address of a type other than 4
  /// or 6 throws "Cannot set endpoint address." / "Unknown ip address type.".
  void ip_address(const CIPAddress& address);
  /// 255: `clear`; 4 or 6: the any address of that family with port 0; any other type throws as
  /// `ip_address`.
  void setType(int32_t type);
  /// The any or loopback address of the current family; the port is kept.
  void set_inaddr_any();
  void setLoopback();
  /// Zeroes the socket address over its current size; size and ACE type stay.
  void clear();

  void* rawAddr() const { return get_addr(); }
  int rawAddrLength() const { return get_size(); }
  uint16_t port() const;
  /// The low 16 bits of `port`.
  void setPort(uint32_t port);
  void setNetworkPort(uint16_t port);
  /// The IPv6 flow information in host order; an IPv4 endpoint reads 0 and ignores the setter.
  uint32_t flowInfo() const;
  void setFlowInfo(uint32_t flowInfo);
  /// The IPv6 zone (interface index), in host order like the socket address keeps it; an IPv4
  /// endpoint reads 0 and ignores the setter.
  uint32_t scopeId() const;
  void setScopeId(uint32_t scopeId);

  /// Address, port and zone all equal.
  bool operator==(const CEndpoint& other) const;
  bool operator!=(const CEndpoint& other) const;
  /// By address (every IPv4 before every IPv6), then port, then zone.
  bool operator<(const CEndpoint& other) const;
  bool operator>(const CEndpoint& other) const;
  bool operator<=(const CEndpoint& other) const;
  bool operator>=(const CEndpoint& other) const;

 private:
  // The socket maps every datagram's address to its family in place.
  friend class CSockDgram;

  void _store(const void* socketAddress, int size, int family);

  mutable CIPAddress _address;  // cache of the last ip_address request, never the state
};

/// The reverse-lookup name of the endpoint's address, ":" and the port; the name part is empty
/// when the lookup fails.
std::string endpointName(const CEndpoint& endpoint);

}  // namespace qelm
