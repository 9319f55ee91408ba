// Makes the reactor's event handles, choosing the kind by what the registered handle accepts.
#pragma once

#include "ace_ext/CIW32ReactorEventHandle.h"

#include <cstdint>

class CW32ReactorEventHandleFactory {
 public:
  CW32ReactorEventHandleFactory() = default;
  virtual ~CW32ReactorEventHandleFactory() = default;

  /// A new event handle that the caller owns: a socket (a handle that takes socket event
  /// selection) gets an I/O event handle, anything else a Win-I/O one with a surrogate socket.
  CIW32ReactorEventHandle* createIOEventHandle(ACE_HANDLE handle, int32_t mask) const;
  /// A new non-I/O event handle that the caller owns, waiting on `event`, known to the handle
  /// sets as `surrogate`, which it closes.
  CIW32ReactorEventHandle* createNonIOEventHandle(qelm::platform::HANDLE event,
                                                  ACE_HANDLE surrogate, int32_t mask) const;
};
