// The main of the GUI test programs that need no display: Qt on its offscreen platform.
#include "gui_client/testsupport/GuiTestMain.h"

int main(int argc, char* argv[]) { return guitest::runGuiTests(argc, argv); }
