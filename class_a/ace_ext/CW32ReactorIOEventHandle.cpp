/*
 * Wraps a socket with a manual-reset event it owns and closes. Selecting the socket onto that
 * event is left to the base class's association. Each poll reads and clears the socket's network
 * events, maps them to ACE bits and adds EXCEPT for reported errors.
 */
#include "ace_ext/CW32ReactorIOEventHandle.h"

#include "platform/SystemError.h"
#include "standard/CThrow.h"

#include <ace/Event_Handler.h>

using namespace qelm::platform;

CW32ReactorIOEventHandle::CW32ReactorIOEventHandle(ACE_HANDLE socket, int32_t mask)
    : CIW32ReactorEventHandle(socket, mask) {
  _setKind(kKindIO);
  // The event is manual-reset and starts unsignalled, so it stays signalled until
  // WSAEnumNetworkEvents resets it.
  setEvent(CreateEventA(nullptr, true, false, nullptr));
}

CW32ReactorIOEventHandle::~CW32ReactorIOEventHandle() {
  if (event() != INVALID_HANDLE_VALUE) CloseHandle(event());
}

void CW32ReactorIOEventHandle::associate() { _associateEventHandle(); }

int32_t CW32ReactorIOEventHandle::resetAndGetActivatedMask() {
  WSANETWORKEVENTS record;
  if (WSAEnumNetworkEvents(handle(), event(), &record) == SOCKET_ERROR) {
    const int code = lastError();
    QELM_THROW_SYS("CW32ReactorIOEventHandle::resetAndGetActivatedMask", code,
                   qelm::CMessage("Failed to enumerate network events."), qelm::CMessage());
  }
  int32_t activated = _fromNetworkEvents(record.lNetworkEvents);
  if ((mask() & ACE_Event_Handler::EXCEPT_MASK) == 0) return activated;
  // For example, with EXCEPT in the mask, any reported event bit whose error code is nonzero adds
  // EXCEPT to the mapped bits.
  for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) {
    if ((record.lNetworkEvents & (1 << bit)) != 0 && record.iErrorCode[bit] != 0) {
      return activated | ACE_Event_Handler::EXCEPT_MASK;
    }
  }
  return activated;
}
