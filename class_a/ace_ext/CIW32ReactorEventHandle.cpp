/*
 * Keeps a socket's ACE reactor mask and its Winsock network-event set in step, and selects the
 * socket's event for that set. Each mask change recomputes the network events through one shared
 * table, and each network-event change recomputes the mask from them. The associate of a derived
 * kind then calls _associateEventHandle, which selects only when the set differs from the last
 * selection.
 */
#include "ace_ext/CIW32ReactorEventHandle.h"

#include "platform/SystemError.h"
#include "standard/CThrow.h"

#include <ace/Event_Handler.h>

using namespace qelm::platform;

namespace {

// One table serves both directions; READ is the only mask bit that stands for several events.
struct MaskEvent {
  int32_t mask;
  int32_t networkEvents;
};

constexpr MaskEvent kMaskEvents[] = {
    {ACE_Event_Handler::READ_MASK, FD_READ | FD_OOB | FD_CLOSE},
    {ACE_Event_Handler::WRITE_MASK, FD_WRITE},
    {ACE_Event_Handler::ACCEPT_MASK, FD_ACCEPT},
    {ACE_Event_Handler::CONNECT_MASK, FD_CONNECT},
    {ACE_Event_Handler::QOS_MASK, FD_QOS},
    {ACE_Event_Handler::GROUP_QOS_MASK, FD_GROUP_QOS},
    {CIW32ReactorEventHandle::kAddressListChangeMask, FD_ADDRESS_LIST_CHANGE},
    {CIW32ReactorEventHandle::kRoutingInterfaceChangeMask, FD_ROUTING_INTERFACE_CHANGE},
};

}  // namespace

CIW32ReactorEventHandle::CIW32ReactorEventHandle(ACE_HANDLE handle, int32_t mask)
    : _handle(handle), _mask(mask), _networkEvents(_toNetworkEvents(mask)) {}

CIW32ReactorEventHandle::~CIW32ReactorEventHandle() {
  _mask = 0;
  _networkEvents = 0;
}

void CIW32ReactorEventHandle::setMask(int32_t mask) {
  _mask = mask;
  _networkEvents = _toNetworkEvents(mask);
}

void CIW32ReactorEventHandle::addMask(int32_t bits) { setMask(_mask | bits); }

void CIW32ReactorEventHandle::clearMask(int32_t bits) { setMask(_mask & ~bits); }

// The network events keep exactly the bits given and only the mask is derived. Adding FD_OOB to an
// empty set gives mask READ with FD_OOB alone, and a later addMask re-expands READ to all three
// read events.
void CIW32ReactorEventHandle::addNetworkEvents(int32_t bits) {
  _networkEvents |= bits;
  _mask = _fromNetworkEvents(_networkEvents);
}

void CIW32ReactorEventHandle::clearNetworkEvents(int32_t bits) {
  _networkEvents &= ~bits;
  _mask = _fromNetworkEvents(_networkEvents);
}

void CIW32ReactorEventHandle::reset() {
  _mask = 0;
  _networkEvents = 0;
}

// Example: READ | WRITE yields FD_READ | FD_OOB | FD_CLOSE | FD_WRITE, while EXCEPT, TIMER and
// SIGNAL have no entry and yield 0.
int32_t CIW32ReactorEventHandle::_toNetworkEvents(int32_t mask) {
  int32_t networkEvents = 0;
  for (const MaskEvent& entry : kMaskEvents) {
    if ((mask & entry.mask) != 0) networkEvents |= entry.networkEvents;
  }
  return networkEvents;
}

int32_t CIW32ReactorEventHandle::_fromNetworkEvents(int32_t networkEvents) {
  int32_t mask = 0;
  for (const MaskEvent& entry : kMaskEvents) {
    if ((networkEvents & entry.networkEvents) != 0) mask |= entry.mask;
  }
  return mask;
}

// Renewing only on a real difference keeps the reactor's per-wait refresh free of system calls,
// and a selection that a sequence of mask changes left stale is still renewed.
void CIW32ReactorEventHandle::_associateEventHandle() {
  if (!changed()) return;
  if (WSAEventSelect(_handle, _event, _networkEvents) == SOCKET_ERROR) {
    // The error is read at once, before another call can replace it.
    const int code = lastError();
    QELM_THROW_SYS("CIW32ReactorEventHandle::_associateEventHandle", code,
                   qelm::CMessage("Failed to call WSAEventSelect."), qelm::CMessage());
  }
  _selected = _networkEvents;
}
