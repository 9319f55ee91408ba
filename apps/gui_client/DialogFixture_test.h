// Test helpers for corvala's dialogs: the main dialog as the program runs it (the QCReactor
// installed as the process-wide reactor, the stored settings' names set, its command line parsed
// and checked, init run), a folder to work in, boxes caught, and actions to take inside a modal
// loop that the test does not drive itself.
#pragma once

#include "gui_client/GuiClient.h"
#include "gui_client/QCReactor.h"
#include "gui_client/QCReactorInstaller.h"
#include "gui_client/QCTFTPCDlg.h"
#include "gui_client/testsupport/BoxCatcher.h"
#include "gui_client/testsupport/SettingsSandbox.h"
#include "gui_client/testsupport/WaitFor.h"
#include "standard/CArgParser.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialogtest {

using namespace std::chrono_literals;

/// argv for a parser: the program name, then `args`. The strings live as long as the object.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) : _args(args) {
    _args.insert(_args.begin(), "corvala");
    for (std::string& arg : _args) _pointers.push_back(arg.data());
    _pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(_args.size()); }
  char** argv() { return _pointers.data(); }

 private:
  std::vector<std::string> _args;
  std::vector<char*> _pointers;
};

/// Runs `action` once `condition` holds, checked every 10 ms inside whatever event loop runs
/// (a modal loop the test has started). When `within` passes first, the test fails and
/// `otherwise` runs instead (it should end the loop).
class WhenTrue {
 public:
  WhenTrue(std::function<bool()> condition, std::function<void()> action,
           std::chrono::milliseconds within, std::function<void()> otherwise, std::string what)
      : _condition(std::move(condition)),
        _action(std::move(action)),
        _otherwise(std::move(otherwise)),
        _what(std::move(what)),
        _until(std::chrono::steady_clock::now() + within) {
    _timer.setInterval(10);
    QObject::connect(&_timer, &QTimer::timeout, [this] { check(); });
    _timer.start();
  }
  bool fired() const { return _fired; }

 private:
  void check() {
    if (_condition()) {
      _timer.stop();
      _fired = true;
      _action();
      return;
    }
    if (std::chrono::steady_clock::now() < _until) return;
    _timer.stop();
    ADD_FAILURE() << "never happened: " << _what;
    _otherwise();
  }

  std::function<bool()> _condition;
  std::function<void()> _action;
  std::function<void()> _otherwise;
  std::string _what;
  std::chrono::steady_clock::time_point _until;
  QTimer _timer;
  bool _fired = false;
};

/// The visible main dialog among the application's windows, or null.
inline QCTFTPCDlg* shownDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QCTFTPCDlg*>(widget);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    nameTheSettings();
    registerGuiParameters(parser);
  }

  /// Stores settings as a run before this one would have ("Key=value" lines).
  void storeSettings(const std::string& lines) {
    guitest::testSettings().writeIni(QString::fromStdString("[General]\n" + lines));
  }
  /// The stored settings name the test's folder as the local folder, and `more` besides.
  void useFolder(const std::string& more = "") {
    storeSettings("Folder=" + dir.path() + "\n" + more);
  }

  /// Parses `args` (the command line; with anything on it the switches are checked and must
  /// not conflict), makes the dialog and runs its init, which must return `initResult`.
  QCTFTPCDlg& open(const std::vector<std::string>& args = {}, int initResult = 0) {
    Argv argv(args);
    parser.parse(argv.argc(), argv.argv());
    if (!parser.empty()) {
      EXPECT_TRUE(checkTransferOptions(parser));
    }
    dialog = std::make_unique<QCTFTPCDlg>(&parser, qApp);
    EXPECT_EQ(dialog->init(), initResult);
    return *dialog;
  }

  QString buttonText() const { return dialog->buttonDownload->text(); }
  bool running() const { return buttonText() == "&Cancel..."; }
  /// No transfer starts or runs: the wait cursor is gone and the button offers no Cancel.
  bool idle() const { return QApplication::overrideCursor() == nullptr && !running(); }
  ::testing::AssertionResult waitUntilIdle(std::chrono::milliseconds within = 20s) {
    return guitest::waitFor([this] { return idle(); }, within, "the transfer's end");
  }
  /// Clicks the transfer button.
  void press() { QTest::mouseClick(dialog->buttonDownload, Qt::LeftButton); }

  /// Fills the form: the operation (0 Download, 1 Upload) as the user picks it, then the server
  /// and the two file fields.
  void fill(int operation, const std::string& server, const std::string& first,
            const std::string& second) {
    dialog->comboOperation->setCurrentIndex(operation);
    Q_EMIT dialog->comboOperation->activated(operation);
    dialog->comboServer->setEditText(QString::fromStdString(server));
    dialog->editFile1->setText(QString::fromStdString(first));
    dialog->editFile2->setText(QString::fromStdString(second));
  }

  QCReactor reactor;
  QCReactorInstaller installed{reactor};
  qelm::CArgParser parser;
  testsupport::TempDir dir;
  guitest::BoxCatcher boxes;
  std::unique_ptr<QCTFTPCDlg> dialog;  // before the reactor goes
};

}  // namespace dialogtest
