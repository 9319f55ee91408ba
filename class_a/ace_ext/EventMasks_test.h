// Short names of the reactor's event masks, and the network events a socket has selected, for
// the reactor tests.
#pragma once

#include "platform/EventObjects.h"

#include <ace/Event_Handler.h>

#include <cstdint>

namespace reactortest {

constexpr int32_t READ = ACE_Event_Handler::READ_MASK;
constexpr int32_t WRITE = ACE_Event_Handler::WRITE_MASK;
constexpr int32_t EXCEPT = ACE_Event_Handler::EXCEPT_MASK;
constexpr int32_t ACCEPT = ACE_Event_Handler::ACCEPT_MASK;
constexpr int32_t CONNECT = ACE_Event_Handler::CONNECT_MASK;

/// The network events selected for `socket`; -1 when it has no selection.
inline int32_t selectionOf(int socket) {
  int32_t selected = 0;
  if (!qelm::platform::networkEventSelection(socket, nullptr, &selected)) return -1;
  return selected;
}

}  // namespace reactortest
