/*
 * Implements the loopback wake-up channel. open builds and cross-connects the reader and writer
 * sockets, makes both non-blocking and only then registers the reader. notify sends one 8-byte
 * datagram from any thread, while handle_input and drain peek and then consume datagrams on the
 * reactor's side. close marks the notifier closed and unregisters the reader, and _closeSockets
 * drains and closes both sockets, resetting the handles to invalid so a repeat does nothing more.
 */
#include "ace_ext/CReactorNotify.h"

#include "ace_ext/CExNotifyFull.h"
#include "platform/SystemError.h"
#include "standard/CEndpoint.h"
#include "standard/CErrorType.h"
#include "standard/CIPAddress.h"
#include "standard/CSockDgram.h"
#include "standard/CThrow.h"

#include <ace/OS_NS_stropts.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor_Impl.h>

#include <netinet/in.h>
#include <sys/ioctl.h>

using qelm::CMessage;
using qelm::platform::lastError;

namespace {

// Every datagram is exactly one uint64_t (8 bytes); sends and reads compare against this to catch
// short or oversized datagrams.
constexpr ssize_t kValueSize = sizeof(uint64_t);

// Opens a UDP socket on the loopback address of the endpoint's family, any port.
ACE_HANDLE openLoopback(qelm::CEndpoint& endpoint) {
  endpoint.setLoopback();
  // Port 0 lets the system pick a free port; _createSocketPair reads the real address back with
  // getsockname.
  endpoint.setPort(0);
  qelm::CSockDgram socket;
  if (socket.openSocket(endpoint, IPPROTO_UDP, 0) != 0) return ACE_INVALID_HANDLE;
  return socket.get_handle();
}

}  // namespace

CReactorNotify::CReactorNotify() = default;

CReactorNotify::~CReactorNotify() {
  try {
    close();
  } catch (...) {
    // Nobody is left to tell; the sockets are closed by now.
  }
}

int CReactorNotify::open(ACE_Reactor_Impl* reactor) {
  _reactor = reactor;
  try {
    _createSocketPair();
    _setNonblockWrite();
    _setNonblockRead();
    // Registered only after both sockets exist and are non-blocking, so the reactor never sees a
    // half-built pair.
    const int result = reactor->register_handler(_reader, this, ACE_Event_Handler::READ_MASK);
    if (result < 0) {
      const int code = lastError();
      QELM_THROW_SYS("CReactorNotify::open", code,
                     CMessage("Failed to register a notification pipe."), CMessage());
    }
    return result;
  } catch (...) {
    // Cleared before closing so that close, whether called later or from the destructor, does not
    // call remove_handler for a reader that was never registered.
    _reactor = nullptr;
    _closeSockets();
    throw;
  }
}

int CReactorNotify::handle_input(ACE_HANDLE /*handle*/) {
  uint64_t value = 0;
  // A failed peek means nothing is queued; returning 0 rather than failing keeps the handler
  // registered.
  if (_peek(value) < 0) return 0;
  // The datagram is consumed before its value is judged, so a nonzero one cannot stay queued and
  // fire on every wait.
  _readData();
  if (value != 0) {
    QELM_THROW("CReactorNotify::handle_input",
               CMessage("Error reading a reactor notification pipe."),
               CMessage("Specialized data received out of context."));
  }
  return 0;
}

int CReactorNotify::notify(uint64_t value) {
  // Before open there is no reactor, and after close _closed is set; either way nobody would read
  // the datagram.
  if (_reactor == nullptr || _closed) {
    qelm::throwException<CExNotifyFull>(QELM_SITE("CReactorNotify::notify"), qelm::originOf(this),
                                        this, 0, qelm::CException::severityError,
                                        CMessage("Failed to accept reactor notification."),
                                        CMessage("The reactor does not exist."));
  }
  const ssize_t sent = ACE_OS::send(_writer, reinterpret_cast<const char*>(&value), kValueSize, 0);
  // A full send of 8 bytes returns 8, which notify passes back.
  if (sent == kValueSize) return static_cast<int>(kValueSize);
  if (sent >= 0) {
    QELM_THROW("CReactorNotify::notify", CMessage("Failed to notify the target thread's reactor."),
               CMessage("Invalid amount of data written to the notification pipe."));
  }
  const int code = lastError();
  // A would-block error means the reader's buffer is full and raises CExNotifyFull, the same type
  // as the not-open case, apart from other socket errors.
  if (CErrorType::isTemporary(code)) {
    qelm::throwException<CExNotifyFull>(QELM_SITE("CReactorNotify::notify"), qelm::originOf(this),
                                        this, 0, qelm::CException::severityError,
                                        CMessage("Failed to accept reactor notification."),
                                        CMessage("Notification pipe overflow."));
  }
  QELM_THROW_SYS("CReactorNotify::notify", code,
                 CMessage("Cannot write to a reactor notification pipe."), CMessage());
}

bool CReactorNotify::drain() {
  for (;;) {
    uint64_t value = 0;
    // The loop ends only when the peek fails, that is, when the queue is empty; a value 0 is read
    // and the loop goes on.
    if (_peek(value) < 0) return false;
    if (value != 0) {
      QELM_THROW("CReactorNotify::handle_input",
                 CMessage("Error reading a reactor notification pipe."),
                 CMessage("Specialized data received out of context."));
    }
    _readData();
  }
}

void CReactorNotify::close() {
  // Set first so notify refuses at once, even if the removal below throws.
  _closed = true;
  if (_reactor != nullptr) {
    ACE_Reactor_Impl* reactor = _reactor;
    // Cleared before remove_handler so a second close, or the destructor after a throw here, does
    // not remove the reader again.
    _reactor = nullptr;
    try {
      reactor->remove_handler(_reader, ACE_Event_Handler::ALL_EVENTS_MASK);
    } catch (...) {
      // The sockets are closed even when the removal throws; the exception then goes on to the
      // caller.
      _closeSockets();
      throw;
    }
  }
  _closeSockets();
}

void CReactorNotify::_createSocketPair() {
  qelm::CEndpoint endpoint;
  // IPv6 loopback is tried first; IPv4 is the fallback when that socket cannot be opened.
  endpoint.setType(qelm::CIPAddress::kTypeV6);
  _reader = openLoopback(endpoint);
  if (_reader == ACE_INVALID_HANDLE) {
    endpoint.setType(qelm::CIPAddress::kTypeV4);
    _reader = openLoopback(endpoint);
  }
  if (_reader == ACE_INVALID_HANDLE) {
    const int code = lastError();
    QELM_THROW_SYS("CReactorNotify::_createSocketPair", code,
                   CMessage("Failed to create a reader notification socket."), CMessage());
  }
  // The writer is opened with the same family as the reader, since endpoint keeps the type that
  // worked.
  _writer = openLoopback(endpoint);
  if (_writer == ACE_INVALID_HANDLE) {
    const int code = lastError();
    // _reader is already open here; _closeSockets closes it and resets both handles.
    _closeSockets();
    QELM_THROW_SYS("CReactorNotify::_createSocketPair", code,
                   CMessage("Failed to create a writer notification socket."), CMessage());
  }

  sockaddr_storage readerAddress{};
  sockaddr_storage writerAddress{};
  socklen_t readerLength = sizeof readerAddress;
  socklen_t writerLength = sizeof writerAddress;
  // Both real addresses are needed because port 0 was requested, so neither port is known until
  // now.
  if (::getsockname(_reader, reinterpret_cast<sockaddr*>(&readerAddress), &readerLength) != 0 ||
      ::getsockname(_writer, reinterpret_cast<sockaddr*>(&writerAddress), &writerLength) != 0) {
    const int code = lastError();
    _closeSockets();
    QELM_THROW_SYS("CReactorNotify::_createSocketPair", code,
                   CMessage("Failed to find notification socket name."), CMessage());
  }
  if (::connect(_writer, reinterpret_cast<sockaddr*>(&readerAddress), readerLength) != 0) {
    const int code = lastError();
    _closeSockets();
    QELM_THROW_SYS("CReactorNotify::_createSocketPair", code,
                   CMessage("Failed to connect writer notification socket to reader socket."),
                   CMessage());
  }
  // A connected UDP socket receives from its peer only: no other local process can queue a
  // value that would abort the event loop. What came in before the connect is dropped.
  if (::connect(_reader, reinterpret_cast<sockaddr*>(&writerAddress), writerLength) != 0) {
    const int code = lastError();
    _closeSockets();
    QELM_THROW_SYS("CReactorNotify::_createSocketPair", code,
                   CMessage("Failed to connect reader notification socket to writer socket."),
                   CMessage());
  }
  char discard;
  // The empty loop stops at the first failing non-blocking recv, which is what an empty queue
  // gives.
  while (ACE_OS::recv(_reader, &discard, sizeof discard, MSG_DONTWAIT) >= 0) {
  }
}

void CReactorNotify::_setNonblockWrite() {
  int on = 1;
  if (ACE_OS::ioctl(_writer, FIONBIO, &on) != 0) {
    const int code = lastError();
    QELM_THROW_SYS("CReactorNotify::_setNonblockWrite", code,
                   CMessage("Failed to set non-blocking mode for reactor notification write pipe."),
                   CMessage());
  }
}

void CReactorNotify::_setNonblockRead() {
  int on = 1;
  if (ACE_OS::ioctl(_reader, FIONBIO, &on) != 0) {
    const int code = lastError();
    QELM_THROW_SYS("CReactorNotify::_setNonblockRead", code,
                   CMessage("Failed to set non-blocking mode for reactor notification read pipe."),
                   CMessage());
  }
}

// MSG_TRUNC reports the datagram's real length, so that a longer one is refused (and gone)
// instead of passing as its first 8 bytes.
uint64_t CReactorNotify::_readData() {
  uint64_t value = 0;
  const ssize_t received =
      ACE_OS::recv(_reader, reinterpret_cast<char*>(&value), kValueSize, MSG_TRUNC | MSG_DONTWAIT);
  if (received < 0) {
    const int code = lastError();
    if (CErrorType::isTemporary(code)) {
      QELM_THROW("CReactorNotify::_readData", CMessage("Failed to receive reactor notification."),
                 CMessage("No data available."));
    }
    QELM_THROW_SYS("CReactorNotify::_readData", code,
                   CMessage("Failed to receive reactor notification."), CMessage());
  }
  // For example, a 12-byte datagram reports 12 through MSG_TRUNC, is already removed by the recv,
  // and is refused here.
  if (received != kValueSize) {
    QELM_THROW("CReactorNotify::_readData",
               CMessage("Failed to receive a full reactor notification."),
               CMessage("Invalid amount of data read from the notification pipe."));
  }
  return value;
}

ssize_t CReactorNotify::_peek(uint64_t& value) {
  value = 0;
  return ACE_OS::recv(_reader, reinterpret_cast<char*>(&value), kValueSize,
                      MSG_PEEK | MSG_DONTWAIT);
}

void CReactorNotify::_closeSockets() {
  if (_reader != ACE_INVALID_HANDLE) {
    try {
      // Draining consumes the queued zeros; a nonzero value stops the drain and is dropped along
      // with the socket.
      drain();
    } catch (const qelm::CException&) {
      // Closing drops whatever is queued; a refused value has nobody left to report to.
    }
  }
  if (_writer != ACE_INVALID_HANDLE) ACE_OS::closesocket(_writer);
  if (_reader != ACE_INVALID_HANDLE) ACE_OS::closesocket(_reader);
  // Both handles are reset to invalid so that a repeated call skips the drain and the closes.
  _writer = ACE_INVALID_HANDLE;
  _reader = ACE_INVALID_HANDLE;
}
