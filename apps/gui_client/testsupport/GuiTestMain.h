// What the GUI test programs' mains share: the settings, the QApplication and the watches set
// up around the tests, which then run.
#pragma once

namespace guitest {

/// Runs the program's tests and returns the exit status for main. Qt runs on its offscreen
/// platform unless QT_QPA_PLATFORM names another; the configuration folder and every test's
/// settings are temporary folders (nothing lands in the user's ~/.config); the QApplication keeps
/// the C library's number and time formats at "C"; the program's images are registered, Qt's
/// warnings recorded per test, and boxes watched (BoxCatcher).
int runGuiTests(int argc, char* argv[]);

}  // namespace guitest
