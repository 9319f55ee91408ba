// An X server of a test program's own, for the few GUI tests that need a real X server's key
// handling (Qt's X11 key bindings, which the offscreen platform lacks): Xvfb on a display number
// it picks itself, so that programs side by side never share one, with the window manager openbox
// on it (focus and activation as on a desktop). Keys reach it through xdotool, which presses them
// by the XTEST extension as a keyboard would.
#pragma once

#include "testsupport/ChildProgram.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace guitest {

class VirtualDisplay {
 public:
  /// Starts Xvfb and openbox, and returns once openbox manages the screen's windows (within 20 s
  /// each). Throws std::runtime_error naming what did not start (scripts/install-deps installs
  /// xvfb, openbox and xdotool).
  VirtualDisplay();
  /// Stops openbox, then Xvfb (SIGTERM, so that it removes its socket and lock file; SIGKILL
  /// after 5 s).
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  /// ":N", for DISPLAY.
  const std::string& name() const { return _name; }

 private:
  testsupport::TempDir _home;  // openbox's configuration and cache folders
  std::unique_ptr<testsupport::ChildProgram> _server;
  std::unique_ptr<testsupport::ChildProgram> _windowManager;
  std::string _name;
};

/// Presses each of `keys` in turn on the X server that DISPLAY names, into the window that has
/// the focus, as a keyboard does (xdotool's names: "ctrl+u", "Return", "Tab"). Returns once the
/// keys are sent, before the program has handled them: run the event loop until their effect
/// shows. Fails when xdotool does not end with 0 within 10 s.
::testing::AssertionResult pressKeys(const std::vector<std::string>& keys);

}  // namespace guitest
