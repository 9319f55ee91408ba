#include "standard/CSockDgram.h"

#include "platform/SystemError.h"
#include "standard/CErrorType.h"
#include "standard/CIPAddress.h"
#include "standard/CThrow.h"

#include <ace/ACE.h>
#include <ace/OS_NS_sys_socket.h>

#include <netinet/in.h>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace qelm {

CSockDgram::CSockDgram() = default;

CSockDgram::~CSockDgram() = default;

CEndpoint CSockDgram::open(int32_t port) {
  CEndpoint local;
  local.setType(CIPAddress::kTypeV6);
  local.set_inaddr_any();
  local.setPort(static_cast<uint32_t>(port));
  if (openSocket(local, IPPROTO_UDP, 0) == 0) return local;

  local.setType(CIPAddress::kTypeV4);
  local.set_inaddr_any();
  local.setPort(static_cast<uint32_t>(port));
  if (openSocket(local, IPPROTO_UDP, 0) == 0) return local;

  const int code = platform::lastError();
  QELM_THROW_SYS("CSockDgram::open", code, CMessage("Failed to open a datagram socket."),
                 CMessage());
}

int CSockDgram::openSocket(const CEndpoint& local, int protocol, int reuse) {
  const int family = local.protocol_family();
  _family = family;
  _haveLast = false;
  if (ACE_SOCK::open(SOCK_DGRAM, family, protocol, reuse) == -1) return -1;

  // Linux follows net.ipv6.bindv6only for a new socket; dual stack must not depend on it.
  if (family == AF_INET6) {
    int v6only = 0;
    if (set_option(IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == -1) {
      const int code = platform::lastError();
      close();
      platform::setLastError(code);
      return -1;
    }
  }
  if (ACE_OS::bind(get_handle(), static_cast<sockaddr*>(local.rawAddr()), local.rawAddrLength()) ==
      -1) {
    const int code = platform::lastError();
    close();
    platform::setLastError(code);
    return -1;
  }
  return 0;
}

const CEndpoint& CSockDgram::_converted(const CEndpoint& destination) const {
  const size_t size = static_cast<size_t>(destination.rawAddrLength());
  if (_haveLast && destination.rawAddrLength() == _lastDestination.rawAddrLength() &&
      std::memcmp(destination.rawAddr(), _lastDestination.rawAddr(), size) == 0) {
    return _lastConverted;
  }
  _haveLast = false;
  _lastConverted = destination;
  _mapToFamily(_lastConverted);
  _lastDestination = destination;
  _haveLast = true;
  return _lastConverted;
}

ssize_t CSockDgram::send(const void* data, size_t length, const CEndpoint& destination,
                         int flags) const {
  const CEndpoint& to = _converted(destination);
  const ssize_t sent = ACE_SOCK_Dgram::send(data, length, to, flags);
  if (sent >= 0) return sent;
  if (!CErrorType::isTemporary(platform::lastError())) return -1;
  return _sendWhenWritable(data, length, to, flags);
}

// Apart from send, which every datagram runs: the retry is kept off that path.
ssize_t CSockDgram::_sendWhenWritable(const void* data, size_t length, const CEndpoint& to,
                                      int flags) const {
  // A full send buffer drains by itself; whether it became writable or the wait ran out, one
  // more try decides.
  pollfd writable{get_handle(), POLLOUT, 0};
  if (::poll(&writable, 1, kSendRetryWaitMilliseconds) < 0) return -1;
  return ACE_SOCK_Dgram::send(data, length, to, flags);
}

ssize_t CSockDgram::send(const void* data, size_t length, const CEndpoint& destination, int flags,
                         const ACE_Time_Value* timeout) const {
  const CEndpoint& to = _converted(destination);
  if (ACE::handle_write_ready(get_handle(), timeout) != 1) return -1;
  return ACE_SOCK_Dgram::send(data, length, to, flags);
}

ssize_t CSockDgram::sendOnce(const void* data, size_t length, const CEndpoint& destination,
                             int flags) const {
  return ACE_SOCK_Dgram::send(data, length, _converted(destination), flags);
}

// The sender is received into a fresh default endpoint, which has room for an IPv6 socket
// address: Linux cuts a longer sender address to the room given and says nothing, and a failed
// call must not touch the caller's endpoint.
ssize_t CSockDgram::recv(void* buffer, size_t size, CEndpoint& peer, int flags) const {
  CEndpoint sender;
  const ssize_t received = ACE_SOCK_Dgram::recv(buffer, size, sender, flags);
  if (received < 0) return received;
  _mapToFamily(sender);
  peer = sender;
  return received;
}

ssize_t CSockDgram::recv(void* buffer, size_t size, CEndpoint& peer, int flags,
                         const ACE_Time_Value* timeout) const {
  if (ACE::handle_read_ready(get_handle(), timeout) != 1) return -1;
  return recv(buffer, size, peer, flags);
}

ssize_t CSockDgram::recv(iovec buffers[], int count, CEndpoint& peer, int flags) const {
  CEndpoint sender;
  const ssize_t received = ACE_SOCK_Dgram::recv(buffers, count, sender, flags);
  if (received < 0) return received;
  _mapToFamily(sender);
  peer = sender;
  return received;
}

void CSockDgram::_mapToFamily(CEndpoint& endpoint) const {
  if (_family != AF_INET && _family != AF_INET6) return;
  // The two cases of every datagram, done on the socket address itself: the result is what
  // storing the (mapped) address again makes, a socket address with nothing but family, port
  // and address.
  auto* raw = static_cast<unsigned char*>(endpoint.get_addr());
  const bool v4 = endpoint.rawAddrLength() == CEndpoint::kV4Size;
  const bool v6 = endpoint.rawAddrLength() == CEndpoint::kV6Size;
  if (_family == AF_INET && v4) {
    std::memset(raw + offsetof(sockaddr_in, sin_zero), 0,
                CEndpoint::kV6Size - offsetof(sockaddr_in, sin_zero));
    return;
  }
  if (_family == AF_INET6 && v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(raw);
    in6->sin6_flowinfo = 0;
    in6->sin6_scope_id = 0;
    return;
  }
  _mapAcrossFamilies(endpoint);
}

// Apart from _mapToFamily, which every received datagram runs through one of the two cases above:
// the mapping across families is kept off that path.
void CSockDgram::_mapAcrossFamilies(CEndpoint& endpoint) const {
  if (_family == AF_INET6 && endpoint.rawAddrLength() == CEndpoint::kV4Size) {
    const auto* in = static_cast<const sockaddr_in*>(endpoint.rawAddr());
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = in->sin_port;
    mapped.sin6_addr.s6_addr[10] = 0xFF;
    mapped.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(mapped.sin6_addr.s6_addr + 12, &in->sin_addr, 4);
    endpoint._store(&mapped, CEndpoint::kV6Size, AF_INET6);
    return;
  }
  CIPAddress address = endpoint.ip_address();
  address.mapTo(_family == AF_INET ? CIPAddress::kTypeV4 : CIPAddress::kTypeV6);
  endpoint.ip_address(address);
}

}  // namespace qelm
