// A handle that is no socket (a pipe, a terminal) registered for I/O: it is waited on itself,
// counting as signalled while readable, and the handle sets know it by a surrogate UDP socket
// that this object opens and closes.
#pragma once

#include "ace_ext/CIW32ReactorEventHandle.h"

class CW32ReactorWinIOEventHandle : public CIW32ReactorEventHandle {
 public:
  /// Opens the surrogate socket (IPv4, else IPv6); when neither opens the set handle is the
  /// invalid handle.
  CW32ReactorWinIOEventHandle(ACE_HANDLE handle, int32_t mask);
  /// Closes the surrogate socket; the registered handle stays open.
  ~CW32ReactorWinIOEventHandle() override;

  /// Nothing to select.
  void associate() override;
  /// The registered mask.
  int32_t resetAndGetActivatedMask() override;

  /// A new UDP socket to stand for a handle in the handle sets: IPv4, else IPv6; the invalid
  /// handle when neither can be made.
  static ACE_HANDLE openSurrogate();
};
