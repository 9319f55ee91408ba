// A socket waited on through a manual-reset event of its own, onto which it is selected for its
// network events. Owns the event, not the socket.
#pragma once

#include "ace_ext/CIW32ReactorEventHandle.h"

class CW32ReactorIOEventHandle : public CIW32ReactorEventHandle {
 public:
  /// Creates the event (a failure leaves the invalid handle, which the first `associate` then
  /// reports). The socket is selected at the first `associate`.
  CW32ReactorIOEventHandle(ACE_HANDLE socket, int32_t mask);
  /// Closes the event, which ends the socket's selection onto it.
  ~CW32ReactorIOEventHandle() override;

  /// Renews the socket's selection when the network events changed; throws "Failed to call
  /// WSAEventSelect." with the socket error.
  void associate() override;
  /// Reads and clears the socket's recorded network events and resets the event. The result maps
  /// them to ACE bits, plus EXCEPT when the mask holds EXCEPT and a reported event carries an
  /// error code. Throws "Failed to enumerate network events." with the socket error.
  int32_t resetAndGetActivatedMask() override;
};
