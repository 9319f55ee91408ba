/*
 * Registers a handle that is not a socket: the base is built on a surrogate UDP socket opened
 * here, the given handle is then passed to setEvent, and the destructor closes only the surrogate.
 */
#include "ace_ext/CW32ReactorWinIOEventHandle.h"

#include <ace/OS_NS_sys_socket.h>

#include <sys/socket.h>

CW32ReactorWinIOEventHandle::CW32ReactorWinIOEventHandle(ACE_HANDLE handle, int32_t mask)
    : CIW32ReactorEventHandle(openSurrogate(), mask) {
  _setKind(kKindWinIO);
  setEvent(handle);
}

CW32ReactorWinIOEventHandle::~CW32ReactorWinIOEventHandle() {
  if (handle() != ACE_INVALID_HANDLE) ACE_OS::closesocket(handle());
}

void CW32ReactorWinIOEventHandle::associate() {}

int32_t CW32ReactorWinIOEventHandle::resetAndGetActivatedMask() { return mask(); }

ACE_HANDLE CW32ReactorWinIOEventHandle::openSurrogate() {
  const ACE_HANDLE v4 = ACE_OS::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (v4 != ACE_INVALID_HANDLE) return v4;
  // IPv6 is tried only when the IPv4 socket fails.
  return ACE_OS::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
