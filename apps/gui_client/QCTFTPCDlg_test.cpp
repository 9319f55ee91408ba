// The main dialog's own rules, driven through its widgets: the checks before a start and their
// boxes, the server history, the file-name rule, the operation switch, the file choosers.
#include "gui_client/QCTFTPCDlg.h"

#include "gui_client/DialogFixture_test.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TftpPacket.h"

#include <QKeySequence>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using dialogtest::DialogTest;
using guitest::BoxRecord;
using guitest::FileDialogRecord;

// Collects every item of the box in order, blank ones included, so a test can compare all five
// history slots rather than only the filled ones.
QStringList historyOf(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

using MainDialog = DialogTest;

// The result code follows the field's position and not its meaning. A missing first field gives
// 101 in both modes, but its box names the remote file for a download and the local file for an
// upload, because the two fields swap roles.
TEST_F(MainDialog, ChecksServerAndFilesBeforeAStartInEachMode) {
  struct Case {
    const char* name;
    int operation;
    bool server;
    const char* first;
    const char* second;
    int result;
    const char* title;
    const char* text;
  };
  const char* const noServer = "No server specified";
  const char* const noRemote = "No remote file name specified";
  const char* const noLocal = "No local file name specified";
  const char* const serverText = "Please specify the name or address of a TFTP server.";
  const char* const remoteText = "Please specify the name of the remote file.";
  const char* const localText = "Please specify the name of the local file.";
  const Case cases[] = {
      {"download, no server", 0, false, "a.bin", "b.bin", 100, noServer, serverText},
      {"download, no first field", 0, true, "", "b.bin", 101, noRemote, remoteText},
      {"download, no second field", 0, true, "a.bin", "", 102, noLocal, localText},
      {"upload, no server", 1, false, "a.bin", "b.bin", 100, noServer, serverText},
      {"upload, no first field", 1, true, "", "b.bin", 101, noLocal, localText},
      {"upload, no second field", 1, true, "a.bin", "", 102, noRemote, remoteText},
  };
  // The peer ends its script at once and only supplies a live address, so any packet that reaches
  // it counts against the test.
  testsupport::ScriptedPeer peer;
  peer.end().start();
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must add exactly one box, so the count is taken fresh before every press.
    const size_t before = boxes.boxes().size();
    fill(c.operation, c.server ? peer.serverText() : "", c.first, c.second);
    press();
    EXPECT_EQ(dialog->resultCode(), c.result);
    ASSERT_EQ(boxes.boxes().size(), before + 1);
    const BoxRecord box = boxes.boxes().back();
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.parent, dialog.get());
    EXPECT_TRUE(dialog->progressFile->isHidden()) << "nothing was started";
    // No busy cursor may be left behind, because every press stops at a check before a transfer
    // starts.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Runs the event loop for a while so that any stray datagram has time to arrive before the peer
  // is checked.
  guitest::runEventLoop(200ms);
  EXPECT_TRUE(peer.received().empty()) << "nothing is sent";
}

// An empty server stops the press before the history is touched, while a named server is moved to
// the front even when the later file check fails with 101.
TEST_F(MainDialog, AnEmptyServerLeavesTheHistoryAndALaterCheckDoesNot) {
  storeSettings("Server0=b\nServer1=c\n");
  open();
  fill(0, "", "a.bin", "b.bin");
  press();
  // The two stored servers come first and blank items fill the list up to five.
  EXPECT_EQ(historyOf(dialog->comboServer), QStringList({"b", "c", "", "", ""}));
  fill(0, "new", "", "");
  press();
  EXPECT_EQ(dialog->resultCode(), 101);
  EXPECT_EQ(historyOf(dialog->comboServer), QStringList({"new", "b", "c", "", ""}));
  EXPECT_EQ(dialog->comboServer->currentText(), "new");
}

// Case by case: the stored list holds A twice, so using A puts it first, drops both old copies and
// leaves four items, with no blank added back. A first run starts with five blanks, and each new
// server pushes one blank off the end.
TEST_F(MainDialog, HistoryPutsTheServerFirstOnceAndKeepsFive) {
  struct Case {
    const char* name;
    std::string stored;  // "Server0=..." lines
    std::vector<const char*> used;
    QStringList history;
  };
  const Case cases[] = {
      {"A over B, A, C, A, D",
       "Server0=B\nServer1=A\nServer2=C\nServer3=A\nServer4=D\n",
       {"A"},
       {"A", "B", "C", "D"}},
      {"six servers in turn keep the last five",
       "",
       {"s1", "s2", "s3", "s4", "s5", "s6"},
       {"s6", "s5", "s4", "s3", "s2"}},
      {"a first run's empty items go one per new server", "", {"x", "y"}, {"y", "x", "", "", ""}},
      {"the same server twice", "", {"x", "x"}, {"x", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own settings, so the dialog opened next starts from that stored history
    // alone.
    storeSettings(c.stored);
    open();
    for (const char* server : c.used) {
      // The file fields are empty: every press ends at its check, after the history moved.
      fill(0, server, "", "");
      press();
    }
    EXPECT_EQ(historyOf(dialog->comboServer), c.history);
    // Destroying the dialog lets the next case's open build a new one from freshly stored
    // settings.
    dialog.reset();
  }
  // Every press stops at the remote-name check with one box, so the count is one per server used:
  // 1, 6, 2 and 2.
  EXPECT_EQ(boxes.boxes().size(), 1u + 6u + 2u + 2u);
}

// Whatever key starts it, a transfer goes to the server text the user typed, and the box goes on
// showing it: the history is the dialog's alone, not the box's own list of what was entered.
TEST_F(MainDialog, TheTypedServerIsTheOneUsedWhateverKeyStartsTheTransfer) {
  struct Case {
    const char* name;
    int historyLength;  // servers stored before, each a scripted peer that must get nothing
    int picked;         // items gone down in the list before typing over the text; 0: none
    Qt::Key key;        // what starts the transfer from the server box; Key_unknown: a click
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"five servers, Return", 5, 0, Qt::Key_Return, Qt::NoModifier},
      {"five servers, Enter of the keypad", 5, 0, Qt::Key_Enter, Qt::KeypadModifier},
      {"a first run's empty history, Return", 0, 0, Qt::Key_Return, Qt::NoModifier},
      {"the last of five picked, then typed over, a click", 5, 4, Qt::Key_unknown, Qt::NoModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first historyLength peers are started; each one just lends its address to the
    // stored history.
    testsupport::ScriptedPeer others[5];
    std::string stored;
    QStringList history;
    for (int i = 0; i < c.historyLength; ++i) {
      others[i].end().start();
      const std::string server = others[i].serverText();
      stored += "Server" + std::to_string(i) + "=" + server + "\n";
      history << QString::fromStdString(server);
    }
    while (history.size() < 5) history << "";
    testsupport::ScriptedPeer typed;
    // The typed peer expects a read request and answers with error 1, so the download ends quickly
    // with a known box text.
    typed.expectOpcode(testsupport::kRrq)
        .reply(testsupport::makeError(1, "File not found"))
        .end()
        .start();
    const QString server = QString::fromStdString(typed.serverText());
    useFolder(stored);
    open();
    // A catcher local to the case starts its count at zero, which keeps the indexes below fixed
    // whatever earlier cases showed.
    const guitest::BoxCatcher rowBoxes;
    QComboBox* box = dialog->comboServer;
    // Each Down key moves the current item one step, so picked 4 selects the last of five stored
    // servers.
    for (int i = 0; i < c.picked; ++i) QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), c.picked);
    // Ctrl+A selects the whole edit text, so the typed address replaces the picked one instead of
    // being appended to it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, server);
    ASSERT_EQ(box->currentText(), server);

    // The file fields are empty: the press ends at the remote name's check.
    if (c.key == Qt::Key_unknown) {
      press();
    } else {
      QTest::keyClick(box, c.key, c.modifiers);
    }
    ASSERT_EQ(rowBoxes.boxes().size(), 1u);
    EXPECT_EQ(rowBoxes.boxes()[0].title, "No remote file name specified");
    EXPECT_EQ(box->currentText(), server) << "the box shows what the user typed";
    // The typed address is new, so removeAll changes nothing; prepending it and keeping five means
    // five stored servers lose the last of them.
    QStringList expected = history;
    expected.removeAll(server);
    expected.prepend(server);
    EXPECT_EQ(historyOf(box), expected.mid(0, 5));

    // With a remote name filled in, the Return in the file field passes every check and starts the
    // download to the typed server.
    QTest::keyClicks(dialog->editFile1, "remote.bin");
    QTest::keyClick(dialog->editFile1, Qt::Key_Return);
    ASSERT_TRUE(waitUntilIdle());
    // The typed peer's script must finish with an empty report once the dialog is idle.
    EXPECT_EQ(typed.waitForEnd(5s), "");
    ASSERT_EQ(rowBoxes.boxes().size(), 2u);
    // The box wraps the peer's error message in the dialog's own fixed prefix.
    EXPECT_EQ(rowBoxes.boxes()[1].text, "Server aborted with message: File not found");
    for (int i = 0; i < c.historyLength; ++i) {
      EXPECT_TRUE(others[i].received().empty()) << "sent to the stored " << i;
    }
    EXPECT_EQ(box->currentText(), server);
    EXPECT_EQ(historyOf(box), expected.mid(0, 5));
    dialog.reset();
  }
}

// A Return that starts nothing (a transfer is still starting) leaves the history as it was: the
// box keeps no list of its own of what was entered.
TEST_F(MainDialog, AReturnThatStartsNothingLeavesTheHistory) {
  testsupport::ScriptedPeer peer;
  // The 500 ms delay keeps the transfer in progress long enough for the Return below to arrive
  // while it is still starting.
  peer.expectOpcode(testsupport::kRrq)
      .delay(500ms)
      .reply(testsupport::makeError(1, "File not found"))
      .end()
      .start();
  useFolder("Server0=a\nServer1=b\n");
  open();
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  // This press passes every check, so the peer's address moves in front of a and b before the
  // transfer begins.
  press();
  const QStringList history = historyOf(dialog->comboServer);
  ASSERT_EQ(history, QStringList({QString::fromStdString(peer.serverText()), "a", "b", "", ""}));
  QTest::keyClick(dialog->comboServer, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(dialog->comboServer, "elsewhere");
  // This Return arrives while the first transfer is still starting, so nothing new is started and
  // the history must stay unchanged.
  QTest::keyClick(dialog->comboServer, Qt::Key_Return);
  EXPECT_EQ(historyOf(dialog->comboServer), history);
  EXPECT_EQ(dialog->comboServer->currentText(), "elsewhere");
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(peer.waitForEnd(5s), "");
  EXPECT_EQ(historyOf(dialog->comboServer), history);
  // The only box is the peer's error from the first transfer; the ignored Return shows none.
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

// The name is taken after the last backslash when there is one, otherwise after the last slash. So
// "a/b\\c/d.bin" gives "c/d.bin", and a trailing separator gives an empty name.
TEST_F(MainDialog, SecondFieldTakesTheFileNamePartOfTheFirst) {
  struct Case {
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"C:\\dir\\file.bin", "file.bin"},
      {"a/b\\c/d.bin", "c/d.bin"},  // after the last backslash, whatever slashes follow
      {"x\\y/z\\w.bin", "w.bin"},
      {"dir/sub/file.bin", "file.bin"},
      {"file.bin", "file.bin"},
      {"dir\\", ""},
      {"dir/", ""},
      {"", ""},
  };
  open();
  for (const int operation : {0, 1}) {
    // The same rule applies in both modes, so each mode is set once and then every case is run
    // through it.
    fill(operation, "", "", "");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.first) + (operation == 0 ? " (download)" : " (upload)"));
      dialog->editFile1->setText(c.first);
      EXPECT_EQ(dialog->editFile2->text(), c.second);
    }
  }
  // Every change counts, typing included.
  dialog->editFile1->clear();
  // The second field follows each keystroke, so after "up/fi" it holds only "fi".
  QTest::keyClicks(dialog->editFile1, "up/fi");
  EXPECT_EQ(dialog->editFile2->text(), "fi");
}

// Index 0 is download and 1 is upload. Only the field that holds the local name gets an enabled
// chooser: the first field for an upload and the second for a download.
TEST_F(MainDialog, OperationSwitchSetsButtonLabelsHelpAndChoosers) {
  struct Case {
    int operation;
    const char* button;
    QKeySequence shortcut;
    const QIcon* icon;
    const char* buttonHelp;
    const char* label1;
    const char* label2;
    const char* help1;
    const char* help2;
    bool browse1;
    bool browse2;
  };
  const char* const remoteHelp = "The file name on the remote TFTP server";
  const char* const localHelp = "The file name on your local hard drive";
  const Case cases[] = {
      {1, "&Upload...", QKeySequence("Ctrl+U"), &uploadIcon(), "Upload the selected file now",
       "Local file name", "Remote file name", localHelp, remoteHelp, true, false},
      {0, "&Download...", QKeySequence("Ctrl+D"), &downloadIcon(), "Download the selected file now",
       "Remote file name", "Local file name", remoteHelp, localHelp, false, true},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Starting in the other mode makes the single arrow key a real change: Down goes from 0 to 1
    // and Up from 1 to 0.
    fill(1 - c.operation, "", "keep.bin", "other.bin");
    // Picked with the keyboard, as a user does: the box reports its choice.
    QTest::keyClick(dialog->comboOperation, c.operation == 1 ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(dialog->comboOperation->currentIndex(), c.operation);
    EXPECT_EQ(dialog->buttonDownload->text(), c.button);
    EXPECT_EQ(dialog->buttonDownload->shortcut(), c.shortcut);
    // Comparing cache keys requires the button to hold the very icon that the accessor returns,
    // not merely an equal-looking one.
    EXPECT_EQ(dialog->buttonDownload->icon().cacheKey(), c.icon->cacheKey());
    EXPECT_EQ(dialog->buttonDownload->whatsThis(), c.buttonHelp);
    EXPECT_EQ(dialog->labelFile1->text(), c.label1);
    EXPECT_EQ(dialog->labelFile2->text(), c.label2);
    EXPECT_EQ(dialog->labelFile1->whatsThis(), c.help1);
    EXPECT_EQ(dialog->editFile1->whatsThis(), c.help1);
    EXPECT_EQ(dialog->labelFile2->whatsThis(), c.help2);
    EXPECT_EQ(dialog->editFile2->whatsThis(), c.help2);
    EXPECT_EQ(dialog->buttonBrowse1->isEnabled(), c.browse1);
    EXPECT_EQ(dialog->buttonBrowse2->isEnabled(), c.browse2);
    EXPECT_EQ(dialog->editFile1->text(), "") << "a switch empties the fields";
    EXPECT_EQ(dialog->editFile2->text(), "");

    dialog->editFile1->setText("keep.bin");
    dialog->editFile2->setText("mine.bin");
    // Calling the slot with the mode already in force must not clear the fields, unlike a real
    // switch.
    dialog->slotChangeOperation(c.operation);
    EXPECT_EQ(dialog->editFile1->text(), "keep.bin") << "the operation in force keeps them";
    EXPECT_EQ(dialog->editFile2->text(), "mine.bin");
  }
  EXPECT_FALSE(uploadIcon().isNull());
  EXPECT_FALSE(downloadIcon().isNull());
  EXPECT_TRUE(lomrixIcon().pixmap(32, 32).isNull()) << "the program carries no such image";
  EXPECT_FALSE(uploadIcon().pixmap(32, 32).isNull());
  // Loaded once: an icon made again from its file would carry a new key.
  EXPECT_EQ(uploadIcon().cacheKey(), uploadIcon().cacheKey());
  EXPECT_EQ(downloadIcon().cacheKey(), downloadIcon().cacheKey());
}

// A freshly opened dialog has result 0 and is not done; only closing it marks it done.
TEST_F(MainDialog, StartsInDownloadModeWithEmptyFieldsAndNoBar) {
  open();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->comboOperation->currentIndex(), 0);
  EXPECT_EQ(dialog->buttonDownload->text(), "&Download...");
  EXPECT_EQ(dialog->editFile1->text(), "");
  EXPECT_EQ(dialog->editFile2->text(), "");
  EXPECT_TRUE(dialog->progressFile->isHidden());
  EXPECT_EQ(dialog->resultCode(), 0);
  EXPECT_FALSE(dialog->isDone());
  dialog->close();
  EXPECT_TRUE(dialog->isDone()) << "closing counts as done";
}

TEST_F(MainDialog, FileChoosersFillTheirFieldAndCancelLeavesIt) {
  // The file is written inside the fixture's folder, which the chooser must open as its starting
  // directory.
  const std::string picked = dir.write("local.bin", "x");
  useFolder();
  open();
  struct Case {
    const char* name;
    int operation;
    // Member pointers let one loop drive both the upload chooser and the download chooser on their
    // own fields.
    QToolButton* QCTFTPCDlg::*button;
    QLineEdit* QCTFTPCDlg::*field;
    const char* caption;
    QFileDialog::AcceptMode mode;
  };
  const Case cases[] = {
      {"upload: open", 1, &QCTFTPCDlg::buttonBrowse1, &QCTFTPCDlg::editFile1, "File...",
       QFileDialog::AcceptOpen},
      {"download: save", 0, &QCTFTPCDlg::buttonBrowse2, &QCTFTPCDlg::editFile2, "Save As...",
       QFileDialog::AcceptSave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.operation, "", "", "");
    QLineEdit* field = dialog.get()->*c.field;
    QToolButton* button = dialog.get()->*c.button;
    // The pick sets what the next chooser returns, and the empty pick below acts as a cancel.
    boxes.pick(QString::fromStdString(picked));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(field->text().toStdString(), picked);
    boxes.pick("");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(field->text().toStdString(), picked) << "cancelled";

    const std::vector<FileDialogRecord> shown = boxes.fileDialogs();
    ASSERT_GE(shown.size(), 2u);
    // The second-to-last record comes from the first of the two clicks, the one that was accepted.
    const FileDialogRecord& chooser = shown[shown.size() - 2];
    EXPECT_EQ(chooser.title, c.caption);
    EXPECT_EQ(chooser.directory.toStdString(), dir.path());
    EXPECT_EQ(chooser.nameFilters, QStringList{"All files (*)"});
    EXPECT_EQ(chooser.acceptMode, c.mode);
    EXPECT_EQ(chooser.parent, dialog.get());
  }
}

}  // namespace
