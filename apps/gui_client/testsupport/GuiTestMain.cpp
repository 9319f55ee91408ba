#include "gui_client/testsupport/GuiTestMain.h"

#include "gui_client/testsupport/BoxCatcher.h"
#include "gui_client/testsupport/QtMessages.h"
#include "gui_client/testsupport/SettingsSandbox.h"
#include "testsupport/TempDir.h"

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>

namespace {

class PerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    guitest::clearQtWarnings();
    guitest::beginTestSettings();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { guitest::endTestSettings(); }
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Qt's offscreen platform plugin keeps a few hundred bytes it never frees, and on the xcb
// platform the D-Bus library a kilobyte of its connection; both are system libraries, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\nleak:libdbus-1.so\n";
}
#endif

// Outside any namespace: the macro declares the resource's initialiser where it stands. A static
// library's resource initialiser may be dropped by the linker.
static void registerImages() { Q_INIT_RESOURCE(corvala); }

namespace guitest {

int runGuiTests(int argc, char* argv[]) {
  // Before the QApplication: without a display the xcb platform would end the process (and with
  // it the build's test discovery).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Before anything reads settings: Qt reads XDG_CONFIG_HOME once per process.
  const auto configHome = std::make_unique<testsupport::TempDir>("corvala-config-");
  setenv("XDG_CONFIG_HOME", configHome->path().c_str(), 1);
  // Qt warns without a runtime folder (CI has no login session).
  std::unique_ptr<testsupport::TempDir> runtimeDir;
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    runtimeDir = std::make_unique<testsupport::TempDir>("corvala-runtime-");
    setenv("XDG_RUNTIME_DIR", runtimeDir->path().c_str(), 1);
  }

  guitest::recordQtMessages();
  QApplication app(argc, argv);
  // QApplication switches the C library to the user's locale; the library formats and parses
  // numbers and times in "C".
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
  registerImages();
  guitest::setBaseSettingsFolder(QString::fromStdString(configHome->path()));
  guitest::watchBoxes();

  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PerTest);
  return RUN_ALL_TESTS();
}

}  // namespace guitest
