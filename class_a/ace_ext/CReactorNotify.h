// The reactor's wake-up channel: a pair of connected UDP sockets on the loopback interface. Any
// thread may `notify` (it never blocks); the reader is registered with the reactor for READ and
// consumed on the reactor's thread. The reader accepts datagrams from its own writer only, so no
// other local process can feed it. The channel carries the value 0 alone.
#pragma once

#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"

#include <ace/Event_Handler.h>

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

class ACE_Reactor_Impl;

class CReactorNotify : public ACE_Event_Handler {
 public:
  /// Not open: no reactor, no sockets, not closed.
  CReactorNotify();
  /// `close`; lets no exception out.
  ~CReactorNotify() override;

  CReactorNotify(const CReactorNotify&) = delete;
  CReactorNotify& operator=(const CReactorNotify&) = delete;

  /// Builds the socket pair, makes both sockets non-blocking and registers the reader with
  /// `reactor` for READ with this notifier as handler. Returns the registration's result. Throws
  /// the set-up failures ("Failed to create a reader notification socket." and the like, with the
  /// socket error) and "Failed to register a notification pipe." when the registration is
  /// refused; the sockets are closed and no reactor is kept then.
  int open(ACE_Reactor_Impl* reactor);
  /// Consumes one queued datagram; returns 0 (also when nothing is queued). Throws "Error reading
  /// a reactor notification pipe." / "Specialized data received out of context." for a value
  /// other than 0 (the datagram is consumed), and `_readData`'s failures.
  int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;
  /// Sends `value` to the reader; returns 8. Throws CExNotifyFull "Failed to accept reactor
  /// notification." with "Notification pipe overflow." when the socket would block, or with "The
  /// reactor does not exist." when not open or closed; CException "Cannot write to a reactor
  /// notification pipe." with the socket error for other send failures, and "Failed to notify
  /// the target thread's reactor." for a short send.
  virtual int notify(uint64_t value);
  /// Consumes every queued value 0; returns false once nothing is queued. Throws as
  /// `handle_input`, but leaves a value other than 0 queued.
  virtual bool drain();
  /// Marks the notifier closed (`notify` refuses from now on), removes the reader from the
  /// reactor with all event bits, drains and closes both sockets. A second call only marks it
  /// closed again. Throws what the reactor's removal throws; the sockets are closed regardless.
  void close();

  ACE_HANDLE readerHandle() const { return _reader; }
  ACE_HANDLE writerHandle() const { return _writer; }
  bool isClosed() const { return _closed; }

  /// The reader on the IPv6 loopback address (IPv4 when that fails) and the writer beside it,
  /// each connected to the other. Throws on failure with the socket error, closing what it made.
  void _createSocketPair();
  /// FIONBIO on the writer / reader. Throw "Failed to set non-blocking mode for reactor
  /// notification write (read) pipe." with the socket error.
  void _setNonblockWrite();
  void _setNonblockRead();
  /// Removes one datagram and returns its value. Throws "Failed to receive reactor notification."
  /// ("No data available." when nothing is queued, else the socket error), and "Failed to receive
  /// a full reactor notification." for a datagram that is not 8 bytes long.
  uint64_t _readData();
  /// Looks at the first 8 bytes of the next datagram without removing it; `value` starts at 0.
  /// Returns the bytes seen, or -1 when nothing is queued (or the receive fails).
  ssize_t _peek(uint64_t& value);

 private:
  void _closeSockets();

  ACE_Reactor_Impl* _reactor = nullptr;  // the reactor the reader is registered with
  ACE_HANDLE _reader = ACE_INVALID_HANDLE;
  ACE_HANDLE _writer = ACE_INVALID_HANDLE;
  bool _closed = false;
};

/// The reactor's access to its notifier: not owning, one call at a time through the method lock
/// (`notify` comes from other threads).
using CReactorNotifyPtr =
    qelm::CGeneralPtr<CReactorNotify, qelm::CMTNotOwnerPolicy, qelm::CMethodLockPolicy,
                      qelm::CNoObjectLockPolicy, qelm::CConstructorDeepCopyPolicy, qelm::CLockProxy,
                      qelm::CWordTftpClient>;
