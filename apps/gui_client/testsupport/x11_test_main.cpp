// The main of the GUI test programs that need a real X server's key handling: each run of the
// program has an X server of its own (VirtualDisplay: Xvfb with openbox), and Qt runs on its xcb
// platform there. Listing the tests (the build's test discovery) needs no display and starts
// none.
#include "gui_client/testsupport/GuiTestMain.h"
#include "gui_client/testsupport/VirtualDisplay.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

int main(int argc, char* argv[]) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  }
  std::unique_ptr<guitest::VirtualDisplay> display;
  if (!listing) {
    try {
      display = std::make_unique<guitest::VirtualDisplay>();
    } catch (const std::exception& error) {
      std::cerr << error.what() << std::endl;
      return 1;
    }
    setenv("DISPLAY", display->name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  // The display outlives the QApplication, which closes its connection first.
  return guitest::runGuiTests(argc, argv);
}
