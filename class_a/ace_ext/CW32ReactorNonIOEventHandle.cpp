/*
 * Registers a caller-owned event under a surrogate socket that this object closes. There is
 * nothing to select, and each poll reports the whole registered mask.
 */
#include "ace_ext/CW32ReactorNonIOEventHandle.h"

#include <ace/OS_NS_sys_socket.h>

CW32ReactorNonIOEventHandle::CW32ReactorNonIOEventHandle(qelm::platform::HANDLE event,
                                                         ACE_HANDLE surrogate, int32_t mask)
    : CIW32ReactorEventHandle(surrogate, mask) {
  _setKind(kKindNonIO);
  setEvent(event);
}

CW32ReactorNonIOEventHandle::~CW32ReactorNonIOEventHandle() {
  if (handle() != ACE_INVALID_HANDLE) ACE_OS::closesocket(handle());
}

void CW32ReactorNonIOEventHandle::associate() {}

int32_t CW32ReactorNonIOEventHandle::resetAndGetActivatedMask() { return mask(); }
