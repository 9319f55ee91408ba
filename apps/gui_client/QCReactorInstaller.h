// Makes a QCReactor ACE's process-wide reactor for the installer's lifetime, through an
// ACE_Reactor wrapper that does not own it: every part that asks ACE_Reactor::instance() (the
// transfer engine) then runs inside Qt's event loop. Construct it after the QCReactor and
// destroy it first.
#pragma once

#include <ace/Reactor.h>

class QCReactor;

class QCReactorInstaller {
 public:
  /// Wraps `reactor` and installs the wrapper as the process-wide instance, not to be deleted by
  /// ACE, remembering the instance it replaces and whether ACE owned that one.
  explicit QCReactorInstaller(QCReactor& reactor);
  /// Puts the previous instance back, with its ownership, when the wrapper is still the
  /// process-wide one; then the wrapper goes, which closes the reactor: every handler still
  /// registered gets handle_close once, with the previous instance already in place.
  ~QCReactorInstaller();
  QCReactorInstaller(const QCReactorInstaller&) = delete;
  QCReactorInstaller& operator=(const QCReactorInstaller&) = delete;

 private:
  ACE_Reactor _wrapper;
  ACE_Reactor* _previous;
  bool _previousOwned;
};
