// The main dialog at a real keyboard: keys pressed on an X server of the test program's own
// (Xvfb with openbox, Qt's xcb platform), where Qt's line edits have their X11 key bindings
// (Ctrl+U deletes the line, Ctrl+K to its end), which the offscreen platform does not have.
#include "gui_client/DialogFixture_test.h"
#include "gui_client/QCTFTPCDlg.h"
#include "gui_client/testsupport/VirtualDisplay.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using dialogtest::DialogTest;
using guitest::waitFor;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::ScriptedPeer;
using testsupport::writeFileBytes;

using MainDialogKeys = DialogTest;

// The server box and the two file fields, in the form's order.
QStringList fieldTexts(const QCTFTPCDlg& dialog) {
  return {dialog.comboServer->currentText(), dialog.editFile1->text(), dialog.editFile2->text()};
}

// The dialog's own shortcuts win in its fields; the fields keep their other editing keys.
TEST_F(MainDialogKeys, TheTransferShortcutWorksFromEveryFieldAndLeavesTheText) {
  enum Field { kServer, kFirst, kSecond };
  struct Case {
    const char* name;
    int operation;
    Field field;
    const char* key;
    bool starts;  // else the key is the field's own, here "delete the line"
  };
  const Case cases[] = {
      {"upload, Ctrl+U in the server box", 1, kServer, "ctrl+u", true},
      {"upload, Ctrl+U in the first field", 1, kFirst, "ctrl+u", true},
      {"upload, Ctrl+U in the second field", 1, kSecond, "ctrl+u", true},
      {"download, Ctrl+D in the first field", 0, kFirst, "ctrl+d", true},
      {"download, Ctrl+U is the second field's own", 0, kSecond, "ctrl+u", false},
  };
  const Bytes content = patternBytes(1500, 7);
  writeFileBytes(dir.file("up.bin"), content);
  useFolder("Overwrite=true\n");
  open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  QWidget* const fields[] = {dialog->comboServer, dialog->editFile1, dialog->editFile2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    if (!c.starts) {
      peer.end().start();
    } else if (c.operation == 1) {
      peer.acceptUpload().end().start();
    } else {
      peer.serveDownload(content).end().start();
    }
    const std::string remote = "remote-" + std::to_string(&c - cases) + ".bin";
    fill(c.operation, peer.serverText(), c.operation == 1 ? "up.bin" : remote,
         c.operation == 1 ? remote : "down.bin");
    const QStringList before = fieldTexts(*dialog);
    fields[c.field]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == fields[c.field]; }, 5s,
                        "the field's focus"));

    ASSERT_TRUE(guitest::pressKeys({c.key}));
    if (c.starts) {
      EXPECT_TRUE(waitFor([&] { return !peer.received().empty(); }, 5s, "the request"));
      EXPECT_TRUE(waitUntilIdle());
      EXPECT_EQ(fieldTexts(*dialog), before) << "the key leaves the text as it was";
      EXPECT_EQ(peer.waitForEnd(5s), "");
      const auto received = peer.received();
      EXPECT_EQ(received.empty() ? "" : received[0].packet.fileName, remote);
      const Bytes moved =
          c.operation == 1 ? peer.uploaded() : testsupport::readFileBytes(dir.file("down.bin"));
      EXPECT_TRUE(moved == content) << moved.size() << " bytes";
    } else {
      QStringList emptied = before;
      emptied[c.field] = "";
      EXPECT_TRUE(waitFor([&] { return fieldTexts(*dialog) == emptied; }, 5s, "the line deleted"));
      // The button takes a shortcut about 100 ms after the key.
      guitest::runEventLoop(300ms);
      EXPECT_TRUE(peer.received().empty());
      EXPECT_TRUE(idle());
    }
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
