// One handle that the reactor waits on: the waitable event, the set handle under which the
// reactor's handle sets know it, its ACE reactor mask and the Winsock network events derived from
// the mask. Not thread-safe; the reactor's thread owns it through the event-handle table.
#pragma once

#include "platform/EventObjects.h"

#include <ace/config-lite.h>

#include <cstdint>

class CIW32ReactorEventHandle {
 public:
  /// The library's mask bits beyond ACE's: address-list and routing-interface changes.
  static constexpr int32_t kAddressListChangeMask = 0x400;
  static constexpr int32_t kRoutingInterfaceChangeMask = 0x800;

  /// The kinds of event handle.
  static constexpr int32_t kKindIO = 0;     // a socket selected onto an event of its own
  static constexpr int32_t kKindNonIO = 1;  // a plain waitable handle with a surrogate socket
  static constexpr int32_t kKindWinIO = 2;  // a handle that refuses socket event selection

  /// No event yet; network events from `mask`; the selection will be renewed at the first
  /// `associate`.
  CIW32ReactorEventHandle(ACE_HANDLE handle, int32_t mask);
  /// Clears mask and network events.
  virtual ~CIW32ReactorEventHandle();

  CIW32ReactorEventHandle(const CIW32ReactorEventHandle&) = delete;
  CIW32ReactorEventHandle& operator=(const CIW32ReactorEventHandle&) = delete;

  /// Brings the socket's event selection in line with the network events. Throws the kind's
  /// failures; see the kinds.
  virtual void associate() = 0;
  /// The ACE mask bits for what happened since the last call, clearing that record. Throws the
  /// kind's failures.
  virtual int32_t resetAndGetActivatedMask() = 0;

  /// Replaces the mask; the network events follow it.
  void setMask(int32_t mask);
  /// Adds (removes) mask bits; the network events follow.
  void addMask(int32_t bits);
  void clearMask(int32_t bits);
  /// Adds (removes) network events; the mask becomes what they map back to.
  void addNetworkEvents(int32_t bits);
  void clearNetworkEvents(int32_t bits);
  /// Mask and network events 0.
  void reset();

  qelm::platform::HANDLE event() const { return _event; }
  void setEvent(qelm::platform::HANDLE event) { _event = event; }
  ACE_HANDLE handle() const { return _handle; }
  void setHandle(ACE_HANDLE handle) { _handle = handle; }
  int32_t mask() const { return _mask; }
  int32_t networkEvents() const { return _networkEvents; }
  /// Whether the network events differ from those the socket was last selected for, so that the
  /// next `associate` renews the selection.
  bool changed() const { return _networkEvents != _selected; }
  int32_t kind() const { return _kind; }

  /// ACE mask → network events: READ gives FD_READ, FD_OOB and FD_CLOSE; WRITE, ACCEPT,
  /// CONNECT, QOS, GROUP_QOS and the two change bits give their FD_ event; all else nothing.
  static int32_t _toNetworkEvents(int32_t mask);
  /// Network events → ACE mask: FD_READ, FD_OOB and FD_CLOSE give READ; the others their bit.
  /// EXCEPT is never produced.
  static int32_t _fromNetworkEvents(int32_t networkEvents);

 protected:
  /// When `changed`: WSAEventSelect(handle, event, network events). Throws "Failed to call
  /// WSAEventSelect." with the socket error; the selection is then renewed at the next call.
  void _associateEventHandle();
  void _setKind(int32_t kind) { _kind = kind; }

 private:
  // The selection last made; never matches a network-event set before the first one.
  static constexpr int32_t kNeverSelected = -1;

  qelm::platform::HANDLE _event = qelm::platform::INVALID_HANDLE_VALUE;
  ACE_HANDLE _handle;
  int32_t _mask;
  int32_t _networkEvents;
  int32_t _selected = kNeverSelected;
  int32_t _kind = kKindIO;
};
