#include "testsupport/FreePort.h"

#include <fstream>
#include <random>
#include <system_error>

namespace testsupport {
namespace {

// Lowest port the kernel hands out for port 0; 0 when unknown.
int ephemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  if (!(range >> low >> high)) return 0;
  return low;
}

}  // namespace

uint16_t freeUdpPort(Family family) {
  // Ports below the ephemeral range are never handed out for port 0, so the sockets that other
  // tests bind meanwhile cannot take the port between this check and the caller's bind.
  const int low = ephemeralLow();
  if (low > 11000) {
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> pick(10000, low - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto port = static_cast<uint16_t>(pick(generator));
      try {
        const UdpSocket probe(family, "", port);
        return probe.port();
      } catch (const std::system_error&) {
        // taken: try another
      }
    }
  }
  const UdpSocket probe(family);
  return probe.port();
}

}  // namespace testsupport
