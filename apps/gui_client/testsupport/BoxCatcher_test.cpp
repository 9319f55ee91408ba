// The box helper: boxes raised from a zero-delay timer and from inside a reactor callback are
// read exactly and answered; the chosen button; file dialogs pick or cancel; a box nobody waits
// for fails the test instead of hanging it.
#include "gui_client/testsupport/BoxCatcher.h"

#include "gui_client/QCReactor.h"
#include "gui_client/testsupport/WaitFor.h"
#include "testsupport/TempDir.h"
#include "testsupport/UdpSocket.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <ace/Event_Handler.h>
#include <ace/Reactor.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <gtest/gtest-spi.h>
#include <string>

namespace {

using namespace std::chrono_literals;
using guitest::BoxCatcher;
using guitest::BoxRecord;
using guitest::FileDialogRecord;
using guitest::waitFor;

// The box is raised from a timer, so waitForBoxes's event loop is already running when critical
// blocks in the box's exec. The catcher's default OK is recorded as the pressed text and is also
// what critical returns.
TEST(BoxCatcher, ReadsABoxFromAZeroDelayTimer) {
  BoxCatcher boxes;
  QWidget parent;
  int answer = -1;
  QTimer::singleShot(0, [&] {
    answer = QMessageBox::critical(&parent, "Aborted", "Error: No response from server.");
  });
  ASSERT_TRUE(boxes.waitForBoxes(1));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  const BoxRecord box = boxes.boxes()[0];
  EXPECT_EQ(box.title, "Aborted");
  EXPECT_EQ(box.text, "Error: No response from server.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.parent, &parent);
  EXPECT_EQ(box.pressed, "OK");
  EXPECT_EQ(answer, QMessageBox::Ok);
}

// A Yes/No box asked to press No returns exactly No. The markup-like text is recorded as given,
// along with the plain format, and a box without a parent records nullptr.
TEST(BoxCatcher, ReadsTheTextFormatAndPressesTheChosenButton) {
  BoxCatcher boxes;
  boxes.press(QMessageBox::No);
  int answer = -1;
  QTimer::singleShot(0, [&] {
    QMessageBox box(QMessageBox::Question, "Replace?", "<b>old.bin</b> exists",
                    QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    answer = box.exec();
  });
  ASSERT_TRUE(boxes.waitForBoxes(1));
  const BoxRecord box = boxes.boxes()[0];
  EXPECT_EQ(box.text, "<b>old.bin</b> exists");
  EXPECT_EQ(box.textFormat, Qt::PlainText);
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_EQ(box.parent, nullptr);
  EXPECT_EQ(answer, QMessageBox::No);
}

// A reactor handler that shows a box from handle_input, as the dialog program's error report
// does inside a socket callback.
class BoxOnInput : public ACE_Event_Handler {
 public:
  ACE_HANDLE get_handle() const override { return socket.handle(); }
  // Reads the datagram without blocking so the socket is not left readable. The box then blocks
  // inside this reactor callback until the catcher answers it, and returned counts the callbacks
  // that got past it.
  int handle_input(ACE_HANDLE) override {
    char buffer[64];
    ::recv(socket.handle(), buffer, sizeof buffer, MSG_DONTWAIT);
    QMessageBox::warning(nullptr, "From the reactor",
                         "Server aborted with message: File not found");
    ++returned;
    return 0;
  }
  testsupport::UdpSocket socket{testsupport::Family::kIPv4};
  int returned = 0;
};

// The catcher is armed before the datagram is sent, so the box raised from handle_input finds it.
// Waiting for returned shows that the callback itself came back after the box closed.
TEST(BoxCatcher, ReadsABoxRaisedInsideAReactorCallback) {
  BoxOnInput handler;  // outlives the reactor, which may still hold it
  QCReactor reactor;
  // false leaves the QCReactor owned by this test rather than by the wrapper.
  ACE_Reactor wrapper(&reactor, false);
  ASSERT_EQ(wrapper.register_handler(&handler, ACE_Event_Handler::READ_MASK), 0);
  BoxCatcher boxes;
  testsupport::UdpSocket sender(testsupport::Family::kIPv4);
  sender.sendTo({0, 5}, handler.socket.port());
  ASSERT_TRUE(boxes.waitForBoxes(1));
  ASSERT_TRUE(waitFor([&] { return handler.returned == 1; }, 5s, "the callback's return"));
  EXPECT_EQ(boxes.boxes()[0].title, "From the reactor");
  EXPECT_EQ(boxes.boxes()[0].text, "Server aborted with message: File not found");
  EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Warning);
}

// Each case arms its own catcher inside the loop, so every record list holds only that case's
// dialog. The static QFileDialog functions block while the catcher answers from within them, so
// c.open() returns the picked path. In the cancel case the empty pick rejects the dialog and
// c.open() returns an empty string.
TEST(BoxCatcher, FileDialogsPickOrCancel) {
  testsupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  const QString existing = QString::fromStdString(dir.write("existing.bin", "data"));
  const QString subfolder = QString::fromStdString(dir.makeFolder("sub"));
  QWidget parent;

  struct Case {
    const char* name;
    std::function<QString()> open;
    QString pick;
    QString expected;
    QFileDialog::AcceptMode mode;
  };
  const Case cases[] = {
      {"open an existing file",
       [&] { return QFileDialog::getOpenFileName(&parent, "File...", folder, "All files (*)"); },
       existing, existing, QFileDialog::AcceptOpen},
      {"save under a new name",
       [&] { return QFileDialog::getSaveFileName(&parent, "Save As...", folder, "All files (*)"); },
       folder + "/new.bin", folder + "/new.bin", QFileDialog::AcceptSave},
      {"choose a folder",
       [&] {
         return QFileDialog::getExistingDirectory(&parent, "Select Folder", folder,
                                                  QFileDialog::ShowDirsOnly);
       },
       subfolder, subfolder, QFileDialog::AcceptOpen},
      {"cancel", [&] { return QFileDialog::getOpenFileName(&parent, "File...", folder); },
       QString(), QString(), QFileDialog::AcceptOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxCatcher dialogs;
    dialogs.pick(c.pick);
    EXPECT_EQ(c.open().toStdString(), c.expected.toStdString());
    ASSERT_EQ(dialogs.fileDialogs().size(), 1u);
    const FileDialogRecord record = dialogs.fileDialogs()[0];
    // Every case passes the same folder as the starting directory, and the dialog reports it back
    // as absolutePath.
    EXPECT_EQ(record.directory, folder);
    EXPECT_EQ(record.parent, &parent);
    EXPECT_EQ(record.acceptMode, c.mode);
    EXPECT_EQ(record.picked, c.pick);
    EXPECT_TRUE(dialogs.boxes().empty());
  }
}

// Two dialogs in a row under one catcher are recorded in the order they showed. getOpenFileName
// uses ExistingFile, while getExistingDirectory uses another file mode together with ShowDirsOnly.
TEST(BoxCatcher, RecordsTheFileDialogsCaptionFilterAndFolderMode) {
  testsupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  BoxCatcher dialogs;
  QFileDialog::getOpenFileName(nullptr, "File...", folder, "All files (*)");
  QFileDialog::getExistingDirectory(nullptr, "Select Folder", folder, QFileDialog::ShowDirsOnly);
  ASSERT_EQ(dialogs.fileDialogs().size(), 2u);
  EXPECT_EQ(dialogs.fileDialogs()[0].title, "File...");
  EXPECT_EQ(dialogs.fileDialogs()[0].nameFilters, QStringList{"All files (*)"});
  EXPECT_FALSE(dialogs.fileDialogs()[0].showDirsOnly);
  EXPECT_EQ(dialogs.fileDialogs()[0].fileMode, QFileDialog::ExistingFile);
  EXPECT_EQ(dialogs.fileDialogs()[1].title, "Select Folder");
  EXPECT_TRUE(dialogs.fileDialogs()[1].showDirsOnly);
  EXPECT_NE(dialogs.fileDialogs()[1].fileMode, QFileDialog::ExistingFile);
}

// No catcher is armed here. The 300 ms loop gives the watch time to fail the test and dismiss the
// box.
void showABoxNobodyWaitsFor() {
  QTimer::singleShot(0, [] { QMessageBox::information(nullptr, "Stray", "nobody waits"); });
  guitest::runEventLoop(300ms);
}

// gtest-spi catches the expected failure and checks its text. The check afterwards shows that no
// modal window is left open.
TEST(BoxCatcher, ABoxNobodyWaitsForFailsTheTestAndCloses) {
  EXPECT_NONFATAL_FAILURE(showABoxNobodyWaitsFor(), "unexpected message box \"Stray\"");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
