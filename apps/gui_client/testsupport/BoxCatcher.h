// Message boxes and file dialogs in GUI tests. The test main installs one watch over the whole
// application: every QMessageBox and QFileDialog that is shown, also inside a nested loop under
// a reactor callback, is recorded when it shows and answered from a zero-delay timer inside its
// own loop, by the innermost armed BoxCatcher. With no catcher armed, the box fails the running
// test and is dismissed, so that a test cannot hang on it.
#pragma once

#include "gui_client/testsupport/QtMessages.h"

#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

class QWidget;

namespace guitest {

struct BoxRecord {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat textFormat = Qt::AutoText;
  QFont textFont;                   // of the label that shows the text
  const QWidget* parent = nullptr;  // for comparison only: it may be gone
  QString pressed;                  // text of the button pressed; empty until then
};

struct FileDialogRecord {
  QString title;
  QString directory;  // the folder it showed first
  QStringList nameFilters;
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  bool showDirsOnly = false;
  const QWidget* parent = nullptr;  // for comparison only
  QString picked;                   // the path chosen; empty when cancelled
};

class BoxCatcher {
 public:
  /// Armed until destroyed: message boxes get OK, file dialogs are cancelled, unless told
  /// otherwise.
  BoxCatcher();
  ~BoxCatcher();
  BoxCatcher(const BoxCatcher&) = delete;
  BoxCatcher& operator=(const BoxCatcher&) = delete;

  /// The button the following boxes get; a box without it gets its accepting (OK, Yes) button,
  /// else its default or escape button.
  void press(QMessageBox::StandardButton button);
  /// The following message boxes stay open, recorded only: something else must close them.
  void leaveOpen();
  /// The path the following file dialogs choose (an empty path cancels them). A dialog that
  /// refuses the path (a missing file to open) fails the test and is cancelled.
  void pick(const QString& path);

  /// The boxes and file dialogs shown while armed, in the order they showed.
  std::vector<BoxRecord> boxes() const;
  std::vector<FileDialogRecord> fileDialogs() const;
  /// Runs the event loop until `count` boxes and file dialogs (together) have been answered.
  ::testing::AssertionResult waitForBoxes(
      size_t count, std::chrono::milliseconds within = std::chrono::seconds(5)) const;

  struct State;

 private:
  std::shared_ptr<State> _state;
};

/// Installs the watch; the test main calls it once, after making the QApplication.
void watchBoxes();

}  // namespace guitest
