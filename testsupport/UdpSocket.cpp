/*
 * Wraps a POSIX datagram socket for tests. makeAddress turns a numeric address and port into a
 * sockaddr of the chosen family, falling back to loopback when the text is empty; the constructor
 * and sendTo both go through it. The constructor binds and then asks the kernel for the port
 * actually bound, so port 0 yields a usable number. receive polls against one deadline across
 * retries and returns the whole datagram with its sender. socketOnPort scans this process's
 * descriptors for an IPv6 socket by its local port.
 */
#include "testsupport/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace testsupport {
namespace {

// errno is read at the throw, so this must be called before anything else that could change errno.
[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Fills storage with address:port; returns the length to pass to the socket call.
socklen_t makeAddress(Family family, const std::string& address, uint16_t port,
                      sockaddr_storage& storage) {
  // Zeroing matters for IPv6, where sin6_flowinfo and sin6_scope_id are never set below and must
  // be 0.
  std::memset(&storage, 0, sizeof storage);
  const std::string text = address.empty() ? loopbackAddress(family) : address;
  if (family == Family::kIPv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    // inet_pton returns 1 only for a valid numeric literal, so a host name is rejected rather than
    // looked up.
    if (inet_pton(AF_INET, text.c_str(), &in->sin_addr) != 1) {
      throw std::system_error(EINVAL, std::generic_category(), "not an IPv4 address: " + text);
    }
    // The returned length tells bind or sendto which family's structure is filled.
    return sizeof(sockaddr_in);
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port);
  if (inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) != 1) {
    throw std::system_error(EINVAL, std::generic_category(), "not an IPv6 address: " + text);
  }
  return sizeof(sockaddr_in6);
}

}  // namespace

const char* loopbackAddress(Family family) { return family == Family::kIPv4 ? "127.0.0.1" : "::1"; }

UdpSocket::UdpSocket(Family family, const std::string& address, uint16_t port) : _family(family) {
  // SOCK_CLOEXEC closes the descriptor in any program started with exec, so child processes do not
  // inherit it.
  _fd = ::socket(family == Family::kIPv4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (_fd < 0) throwErrno("socket");
  sockaddr_storage storage;
  const socklen_t length = makeAddress(family, address, port, storage);
  if (::bind(_fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(_fd);
    throw std::system_error(
        error, std::generic_category(),
        "bind " + (address.empty() ? std::string(loopbackAddress(family)) : address));
  }
  // With port 0 the kernel picks the port at bind; getsockname reads the bound address back into
  // the same storage.
  socklen_t bound = sizeof storage;
  if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&storage), &bound) != 0) {
    const int error = errno;
    ::close(_fd);
    throw std::system_error(error, std::generic_category(), "getsockname");
  }
  _port = family == Family::kIPv4 ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

UdpSocket::~UdpSocket() {
  if (_fd >= 0) ::close(_fd);
}

void UdpSocket::sendTo(const Bytes& bytes, uint16_t port, const std::string& address) const {
  sockaddr_storage storage;
  const socklen_t length = makeAddress(_family, address, port, storage);
  const ssize_t sent =
      ::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&storage), length);
  if (sent < 0) throwErrno("sendto");
}

std::optional<Datagram> UdpSocket::receive(std::chrono::milliseconds timeout) const {
  // One deadline covers every attempt, so a retried poll waits only for the time left, not a fresh
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{_fd, POLLIN, 0};
    // Once the deadline has passed, poll gets 0 and makes one last check without waiting; a
    // negative value would wait forever.
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throwErrno("poll");
    if (ready == 0) return std::nullopt;

    Datagram datagram;
    // 65536 bytes hold the largest UDP payload, so no datagram is cut short; the buffer is shrunk
    // to the received size afterwards.
    datagram.bytes.resize(65536);
    sockaddr_storage from;
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(_fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    // EINTR and EAGAIN go back to polling with the remaining time rather than failing.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) throwErrno("recvfrom");
    datagram.bytes.resize(static_cast<size_t>(n));
    char text[INET6_ADDRSTRLEN] = {};
    // Any family other than AF_INET is read as IPv6, which covers both families this class binds.
    if (from.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      datagram.senderPort = ntohs(in->sin_port);
    } else {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      datagram.senderPort = ntohs(in6->sin6_port);
    }
    datagram.senderAddress = text;
    return datagram;
  }
}

int socketOnPort(uint16_t port) {
  // Only descriptors below 1024 are checked; getsockname fails on closed descriptors and on ones
  // that are not sockets, and those are skipped.
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    // Only IPv6 sockets count, so an IPv4 socket on the same port is passed over.
    if (local.ss_family != AF_INET6) continue;
    if (ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port) == port) return fd;
  }
  return -1;
}

}  // namespace testsupport
