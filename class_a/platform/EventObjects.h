// Windows event objects and Winsock event selection over eventfd and poll: stands in for
// CreateEventA, SetEvent, ResetEvent, CloseHandle, WSAEventSelect, WSAEnumNetworkEvents and
// WaitForMultipleObjects(Ex). A HANDLE is a file descriptor, so an ACE_HANDLE fits unchanged:
// an event object is an eventfd; any other descriptor may be waited on and counts as signalled
// while it is readable. Every call is thread-safe; one process-wide table guards the state.
//
// A socket's readiness becomes its event's signalled state during the waits: a wait polls the
// sockets associated with the events it waits on, records the network events that are ready
// (they stay recorded until WSAEnumNetworkEvents reads them) and signals the socket's event.
// Readiness is level-triggered: once its record has been read, a socket that is still ready
// (a datagram still queued) is recorded and signalled again by the next wait, as Winsock does
// after the receive that re-enables FD_READ.
#pragma once

#include <cstdint>

// ACE defines MAXIMUM_WAIT_OBJECTS as 0 outside Windows unless it is defined already; the
// Windows value has to win whichever of the two headers is included first.
#undef MAXIMUM_WAIT_OBJECTS
#define MAXIMUM_WAIT_OBJECTS 64

namespace qelm::platform {

using HANDLE = int;
using WSAEVENT = HANDLE;
using SOCKET = int;
using DWORD = uint32_t;

/// Failure result of CreateEventA. Not 0 as on Windows: 0 is a valid descriptor here.
constexpr HANDLE INVALID_HANDLE_VALUE = -1;
constexpr WSAEVENT WSA_INVALID_EVENT = -1;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
/// Never returned: Linux has no asynchronous procedure calls to run in an alertable wait.
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

constexpr int FD_READ_BIT = 0;
constexpr int FD_WRITE_BIT = 1;
constexpr int FD_OOB_BIT = 2;
constexpr int FD_ACCEPT_BIT = 3;
constexpr int FD_CONNECT_BIT = 4;
constexpr int FD_CLOSE_BIT = 5;
constexpr int FD_QOS_BIT = 6;
constexpr int FD_GROUP_QOS_BIT = 7;
constexpr int FD_ROUTING_INTERFACE_CHANGE_BIT = 8;
constexpr int FD_ADDRESS_LIST_CHANGE_BIT = 9;
constexpr int FD_MAX_EVENTS = 10;

constexpr int32_t FD_READ = 1 << FD_READ_BIT;
constexpr int32_t FD_WRITE = 1 << FD_WRITE_BIT;
constexpr int32_t FD_OOB = 1 << FD_OOB_BIT;
constexpr int32_t FD_ACCEPT = 1 << FD_ACCEPT_BIT;
constexpr int32_t FD_CONNECT = 1 << FD_CONNECT_BIT;
constexpr int32_t FD_CLOSE = 1 << FD_CLOSE_BIT;
constexpr int32_t FD_QOS = 1 << FD_QOS_BIT;
constexpr int32_t FD_GROUP_QOS = 1 << FD_GROUP_QOS_BIT;
constexpr int32_t FD_ROUTING_INTERFACE_CHANGE = 1 << FD_ROUTING_INTERFACE_CHANGE_BIT;
constexpr int32_t FD_ADDRESS_LIST_CHANGE = 1 << FD_ADDRESS_LIST_CHANGE_BIT;
constexpr int32_t FD_ALL_EVENTS = (1 << FD_MAX_EVENTS) - 1;

/// A socket's recorded network events and, per event bit index, its error code (an errno value).
struct WSANETWORKEVENTS {
  int32_t lNetworkEvents;
  int32_t iErrorCode[FD_MAX_EVENTS];
};

/// Creates an unnamed event object, signalled when `initialState`. A manual-reset event stays
/// signalled until reset; an auto-reset one is reset by the wait that it ends. `attributes` is
/// ignored. Returns the event, or INVALID_HANDLE_VALUE with errno set (ENOTSUP for a `name`:
/// named events shared between processes are not provided).
HANDLE CreateEventA(const void* attributes, bool manualReset, bool initialState, const char* name);

/// Signals the event and wakes the waits on it, on any thread. False with errno EBADF when
/// `event` is no event object.
bool SetEvent(HANDLE event);

/// Makes the event non-signalled; the socket events it records stay recorded. False with errno
/// EBADF when `event` is no event object.
bool ResetEvent(HANDLE event);

/// Closes an event object; sockets associated with it lose their association. False with errno
/// EBADF for anything but an event object, which is left open (sockets close with close()).
bool CloseHandle(HANDLE event);

/// Associates `socket` with `event` for the network events in `networkEvents` (FD_ bits),
/// replacing its previous association and clearing its recorded events; 0 cancels the
/// association and `event` is then not looked at. Always leaves the socket non-blocking.
/// Returns 0, or SOCKET_ERROR with errno set: ENOTSOCK (or EBADF) when `socket` is no socket,
/// EINVAL when `networkEvents` is not 0 and `event` is no event object; nothing changes then.
int WSAEventSelect(SOCKET socket, WSAEVENT event, int32_t networkEvents);

/// Moves the socket's recorded network events and their error codes into `networkEvents` and
/// clears the record; resets `event` unless it is WSA_INVALID_EVENT. A socket without an
/// association reports no events. Returns 0, or SOCKET_ERROR with errno set: EFAULT for a null
/// `networkEvents`, EINVAL when `event` is no event object, ENOTSOCK (or EBADF) for a
/// descriptor without association that is no socket; nothing changes then.
int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* networkEvents);

/// Waits up to `milliseconds` (INFINITE for no limit) until one of `count` handles is signalled
/// and returns WAIT_OBJECT_0 plus the lowest signalled index (an auto-reset event there is reset,
/// no other is touched), or WAIT_TIMEOUT. Signals interrupt nothing. Returns WAIT_FAILED with
/// errno EINVAL for a count of 0 or above MAXIMUM_WAIT_OBJECTS, a null array or `waitAll` (not
/// provided), and with EBADF when a handle is not an open descriptor. An associated socket that
/// has been closed loses its association and does not fail the wait. Sockets associated with an
/// event during a wait are watched from the next wait on.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds);

/// WaitForMultipleObjects; `alertable` changes nothing (no WAIT_IO_COMPLETION on Linux).
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, bool waitAll,
                               DWORD milliseconds, bool alertable);

// Test hooks.

/// Records `events.lNetworkEvents` for `socket` with their error codes as the network would,
/// leaving out the events it is not selected for, and signals its event when any is recorded.
/// Returns 0, or SOCKET_ERROR with errno EINVAL when the socket has no association.
int injectNetworkEvents(SOCKET socket, const WSANETWORKEVENTS& events);

/// The event and the network events that `socket` is selected for. False when it has no
/// association (never selected, cancelled, closed, or its event closed); the outputs are then
/// left alone.
bool networkEventSelection(SOCKET socket, WSAEVENT* event, int32_t* networkEvents);

}  // namespace qelm::platform
