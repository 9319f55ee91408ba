#include "testsupport/SilentNameServer.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <system_error>

namespace testsupport {

SilentNameServer::SilentNameServer() {
  if (::geteuid() != 0) {
    _refused = "port 53 and a mount namespace need root";
    return;
  }
  // An address of its own, so that tests run side by side each have theirs.
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> byte(1, 254);
  std::string address;
  for (int attempt = 0; attempt < 20 && !_socket; ++attempt) {
    address = "127.53." + std::to_string(byte(random)) + "." + std::to_string(byte(random));
    try {
      _socket = std::make_unique<UdpSocket>(Family::kIPv4, address, 53);
    } catch (const std::system_error& e) {
      _refused = std::string("bind port 53: ") + e.what();
    }
  }
  if (!_socket) return;
  _refused.clear();
  // Each try waits 30 s for an answer (glibc's longest), so that a look-up outlasts any test.
  _dir.write("resolv.conf", "nameserver " + address + "\noptions timeout:30 attempts:1\n");
}

SilentNameServer::~SilentNameServer() = default;

bool SilentNameServer::waitForQuery(const std::string& name,
                                    std::chrono::milliseconds limit) const {
  if (!_socket) return false;
  // The name as a query carries it (RFC 1035 4.1.2): each label after its length byte.
  Bytes wanted;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t dot = std::min(name.find('.', start), name.size());
    wanted.push_back(static_cast<uint8_t>(dot - start));
    wanted.insert(wanted.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                  name.begin() + static_cast<std::ptrdiff_t>(dot));
    start = dot + 1;
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    const std::optional<Datagram> query = _socket->receive(left);
    if (!query) return false;
    if (std::search(query->bytes.begin(), query->bytes.end(), wanted.begin(), wanted.end()) !=
        query->bytes.end()) {
      return true;
    }
  }
}

}  // namespace testsupport
