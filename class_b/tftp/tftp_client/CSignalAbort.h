// What a TFTP client program does on SIGINT, SIGTERM, SIGHUP or SIGQUIT: the first signal ends
// the user's transfer as the user would, the second does not wait. The handler only writes a byte
// into a socket pair whose other end the process-wide reactor watches; the reactor's thread then
// runs the program's action (corvalc aborts the engine's transfer, corvala closes its dialog,
// which aborts a running one): ERROR 0 to the server, the unfinished file removed. A second
// signal before the process ends removes the engine's temporary files from the handler itself and
// the process dies of that signal. One object per process at a time; the handlers it installs
// are restored when it goes. A wait that keeps the reactor from running, such as the look-up of
// the server's name, watches the socket pair too (`caughtHandle`), so that the first signal ends
// it at once.
#pragma once

#include <ace/Event_Handler.h>

#include <signal.h>

#include <functional>

class CSignalAbort : public ACE_Event_Handler {
 public:
  /// The signals caught: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
  static constexpr size_t kSignalCount = 4;

  /// For the whole process, before anything is written: a write to a pipe nobody reads fails
  /// with EPIPE instead of raising SIGPIPE, and one past the file-size limit (RLIMIT_FSIZE)
  /// fails with EFBIG instead of raising SIGXFSZ. Both signals end a process by default, which
  /// would lose the program's result and leave a download's hidden file; a failed write takes the
  /// program's own path instead (a download's failed write: ERROR to the server, the hidden file
  /// removed).
  static void ignoreWriteSignals();

  /// Installs the handlers. A signal from here on takes effect once `watch` has run. When the
  /// socket pair cannot be made nothing is installed, and the signals act as by default.
  CSignalAbort();
  /// Leaves the reactor it joined (one that has closed meanwhile has let it go already),
  /// restores the previous handlers and closes the socket pair.
  ~CSignalAbort() override;
  CSignalAbort(const CSignalAbort&) = delete;
  CSignalAbort& operator=(const CSignalAbort&) = delete;

  /// Registers with the process-wide reactor, which from then on runs `endTransfer` on its
  /// thread after the first signal (a signal already caught: in the reactor's next round). The
  /// action must end the running transfer the way the program's user would. Returns false when
  /// nothing was installed or the reactor refuses. The reactor joined is the one left at the end,
  /// whatever the process-wide instance is by then.
  bool watch(std::function<void()> endTransfer);

  /// A descriptor that becomes readable once the first signal has been caught, and stays so until
  /// the reactor takes the signal: the live object's end of its socket pair, or -1 while no
  /// object has its handlers installed.
  static int caughtHandle();

  /// Takes the caught signal out of the socket pair and runs the action.
  int handle_input(ACE_HANDLE handle) override;
  /// The reactor joined has let the watch go (it closes, a reactor that goes before the object
  /// does): nothing is left to leave.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  ACE_HANDLE get_handle() const override;

 private:
  static void onSignal(int signal);

  std::function<void()> _endTransfer;
  int _pair[2] = {-1, -1};  // [0] read by the reactor, [1] written by the handler
  struct sigaction _previous[kSignalCount];
  bool _installed = false;
  ACE_Reactor* _joined = nullptr;  // while registered
};
