// A UDP port on the loopback address that nothing uses at the moment of asking, for a server that
// must be told its port. Another process may still take it before the server binds it: callers
// that start a server retry with a new port when the server cannot bind.
#pragma once

#include <cstdint>

#include "testsupport/UdpSocket.h"

namespace testsupport {

/// Returns a port (never 0) that was free on the family's loopback address just now, taken from
/// below the kernel's ephemeral range when that range leaves room. Throws std::system_error when
/// no socket can be bound at all.
uint16_t freeUdpPort(Family family = Family::kIPv4);

}  // namespace testsupport
