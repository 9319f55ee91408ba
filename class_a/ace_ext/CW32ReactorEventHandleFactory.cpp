#include "ace_ext/CW32ReactorEventHandleFactory.h"

#include "ace_ext/CW32ReactorIOEventHandle.h"
#include "ace_ext/CW32ReactorNonIOEventHandle.h"
#include "ace_ext/CW32ReactorWinIOEventHandle.h"

using namespace qelm::platform;

// A trial selection onto a throw-away event tells a socket from other handles. The I/O handle's
// first association replaces it; closing the trial event ends it in any case.
CIW32ReactorEventHandle* CW32ReactorEventHandleFactory::createIOEventHandle(ACE_HANDLE handle,
                                                                            int32_t mask) const {
  const HANDLE trial = CreateEventA(nullptr, false, false, nullptr);
  const bool isSocket =
      WSAEventSelect(handle, trial, CIW32ReactorEventHandle::_toNetworkEvents(mask)) == 0;
  if (trial != INVALID_HANDLE_VALUE) CloseHandle(trial);
  if (isSocket) return new CW32ReactorIOEventHandle(handle, mask);
  return new CW32ReactorWinIOEventHandle(handle, mask);
}

CIW32ReactorEventHandle* CW32ReactorEventHandleFactory::createNonIOEventHandle(HANDLE event,
                                                                               ACE_HANDLE surrogate,
                                                                               int32_t mask) const {
  auto* created = new CW32ReactorNonIOEventHandle(event, surrogate, 0);
  created->setMask(mask);
  return created;
}
