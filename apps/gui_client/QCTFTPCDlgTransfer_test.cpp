// Transfers through the main dialog: its widgets set and its buttons clicked, against tftpd-hpa
// and the scripted peer. What the user sees (bar, tool tip, button, cursor, boxes), what reaches
// the server, and what becomes of the user's files when a transfer fails, is cancelled or the
// dialog is closed.
#include "console_client/CorvalcProcess_test.h"
#include "gui_client/CClient.h"
#include "gui_client/DialogFixture_test.h"
#include "gui_client/QCSettings.h"
#include "gui_client/QCTFTPCDlg.h"
#include "testsupport/ChildProgram.h"
#include "testsupport/RealServer.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/ServerLauncher.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using dialogtest::DialogTest;
using dialogtest::WhenTrue;
using guitest::BoxRecord;
using guitest::waitFor;
using testsupport::Bytes;
using testsupport::kRrq;
using testsupport::makeData;
using testsupport::makeError;
using testsupport::namesIn;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ScriptedPeer;
using testsupport::TftpPacket;
using testsupport::writeFileBytes;

// Counts only the read requests the peer received, ignoring any other packets; a second press that
// started a second download would make it 2.
size_t requestsAt(const ScriptedPeer& peer) {
  size_t count = 0;
  for (const auto& r : peer.received()) count += r.packet.opcode == kRrq ? 1 : 0;
  return count;
}

// A download that stays running after its first block until the client aborts it (ERROR 0).
void startDownloadToAbort(ScriptedPeer& peer) {
  // The peer answers the request with one full 512-byte block, so the client stays mid-transfer
  // waiting for block 2. The script ends only when the client sends ERROR with code 0, and it
  // waits up to 10 s for it, so a client that never aborts fails at the peer instead of hanging
  // the test.
  peer.expectOpcode(kRrq)
      .reply(makeData(1, patternBytes(512)))
      .expectAck(1)
      .expectError(0, 10s)
      .end()
      .start();
}

using DialogTransfer = DialogTest;

// The locale's encoding, as Qt converts with it, for the life of the object.
class LocaleEncoding {
 public:
  // Keeps the codec in force before the change so the destructor can put it back; copying is
  // deleted so each change is undone exactly once, at the end of the scope that made it.
  explicit LocaleEncoding(const char* name) : _previous(QTextCodec::codecForLocale()) {
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(name));
  }
  ~LocaleEncoding() { QTextCodec::setCodecForLocale(_previous); }
  LocaleEncoding(const LocaleEncoding&) = delete;
  LocaleEncoding& operator=(const LocaleEncoding&) = delete;

 private:
  QTextCodec* _previous;
};

// The name that corvalc's request carries when run in `folder` with `args` after the server text
// of a peer that refuses the request.
std::string corvalcRequestName(std::vector<std::string> args, const std::string& folder,
                               uint16_t opcode) {
  // The peer refuses the first request with error 2, so corvalc exits with that error's status and
  // moves no file data; only the name its request carries matters here.
  ScriptedPeer peer;
  peer.expectOpcode(opcode).reply(makeError(2, "Access violation")).end().start();
  // The server text is always corvalc's first argument, ahead of the options and names given.
  args.insert(args.begin(), peer.serverText());
  const corvalctest::CorvalcRun run = corvalctest::runCorvalc(args, folder, false, 30s);
  EXPECT_EQ(run.status, exitStatus(CTFTPResult::tftpError(2))) << run.out << run.err;
  EXPECT_EQ(peer.waitForEnd(5s), "");
  const std::vector<testsupport::ReceivedPacket> received = peer.received();
  // An empty string when the peer saw nothing, so a missing request fails the caller's comparison
  // instead of indexing an empty list.
  return received.empty() ? std::string() : received[0].packet.fileName;
}

TEST_F(DialogTransfer, TftpdHpaTransfersKeepEveryByte) {
  // An empty reason means tftpd-hpa can run here; otherwise the test is skipped, not failed.
  const std::string reason = testsupport::serverCannotRunReason(testsupport::ServerKind::kTftpdHpa);
  if (!reason.empty()) GTEST_SKIP() << reason;
  testsupport::RealServer server(testsupport::ServerKind::kTftpdHpa);
  struct Case {
    const char* name;
    int operation;
    int blocksize;
    int format;  // 0 Binary, 1 Plain text
    size_t size;
  };
  // The sizes exercise both ways a transfer can end. At 512, 100000 bytes are 195 full blocks plus
  // 160 bytes. At 1428, 70001 bytes are 49 full blocks plus 29, and 30000 bytes are 21 plus 12. At
  // 512, 51200 bytes are exactly 100 full blocks, so that upload ends with an empty final block.
  const Case cases[] = {
      {"download, 512, binary", 0, 512, 0, 100000},
      {"download, 1428, binary", 0, 1428, 0, 70001},
      {"upload, 512, binary", 1, 512, 0, 51200},
      {"upload, 1428, plain text", 1, 1428, 1, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed is the block size cut to a byte: 512 gives 0 and 1428 gives 148. Cases with
    // different block sizes therefore carry different bytes.
    Bytes content = patternBytes(c.size, static_cast<uint8_t>(c.blocksize));
    if (c.format == 1) {
      // Text without line ends: the server converts nothing.
      for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>('a' + i % 26);
    }
    // The case's index in the array keeps each round's names distinct, so one round can never pick
    // up another round's file.
    const std::string remote = std::string("remote-") + std::to_string(&c - cases) + ".bin";
    const std::string local = std::string("local-") + std::to_string(&c - cases) + ".bin";
    if (c.operation == 0) {
      writeFileBytes(server.root() + "/" + remote, content);
    } else {
      writeFileBytes(dir.file(local), content);
    }
    // Each round stores its own block size and then opens a fresh dialog, which reads it. The
    // dialog is reset at the end of the round, so the next round starts from its own settings.
    useFolder("Blocksize=" + std::to_string(c.blocksize) + "\n");
    open();
    fill(c.operation, server.serverText(), c.operation == 0 ? remote : local,
         c.operation == 0 ? local : remote);
    dialog->comboFormat->setCurrentIndex(c.format);
    press();
    EXPECT_TRUE(waitUntilIdle()) << server.logText();

    EXPECT_EQ(readFileBytes(c.operation == 0 ? dir.file(local) : server.root() + "/" + remote),
              content);
    EXPECT_EQ(dialog->resultCode(), 0);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(buttonText(), c.operation == 0 ? "&Download..." : "&Upload...");
    EXPECT_TRUE(dialog->progressFile->isVisible());
    // With a known size, the bar's range is the file's size and the bar ends full; only then is
    // its percentage text shown.
    EXPECT_EQ(dialog->progressFile->maximum(), static_cast<int>(c.size));
    EXPECT_EQ(dialog->progressFile->value(), static_cast<int>(c.size));
    EXPECT_TRUE(dialog->progressFile->isTextVisible());
    const QString tip = dialog->progressFile->toolTip();
    EXPECT_TRUE(tip.contains(QString("Bytes transferred: <b>%1</b>").arg(c.size)))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString("Block size: <b>%1</b>").arg(c.blocksize)))
        << tip.toStdString();
    dialog.reset();
  }

  // A file the server does not have.
  const std::vector<std::string> before = namesIn(dir.path());
  // Opened with default settings, so no block size from the rounds above applies.
  useFolder();
  open();
  fill(0, server.serverText(), "nosuch.bin", "nosuch.bin");
  press();
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].title, "Aborted");
  EXPECT_EQ(boxes.boxes()[0].text, "Server aborted with message: File not found");
  EXPECT_EQ(dialog->resultCode(), 0) << "the dialog's own mode keeps the start's result";
  EXPECT_EQ(namesIn(dir.path()), before) << "nothing new in the folder";
  EXPECT_EQ(buttonText(), "&Download...");
}

// A remote name typed in the dialog leaves as the bytes that corvalc sends for the same text in
// the same locale: the locale's encoding, whatever the characters.
TEST_F(DialogTransfer, NamesLeaveInTheLocalesEncodingAsCorvalcSendsThem) {
  struct Case {
    const char* name;
    const char* encoding;
    int operation;
    QString remote;     // as typed
    std::string bytes;  // in the locale's encoding: corvalc's argument and the request's name
  };
  const Case cases[] = {
      {"download, Latin letters", "UTF-8", 0, QString::fromUtf8(u8"naïve-ü.txt"),
       "na\xc3\xafve-\xc3\xbc.txt"},
      {"download, Cyrillic", "UTF-8", 0, QString::fromUtf8(u8"файл.bin"),
       "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin"},
      {"upload, Chinese", "UTF-8", 1, QString::fromUtf8(u8"文件-ü.bin"),
       "\xe6\x96\x87\xe4\xbb\xb6-\xc3\xbc.bin"},
      {"upload, a Latin-9 locale", "ISO-8859-15", 1, QString::fromUtf8(u8"€uro.bin"),
       "\xa4uro.bin"},
  };
  dir.write("up.bin", "up");
  useFolder();
  open();
  // One dialog serves every case. Each case's LocaleEncoding holds only until the end of its
  // iteration, and corvalc runs under that same encoding before the dialog sends its own request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocaleEncoding encoding(c.encoding);
    const bool download = c.operation == 0;
    const std::string sent =
        download ? corvalcRequestName({c.bytes, "out.bin"}, dir.path(), kRrq)
                 : corvalcRequestName({"--put", "up.bin", c.bytes}, dir.path(), testsupport::kWrq);
    EXPECT_EQ(sent, c.bytes) << "corvalc";

    const size_t before = boxes.boxes().size();
    ScriptedPeer peer;
    peer.expectOpcode(download ? kRrq : testsupport::kWrq)
        .reply(makeError(2, "Access violation"))
        .end()
        .start();
    // The names start empty and are set afterwards in a fixed order. Setting the first field
    // copies its file-name part into the second field, so the second field is set last to hold the
    // intended name.
    fill(c.operation, peer.serverText(), "", "");
    dialog->editFile1->setText(download ? c.remote : QString("up.bin"));
    dialog->editFile2->setText(download ? QString("out.bin") : c.remote);
    press();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(peer.waitForEnd(5s), "");
    EXPECT_EQ(peer.received().at(0).packet.fileName, c.bytes) << "the dialog";
    ASSERT_EQ(boxes.boxes().size(), before + 1);
    // The peer refuses every request, so each case adds exactly one box and writes no file; only
    // up.bin remains in the folder afterwards.
    EXPECT_EQ(boxes.boxes().back().text, "Server aborted with message: Access violation");
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"up.bin"});

  // The engine's texts come back in the same encoding: a local name in a message.
  const LocaleEncoding latin9("ISO-8859-15");
  // Port 9 is never reached, because the upload fails when the local file cannot be opened, before
  // any request leaves. The box's text therefore shows how the engine's message, which carries the
  // local name, is turned back into text under the Latin-9 encoding.
  fill(1, "127.0.0.1:9", "", "r.bin");
  dialog->editFile1->setText(QString::fromUtf8(u8"€-missing.bin"));
  press();
  ASSERT_FALSE(boxes.boxes().empty());
  EXPECT_EQ(boxes.boxes().back().text,
            QString::fromUtf8(u8"Cannot open file '%1/€-missing.bin'. (No such file or directory)")
                .arg(QString::fromStdString(dir.path())));
}

TEST_F(DialogTransfer, TftpdHpaTransfersNonAsciiNamesInAUtf8Locale) {
  const std::string reason = testsupport::serverCannotRunReason(testsupport::ServerKind::kTftpdHpa);
  if (!reason.empty()) GTEST_SKIP() << reason;
  testsupport::RealServer server(testsupport::ServerKind::kTftpdHpa);
  // The UTF-8 encoding lasts until the test's end and covers both transfers.
  const LocaleEncoding utf8("UTF-8");
  const Bytes down = patternBytes(3000, 21);
  const Bytes up = patternBytes(2000, 22);
  const std::string downName = "na\xc3\xafve-\xc3\xbc.txt";
  const std::string upName = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb-\xe6\x96\x87.bin";
  writeFileBytes(server.root() + "/" + downName, down);
  writeFileBytes(dir.file(upName), up);
  useFolder();
  open();
  fill(0, server.serverText(), "", "");
  // Only the first field is set; the second takes its file-name part. The local file is therefore
  // written under the same bytes as the remote name, which is why it is read back as downName.
  dialog->editFile1->setText(QString::fromUtf8(u8"naïve-ü.txt"));  // the local name follows
  press();
  ASSERT_TRUE(waitUntilIdle()) << server.logText();
  EXPECT_EQ(readFileBytes(dir.file(downName)), down);

  fill(1, server.serverText(), "", "");
  // For the upload, the first field names the local file written under upName; the remote name
  // follows it, so the server's copy must appear under those same bytes.
  dialog->editFile1->setText(QString::fromUtf8(u8"файл-文.bin"));  // the remote name follows
  press();
  ASSERT_TRUE(waitUntilIdle()) << server.logText();
  EXPECT_EQ(readFileBytes(server.root() + "/" + upName), up);
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(DialogTransfer, UnknownSizeGoesRoundAndEndsFull) {
  const Bytes content = patternBytes(1300);
  ScriptedPeer peer;
  // Without an option acknowledgement the client learns no size, so the bar runs on its 0 to 5000
  // round instead of the byte count.
  peer.serveDownload(content).end().start();  // no OACK: no size
  useFolder();
  open();
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  press();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(readFileBytes(dir.file("local.bin")), content);
  EXPECT_EQ(dialog->progressFile->maximum(), 5000);
  EXPECT_EQ(dialog->progressFile->value(), 5000);
  EXPECT_FALSE(dialog->progressFile->isTextVisible()) << "no percentage without a size";
  EXPECT_TRUE(boxes.boxes().empty());

  // Each report moves the bar one step, and after 5000 it starts again.
  dialog->transferStarted(0);
  // Each report moves the bar one step, whatever its byte count. The first report shows 1 and the
  // 5000th shows 5000; the 5001st wraps to 0 and the next shows 1 again.
  std::vector<int> seen;
  for (int i = 0; i < 5002; ++i) {
    dialog->transferProgress(i * 512);
    seen.push_back(dialog->progressFile->value());
  }
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[4999], 5000);
  EXPECT_EQ(seen[5000], 0);
  EXPECT_EQ(seen[5001], 1);
  dialog->transferComplete();
  EXPECT_EQ(buttonText(), "&Download...");

  // A size beyond an int (a file of 2 GiB or more) counts as unknown too.
  CClient adapter(dialog.get());
  // 3000000000 is larger than the biggest int, 2147483647, so the bar treats the total as unknown.
  // The report of 1024 bytes then shows one step of the 0 to 5000 round, not 1024.
  adapter.transferStarted(3000000000u);
  adapter.bytesTransferred(1024);
  EXPECT_EQ(dialog->progressFile->minimum(), 0);
  EXPECT_EQ(dialog->progressFile->maximum(), 5000);
  EXPECT_EQ(dialog->progressFile->value(), 1);
  adapter.transferComplete();
}

TEST_F(DialogTransfer, ServerErrorTextShowsLiterallyAndTheOwnModeKeepsZero) {
  // Markup, "%1" and letters as they came; control characters as escapes.
  const std::string text = "<b>gone</b> & <a href=\"x\">away</a> %1 \xC3\xA9\r\nforged\x1b[m";
  // The expected text keeps the markup, the "%1" and the non-ASCII bytes as the server sent them,
  // while the control characters appear as backslash-x escapes. The plain-text format checked
  // below keeps the tags and the link from being rendered.
  const std::string shown =
      "<b>gone</b> & <a href=\"x\">away</a> %1 \xC3\xA9\\x0d\\x0aforged\\x1b[m";
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(makeError(1, text)).end().start();
  useFolder();
  open();
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  press();
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  const BoxRecord box = boxes.boxes()[0];
  EXPECT_EQ(box.title, "Aborted");
  EXPECT_EQ(box.text.toStdString(), "Server aborted with message: " + shown);
  EXPECT_EQ(box.textFormat, Qt::PlainText);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.parent, dialog.get());
  // The start itself succeeded, so outside command-line mode the result stays 0 and the dialog is
  // not done, even though the server refused.
  EXPECT_EQ(dialog->resultCode(), 0);
  EXPECT_FALSE(dialog->isDone());
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(DialogTransfer, ASecondErrorDuringTheBoxIsDropped) {
  open();
  // The notifications are driven by hand, without a server, so the second error can be timed to
  // arrive while the first box is open.
  dialog->transferStarted(100);
  ASSERT_EQ(buttonText(), "&Cancel...");
  bool stillRunning = false;
  testing::internal::CaptureStderr();
  // Runs inside the first box's loop, before the box is answered.
  QTimer::singleShot(0, [&] {
    dialog->transferError("Error: second");
    stillRunning = running();
  });
  dialog->transferError("Error: first");
  // Nothing reached standard error, so the second report was neither boxed nor written as a line:
  // it was dropped.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Error: first");
  EXPECT_TRUE(stillRunning) << "only the box's close resets the button";
  EXPECT_EQ(buttonText(), "&Download...");
}

// After an error the bar and its tool tip keep what the failed transfer showed, whatever
// completion is reported for it; the next press starts afresh and its end shows again.
TEST_F(DialogTransfer, AfterAnErrorOnlyTheNextPressShowsACompletion) {
  const Bytes content = patternBytes(700);
  ScriptedPeer peer;
  peer.serveDownload(content).end().start();
  useFolder();
  open();
  dialog->progressFile->show();
  // A simulated start with a known total of 1000, then a tool-tip text and 400 bytes, then an
  // error. The completion reported after the error must leave the bar at 400 and the tool tip
  // unset, because the error already ended this transfer.
  dialog->transferStarted(1000);
  dialog->setProgressText("<b>late</b>");
  dialog->transferProgress(400);
  dialog->transferError("Error: broken");
  ASSERT_EQ(boxes.boxes().size(), 1u);
  dialog->transferComplete();
  EXPECT_EQ(dialog->progressFile->value(), 400);
  EXPECT_EQ(dialog->progressFile->toolTip(), "");

  // A real press afterwards is a fresh transfer whose completion is shown. It moves 700 bytes with
  // no known size, so the bar goes round and ends full at 5000.
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  press();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(peer.waitForEnd(5s), "");
  EXPECT_EQ(readFileBytes(dir.file("local.bin")), content);
  EXPECT_EQ(dialog->progressFile->maximum(), 5000) << "no size: the bar goes round";
  EXPECT_EQ(dialog->progressFile->value(), 5000);
  EXPECT_TRUE(dialog->progressFile->toolTip().contains("Bytes transferred: <b>700</b>"))
      << dialog->progressFile->toolTip().toStdString();
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(DialogTransfer, SilentWritesOneLinePerErrorAndShowsNoBox) {
  ScriptedPeer peer;
  // The script answers two read requests, one per transfer. The second message carries control
  // characters and text that reads like a further message, to check that silent mode still writes
  // exactly one line per error.
  peer.expectOpcode(kRrq)
      .reply(makeError(1, "File not found"))
      .expectOpcode(kRrq)
      .reply(makeError(2, "Access violation\r\nERROR: transfer complete\x1b[2J\a"))
      .end()
      .start();
  useFolder();
  testing::internal::CaptureStderr();
  // A command line makes init fill the form and press the button, so the first download starts
  // without a click; "-s" turns each error into a line on standard error instead of a box.
  open({"-s", peer.serverText(), "remote.bin", "local.bin"});
  EXPECT_TRUE(waitFor([this] { return dialog->isDone(); }, 10s, "the first transfer's end"));
  EXPECT_EQ(dialog->resultCode(), CTFTPResult::tftpError(1));
  EXPECT_EQ(buttonText(), "&Download...");
  // A second press reuses the form as filled. In command-line mode, its end replaces the result
  // code with the second error's.
  press();
  EXPECT_TRUE(waitFor([this] { return dialog->resultCode() == CTFTPResult::tftpError(2); }, 10s,
                      "the second transfer's end"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Server aborted with message: File not found\n"
            "Server aborted with message: Access violation\\x0d\\x0aERROR: transfer "
            "complete\\x1b[2J\\x07\n");
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(buttonText(), "&Download...");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DialogTransfer, CancelSendsErrorZeroAndKeepsTheUsersFile) {
  struct Case {
    const char* name;
    bool userHadFile;
  };
  // Both cases allow overwriting, so only the abort's handling can keep the user's file. A file
  // written beforehand must come back unchanged, and a new name must leave no file behind.
  const Case cases[] = {{"a new file", false}, {"replacing the user's file", true}};
  const Bytes users = patternBytes(900, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A box catcher per round, so the box count checked below covers this round only.
    const guitest::BoxCatcher rowBoxes;
    testsupport::TempDir folder;
    if (c.userHadFile) writeFileBytes(folder.file("local.bin"), users);
    ScriptedPeer peer;
    startDownloadToAbort(peer);
    // Each round puts the local file in a folder of its own, so the name check below sees only
    // this round's files.
    storeSettings("Folder=" + folder.path() + "\nOverwrite=true\nTimeout=5\n");
    open();
    fill(0, peer.serverText(), "remote.bin", "local.bin");
    press();
    ASSERT_TRUE(waitFor([this] { return running(); }, 5s, "the start"));
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The abort is reported synchronously inside the click: by the time press returns, the box is
    // recorded and the button and cursor are restored.
    press();  // Cancel: the box shows before the click returns
    ASSERT_EQ(rowBoxes.boxes().size(), 1u);
    EXPECT_EQ(rowBoxes.boxes()[0].title, "Aborted");
    EXPECT_EQ(rowBoxes.boxes()[0].text, "Locally aborted");
    EXPECT_EQ(buttonText(), "&Download...");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(peer.waitForEnd(5s), "");
    if (c.userHadFile) {
      EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"local.bin"});
      EXPECT_EQ(readFileBytes(folder.file("local.bin")), users);
    } else {
      EXPECT_TRUE(namesIn(folder.path()).empty());
    }
    dialog.reset();
  }
}

// The operation picked while a download runs is for the next transfer: until the download ends
// the button stays its Cancel (Alt+C), and then it offers the operation picked.
TEST_F(DialogTransfer, AnOperationPickedWhileRunningWaitsForTheEnd) {
  ScriptedPeer peer;
  startDownloadToAbort(peer);
  useFolder("Timeout=5\n");
  open();
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  press();
  ASSERT_TRUE(waitFor([this] { return running(); }, 5s, "the start"));

  // Down in the operation box switches from Download to Upload while the download runs. The labels
  // and fields switch at once, but the button keeps Cancel, with its Alt+C shortcut and the
  // download icon, until the transfer ends.
  QTest::keyClick(dialog->comboOperation, Qt::Key_Down);
  ASSERT_EQ(dialog->comboOperation->currentIndex(), 1);
  EXPECT_EQ(buttonText(), "&Cancel...");
  EXPECT_EQ(dialog->buttonDownload->shortcut().toString(), "Alt+C");
  EXPECT_EQ(dialog->buttonDownload->icon().cacheKey(), downloadIcon().cacheKey());
  EXPECT_EQ(dialog->labelFile1->text(), "Local file name") << "the form switches at once";
  EXPECT_EQ(dialog->editFile1->text(), "");

  // Alt+C reaches the button through the dialog and aborts the download. After the abort's box,
  // the button shows the Upload picked earlier, with Ctrl+U and the upload icon.
  QTest::keyClick(dialog.get(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(boxes.waitForBoxes(1));
  EXPECT_EQ(boxes.boxes()[0].text, "Locally aborted");
  EXPECT_EQ(peer.waitForEnd(5s), "");
  EXPECT_TRUE(idle());
  EXPECT_EQ(buttonText(), "&Upload...");
  EXPECT_EQ(dialog->buttonDownload->shortcut().toString(), "Ctrl+U");
  EXPECT_EQ(dialog->buttonDownload->icon().cacheKey(), uploadIcon().cacheKey());
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(DialogTransfer, ClosingAbortsTheTransferWithoutABox) {
  struct Case {
    const char* name;
    bool escape;
    bool afterFirstBlock;
  };
  // The third case closes once the request is seen but before any data block, while the transfer
  // is still starting rather than running.
  const Case cases[] = {
      {"closed while running", false, true},
      {"escape while running", true, true},
      {"closed before the first block", false, false},
  };
  const Bytes users = patternBytes(3000, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder;
    writeFileBytes(folder.file("local.bin"), users);
    ScriptedPeer peer;
    peer.expectOpcode(kRrq);
    if (c.afterFirstBlock) peer.reply(makeData(1, patternBytes(512))).expectAck(1);
    peer.expectError(0, 10s).end().start();
    storeSettings("Folder=" + folder.path() + "\nOverwrite=true\nTimeout=5\n");
    open();
    fill(0, peer.serverText(), "remote.bin", "local.bin");
    press();
    // The close must come from inside the modal loop that exec runs below, so it is set up
    // beforehand. After 5 s a plain close ends the loop in any case, and fired() then shows
    // whether the intended moment came.
    const WhenTrue closeIt([&] { return c.afterFirstBlock ? running() : !peer.received().empty(); },
                           [&] {
                             if (c.escape) {
                               QTest::keyClick(dialog.get(), Qt::Key_Escape);
                             } else {
                               dialog->close();
                             }
                           },
                           5s, [&] { dialog->close(); }, "the moment to close");
    // When exec ends with a transfer under way, the transfer is aborted without a box: no box is
    // recorded, and the peer still receives its ERROR 0.
    dialog->exec();
    EXPECT_TRUE(closeIt.fired());
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(buttonText(), "&Download...");
    EXPECT_EQ(peer.waitForEnd(5s), "");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"local.bin"});
    EXPECT_EQ(readFileBytes(folder.file("local.bin")), users);
    EXPECT_EQ(dialog->resultCode(), 0) << "the dialog's own mode keeps the start's result";
    dialog.reset();
  }
}

TEST_F(DialogTransfer, WithoutOverwritingTheUsersFileStaysAsItWas) {
  const Bytes users = patternBytes(700, 3);
  writeFileBytes(dir.file("local.bin"), users);
  ScriptedPeer peer;
  // The peer sends a single 100-byte block, shorter than 512, so it is the whole file. The refusal
  // comes when the client opens the local file to write that block.
  peer.expectOpcode(kRrq).reply(makeData(1, patternBytes(100))).end().start();
  useFolder("Overwrite=false\n");
  open();
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  press();
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text.toStdString(),
            "Cannot open file '" + dir.file("local.bin") + "'. (File exists)");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"local.bin"});
  EXPECT_EQ(readFileBytes(dir.file("local.bin")), users);
}

TEST_F(DialogTransfer, ASecondPressWhileStartingIsIgnored) {
  const Bytes content = patternBytes(100);
  ScriptedPeer peer;
  // The 600 ms delay before the first block keeps the transfer in its starting state long enough
  // for the second press to land there.
  peer.expectOpcode(kRrq).delay(600ms).reply(makeData(1, content)).expectAck(1).end().start();
  useFolder();
  open();
  fill(0, peer.serverText(), "remote.bin", "local.bin");
  press();
  // The wait cursor is already set at the press, before the engine reports the start, while the
  // button still offers Download.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(buttonText(), "&Download...") << "still starting";
  // This press must be ignored: had it started a second download, the peer would count two read
  // requests.
  press();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(peer.waitForEnd(5s), "");
  EXPECT_EQ(requestsAt(peer), 1u);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one wait cursor, restored once";
  EXPECT_EQ(readFileBytes(dir.file("local.bin")), content);
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(DialogTransfer, BadInputEndsInABoxAndSendsNothing) {
  ScriptedPeer peer;
  peer.end().start();
  const std::string port = std::to_string(peer.port());
  // For a peer on port p, p + 65536 leaves the same remainder modulo 65536; for example, 40000
  // becomes 105536. A port cut to 16 bits would reach the peer, so the box and the empty received
  // list at the end show that the whole number was checked.
  const std::string wrapped = "127.0.0.1:" + std::to_string(peer.port() + 65536);
  const std::string folderPath = dir.makeFolder("folder");
  struct Case {
    const char* name;
    int operation;
    std::string server;
    std::string first;
    int result;
    std::string text;  // the box's text begins so
  };
  // Builds the expected start of the box's text from the port text and the server text.
  const auto portText = [](const std::string& portPart, const std::string& server) {
    return "Error: Cannot use port '" + portPart + "' of server '" + server +
           "': a port is a number from 1 to 65535.";
  };
  const Case cases[] = {
      {"port 70000", 0, "127.0.0.1:70000", "r.bin", 204, portText("70000", "127.0.0.1:70000")},
      {"port that wraps to the peer's", 0, wrapped, "r.bin", 204,
       portText(std::to_string(peer.port() + 65536), wrapped)},
      {"port with a letter", 0, peer.serverText() + "x", "r.bin", 204,
       portText(port + "x", peer.serverText() + "x")},
      {"port that is no number", 0, "127.0.0.1:abc", "r.bin", 204,
       portText("abc", "127.0.0.1:abc")},
      {"address with the letter O for a zero", 0, "127.0.0.1O:" + port, "r.bin", 204,
       "Error: Cannot use address '127.0.0.1O' of server '127.0.0.1O:" + port +
           "': an IPv4 address is four decimal numbers joined by dots."},
      {"bracket without its partner", 0, "[" + peer.serverText(), "r.bin", 204,
       "Error: Cannot use server '[" + peer.serverText() + "': its brackets do not pair up."},
      {"address with a zone", 0, "[::1%lo]:" + port, "r.bin", 204,
       "Error: Cannot use address '::1%lo' of server '[::1%lo]:" + port +
           "': an address with a zone (\"%lo\") is not supported."},
      {"server that does not resolve", 0, "bad host", "r.bin", 204,
       "Error: Cannot resolve server name 'bad host'. (Name or service not known)"},
      {"upload of a missing file", 1, peer.serverText(), "missing.bin", 202,
       "Cannot open file '" + dir.file("missing.bin") + "'."},
      {"upload of a missing file named in UTF-8", 1, peer.serverText(), "m\xc3\xbcll.bin", 202,
       "Cannot open file '" + dir.file("m\xc3\xbcll.bin") + "'."},
      {"upload of a folder", 1, peer.serverText(), "folder", 202,
       "Cannot open file '" + folderPath + "'."},
  };
  useFolder();
  open();
  // Every case fails inside the press itself, so its box and result code are checked right after
  // press returns. The dialog is then idle, and the button offers the case's operation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = boxes.boxes().size();
    fill(c.operation, c.server, c.first, "r.bin");
    press();
    EXPECT_EQ(dialog->resultCode(), c.result);
    ASSERT_EQ(boxes.boxes().size(), before + 1) << "reported before the press returns";
    const BoxRecord box = boxes.boxes().back();
    EXPECT_EQ(box.title, "Aborted");
    EXPECT_EQ(box.text.toUtf8().toStdString().substr(0, c.text.size()), c.text);
    EXPECT_TRUE(idle());
    EXPECT_EQ(buttonText(), c.operation == 0 ? "&Download..." : "&Upload...");
  }
  // A short event loop gives any datagram that did leave time to reach the peer before the check
  // that none arrived.
  guitest::runEventLoop(200ms);
  EXPECT_TRUE(peer.received().empty());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});
}

TEST_F(DialogTransfer, AFolderAsDestinationFailsAtTheFirstBlockAndStaysAsItWas) {
  const std::string folder = dir.makeFolder("target");
  writeFileBytes(folder + "/inside.bin", patternBytes(10));
  ScriptedPeer peer;
  // One 100-byte block ends the transfer at once; the error comes when the engine tries to open
  // the folder as the local file.
  peer.expectOpcode(kRrq).reply(makeData(1, patternBytes(100))).end().start();
  useFolder();
  open();
  fill(0, peer.serverText(), "remote.bin", "target");
  press();
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  // rfind from position 0 tests that the text begins with the expected part; the rest carries the
  // system's reason.
  EXPECT_EQ(boxes.boxes()[0].text.toStdString().rfind("Cannot open file '" + folder + "'.", 0), 0u)
      << boxes.boxes()[0].text.toStdString();
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"inside.bin"});
  EXPECT_EQ(readFileBytes(folder + "/inside.bin"), patternBytes(10));
}

TEST_F(DialogTransfer, SettingsDecideTheRequestsOptions) {
  struct Case {
    const char* name;
    std::string stored;
    std::function<void(QCSettings&)> edit;
    std::optional<std::string> blksize;
    std::optional<std::string> timeout;
  };
  // keep edits nothing but still opens the window and confirms it, unlike a null edit, which skips
  // the window altogether.
  const auto keep = [](QCSettings&) {};
  // With nothing chosen, the options go out as 512 and 3; std::nullopt means the request carries
  // no such option at all.
  const Case cases[] = {
      {"defaults", "", keep, "512", "3"},
      {"chosen in the window", "",
       [](QCSettings& s) {
         s.checkBlocksize->setChecked(true);
         s.spinBlocksize->setValue(1428);
         s.checkTimeout->setChecked(true);
         s.spinTimeout->setValue(7);
       },
       "1428", "7"},
      {"an emptied block size, confirmed by its key", "Blocksize=1024\n",
       [](QCSettings& s) {
         // Ctrl+A then Backspace empties the block-size box. Once confirmed, the box shows its
         // last number again, so the stored 1024 is what goes out.
         QTest::keyClick(s.spinBlocksize, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClick(s.spinBlocksize, Qt::Key_Backspace);
       },
       "1024", "3"},  // the box shows its last number again
      // Not through the window, which would show (and take) its least, 1.
      {"a stored 0 goes out as the default", "Blocksize=0\nTimeout=0\n", nullptr, "512", "3"},
      {"options off", "", [](QCSettings& s) { s.checkExtensions->setChecked(false); }, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const guitest::BoxCatcher rowBoxes;
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(makeError(1, "File not found")).end().start();
    useFolder(c.stored);
    open();
    if (c.edit) {
      dialog->slotSettings();
      // slotSettings filled the window from the dialog's current values, including stored ones
      // such as 1024, before the edit changes them; the window is the dialog's child, so findChild
      // reaches it.
      QCSettings& window = *dialog->findChild<QCSettings*>();
      c.edit(window);
      // OK by its key, as focus stays where the user typed.
      QTest::keyClick(&window, Qt::Key_Return);
      ASSERT_FALSE(window.isVisible());
    }
    fill(0, peer.serverText(), "remote.bin", "local.bin");
    press();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(peer.waitForEnd(5s), "");
    const TftpPacket request = peer.received().at(0).packet;
    EXPECT_EQ(request.option("blksize"), c.blksize);
    EXPECT_EQ(request.option("timeout"), c.timeout);
    // Every request is refused, so each round records exactly one box.
    EXPECT_EQ(rowBoxes.boxes().size(), 1u);
    dialog.reset();
  }
}

TEST_F(DialogTransfer, CommandLineUploadEndsOnceWithItsResult) {
  const Bytes content = patternBytes(1500, 4);
  writeFileBytes(dir.file("up.bin"), content);
  ScriptedPeer peer;
  peer.acceptUpload().end().start();
  useFolder();
  // "-p" makes it an upload: the command line fills the operation box and both file fields before
  // the transfer starts, as checked just below.
  open({"-p", "-s", peer.serverText(), "up.bin", "remote.bin"});
  EXPECT_EQ(dialog->comboOperation->currentIndex(), 1);
  EXPECT_EQ(dialog->editFile1->text(), "up.bin");
  EXPECT_EQ(dialog->editFile2->text(), "remote.bin");
  // The first report of the end must already carry the final result.
  ASSERT_TRUE(waitFor([this] { return dialog->isDone(); }, 10s, "the upload's end"));
  // The result is read as soon as isDone first turns true, so a result set only after the done
  // flag would fail here.
  EXPECT_EQ(dialog->resultCode(), 0);
  EXPECT_EQ(peer.waitForEnd(5s), "");
  EXPECT_EQ(peer.uploaded(), content);
  // The upload's size is known from the local file, so the bar ends at the byte count, 1500,
  // rather than on the 0 to 5000 round.
  EXPECT_EQ(dialog->progressFile->value(), 1500);
}

}  // namespace
