// Ends a transfer cleanly on SIGINT, SIGTERM or SIGHUP: the handler only writes a byte into a
// socket pair whose other end the engine's reactor watches, and the reactor's thread then aborts
// the transfer through the engine (ERROR 0 to the server, the unfinished file removed). A second
// signal before the process ends does not wait: the handler removes the temporary files and the
// process dies of that signal. One object per process at a time; the handlers it installs are
// restored when it goes.
#pragma once

#include <ace/Event_Handler.h>

#include <signal.h>

class CTFTPClient;

class CSignalAbort : public ACE_Event_Handler {
 public:
  /// The signals caught: SIGINT, SIGTERM and SIGHUP.
  static constexpr size_t kSignalCount = 3;

  /// Installs the handlers. A signal from here on aborts the transfer once `watch` has run. When
  /// the socket pair cannot be made nothing is installed, and the signals act as by default.
  CSignalAbort();
  /// Leaves the reactor, restores the previous handlers and closes the socket pair.
  ~CSignalAbort() override;
  CSignalAbort(const CSignalAbort&) = delete;
  CSignalAbort& operator=(const CSignalAbort&) = delete;

  /// Registers with the process-wide reactor (the engine's); a signal already caught takes
  /// effect with the reactor's next round. Returns false when nothing was installed or the
  /// reactor refuses.
  bool watch(CTFTPClient& engine);

  /// Takes the caught signals out of the socket pair and aborts the engine's transfer.
  int handle_input(ACE_HANDLE handle) override;
  ACE_HANDLE get_handle() const override;

 private:
  static void onSignal(int signal);

  CTFTPClient* _engine = nullptr;
  int _pair[2] = {-1, -1};  // [0] read by the reactor, [1] written by the handler
  struct sigaction _previous[kSignalCount];
  bool _installed = false;
  bool _registered = false;
};
