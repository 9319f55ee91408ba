// A plain blocking UDP socket bound to a loopback address, for tests that talk TFTP by hand.
// Owns its descriptor (closed on destruction); one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

enum class Family { kIPv4, kIPv6 };

/// "127.0.0.1" or "::1".
const char* loopbackAddress(Family family);

/// One datagram as it came off the wire, with its sender.
struct Datagram {
  Bytes bytes;
  std::string senderAddress;  // numeric text, without brackets
  uint16_t senderPort = 0;
};

class UdpSocket {
 public:
  /// Binds to address:port (port 0 picks a free one). address is a numeric literal of the
  /// family. Throws std::system_error when the socket cannot be made or bound.
  explicit UdpSocket(Family family, const std::string& address = "", uint16_t port = 0);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int handle() const { return _fd; }
  Family family() const { return _family; }
  uint16_t port() const { return _port; }

  /// Sends bytes to address:port (numeric literal of the socket's family; empty means the
  /// loopback address). Throws std::system_error when the send fails.
  void sendTo(const Bytes& bytes, uint16_t port, const std::string& address = "") const;

  /// Waits up to timeout for one datagram (of any size up to 65535 bytes). Returns nothing on
  /// time-out. Throws std::system_error when the receive fails.
  std::optional<Datagram> receive(std::chrono::milliseconds timeout) const;

 private:
  int _fd = -1;
  Family _family;
  uint16_t _port = 0;
};

/// The descriptor of this process's own socket bound to `port` on any IPv6 address (the dual-stack
/// socket the engine opens), or -1.
int socketOnPort(uint16_t port);

}  // namespace testsupport
