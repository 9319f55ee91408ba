#include "tftp_client/CSignalAbort.h"

#include "tftp_base/CTFTPFDManager.h"

#include <ace/Reactor.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <utility>

namespace {

// SIGQUIT (Ctrl-\) asks for the end as firmly as Ctrl-C does; its default action would leave the
// hidden file of a download.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static_assert(std::size(kSignals) == CSignalAbort::kSignalCount);

// What the handler reads: the socket to wake the reactor through, and how many signals came.
std::atomic<int> wakeSocket{-1};
std::atomic<int> watchedSocket{-1};  // its other end
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler uses them");

}  // namespace

CSignalAbort::CSignalAbort() : ACE_Event_Handler(nullptr, 0) {
  // A datagram socket pair: a socket, as corvalc's reactor watches sockets only; each byte
  // is one signal, and a full buffer only drops bytes that say the same.
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, _pair) != 0) {
    _pair[0] = _pair[1] = -1;
    return;
  }
  _installed = true;
  caught.store(0);
  wakeSocket.store(_pair[1]);
  watchedSocket.store(_pair[0]);
  struct sigaction action {};
  action.sa_handler = &CSignalAbort::onSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < CSignalAbort::kSignalCount; ++i)
    ::sigaction(kSignals[i], &action, &_previous[i]);
}

CSignalAbort::~CSignalAbort() {
  if (!_installed) return;
  // Asked by then, the process-wide instance may be another reactor, or one that ACE makes anew
  // just to be asked.
  if (_joined != nullptr) {
    _joined->remove_handler(_pair[0], ACE_Event_Handler::READ_MASK | ACE_Event_Handler::DONT_CALL);
  }
  for (size_t i = 0; i < CSignalAbort::kSignalCount; ++i)
    ::sigaction(kSignals[i], &_previous[i], nullptr);
  wakeSocket.store(-1);
  watchedSocket.store(-1);
  ::close(_pair[0]);
  ::close(_pair[1]);
}

void CSignalAbort::ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool CSignalAbort::watch(std::function<void()> endTransfer) {
  if (!_installed) return false;
  _endTransfer = std::move(endTransfer);
  ACE_Reactor* const reactor = ACE_Reactor::instance();
  if (reactor->register_handler(_pair[0], this, ACE_Event_Handler::READ_MASK) != 0) return false;
  _joined = reactor;
  return true;
}

int CSignalAbort::handle_close(ACE_HANDLE, ACE_Reactor_Mask) {
  _joined = nullptr;
  return 0;
}

ACE_HANDLE CSignalAbort::get_handle() const { return _pair[0]; }

int CSignalAbort::caughtHandle() { return watchedSocket.load(); }

int CSignalAbort::handle_input(ACE_HANDLE) {
  char bytes[16];
  while (::recv(_pair[0], bytes, sizeof bytes, 0) > 0) {
  }
  if (_endTransfer) _endTransfer();
  return 0;
}

void CSignalAbort::onSignal(int signal) {
  const int saved = errno;
  if (caught.fetch_add(1) == 0) {
    const char byte = static_cast<char>(signal);
    const int socket = wakeSocket.load();
    if (socket >= 0) ::send(socket, &byte, 1, MSG_DONTWAIT);
    errno = saved;
    return;
  }
  // The abort is taking too long for the user: end now, leaving no temporary file behind.
  CTFTPFDManager::removeTemporaryFilesNow();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}
