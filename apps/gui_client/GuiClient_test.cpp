// corvala's start-up, run in-process through its body with the test program's application and a
// fresh parser: command lines refused or answered before any dialog, command-line transfers and
// their exit codes, signals; and the program itself for what needs no user (refused switches,
// signals during a download).
#include "gui_client/GuiClient.h"

#include "gui_client/DialogFixture_test.h"
#include "gui_client/QCReactor.h"
#include "gui_client/QCReactorInstaller.h"
#include "gui_client/QCTFTPCDlg.h"
#include "gui_client/testsupport/BoxCatcher.h"
#include "gui_client/testsupport/SettingsSandbox.h"
#include "standard/CArgParser.h"
#include "testsupport/ChildProgram.h"
#include "testsupport/RealServer.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/ServerLauncher.h"
#include "testsupport/SilentNameServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/RecordingReactor_test.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QSettings>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using dialogtest::Argv;
using dialogtest::shownDialog;
using dialogtest::WhenTrue;
using guitest::BoxRecord;
using testsupport::Bytes;
using testsupport::kRrq;
using testsupport::makeData;
using testsupport::makeError;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ScriptedPeer;

// Where the descriptions of a usage box's lines begin, in pixels of the font the box shows
// them in: the parser puts them after an option column 20 characters wide.
std::set<int> descriptionColumns(const BoxRecord& box) {
  const QFontMetrics metrics(box.textFont);
  std::set<int> columns;
  for (const QString& line : box.text.split('\n', Qt::SkipEmptyParts)) {
    columns.insert(metrics.horizontalAdvance(line.left(20)));
  }
  return columns;
}

class StartUp : public ::testing::Test {
 protected:
  StartUp() { nameTheSettings(); }

  /// The body over `parser` (its parameters registered here) and `args`.
  static int run(qelm::CArgParser& parser, const std::vector<std::string>& args) {
    registerGuiParameters(parser);
    Argv argv(args);
    return runGuiBody(*qApp, parser, argv.argc(), argv.argv());
  }

  // Each body installs its own reactor over this one. ACE registers its reactor singleton with
  // its framework repository whenever an instance replaces none, and leaks that registration
  // from the second time on; the program installs once, the tests run the body many times.
  QCReactor outerReactor;
  QCReactorInstaller outerInstalled{outerReactor};
  guitest::BoxCatcher boxes;
  testsupport::TempDir dir;
};

TEST_F(StartUp, CommandLinesAnsweredBeforeAnyDialog) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* title;  // of the one box; null: no box
    std::string text;   // the box's text begins so
  };
  const std::string parseError = "Error parsing command line arguments. ";
  const Case cases[] = {
      {"value for a switch",
       {"--silent=1"},
       1,
       "Error",
       parseError + "(Parameter '--silent' does not accept arguments.)"},
      {"four bare arguments, shown with silent",
       {"-s", "a", "b", "c", "d"},
       1,
       "Error",
       parseError + "(Unrecognized parameter 'd'.)"},
      {"an unknown name past the positions",
       {"-s", "a", "b", "c", "--name"},
       1,
       "Error",
       parseError + "(Unrecognized parameter '--name'.)"},
      {"a time-out that is no number", {"-s", "--timeout=abc"}, 1, "Error", ""},
      {"a block size that is no number", {"--blksize=12x"}, 1, "Error", ""},
      // As corvalc refuses them: the dialog's int would hold them as negative numbers.
      {"a block size beyond 32 bits signed",
       {"--blksize=4294967295"},
       1,
       "Error",
       "Cannot deserialize number from text. (Value '4294967295' overflows 32 bits.)"},
      {"a block size just beyond",
       {"-s", "--blksize=2147483648"},
       1,
       "Error",
       "Cannot deserialize number from text. (Value '2147483648' overflows 32 bits.)"},
      {"a time-out above 255",
       {"--timeout=300"},
       1,
       "Error",
       "Cannot use the timeout of 300 seconds. (The timeout must not exceed 255 seconds.)"},
      {"help before conflicts", {"--help", "--get", "--put"}, 0, "Command Line Usage", ""},
      // Help is asked for before any number is read.
      {"help after a time-out above 255", {"--timeout=300", "--help"}, 0, "Command Line Usage", ""},
      {"help after a block size that is no number",
       {"--blksize=x", "--help"},
       0,
       "Command Line Usage",
       ""},
      {"help after a value for a switch",
       {"--silent=1", "--help"},
       1,
       "Error",
       parseError + "(Parameter '--silent' does not accept arguments.)"},
      {"silent conflict", {"-s", "--get", "--put"}, 2, nullptr, ""},
      {"get and put first",
       {"-g", "-p", "-a", "-b"},
       2,
       "Error",
       "Cannot specify both '--put' and '--get' on the command line."},
      {"ascii and binary",
       {"--ascii", "--binary"},
       2,
       "Error",
       "Cannot specify both '--ascii' and '--binary' on the command line."},
      // Conflicting switches are answered before any number is read.
      {"get and put before a time-out that is no number",
       {"--get", "--put", "--timeout=x"},
       2,
       "Error",
       "Cannot specify both '--put' and '--get' on the command line."},
      {"ascii and binary before a block size that is no number, silent",
       {"-s", "-a", "-b", "--blksize=x"},
       2,
       nullptr,
       ""},
  };
  const QString stored = "[General]\nBlocksize=1024\nServer0=kept\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guitest::testSettings().writeIni(stored);
    const guitest::BoxCatcher rowBoxes;
    qelm::CArgParser parser;
    EXPECT_EQ(run(parser, c.args), c.code);
    const std::vector<BoxRecord> shown = rowBoxes.boxes();
    ASSERT_EQ(shown.size(), c.title == nullptr ? 0u : 1u);
    if (c.title != nullptr) {
      EXPECT_EQ(shown[0].title, c.title);
      EXPECT_EQ(shown[0].text.toStdString().substr(0, c.text.size()), c.text);
      EXPECT_FALSE(shown[0].text.isEmpty());
      EXPECT_EQ(shown[0].parent, nullptr);
      EXPECT_EQ(shown[0].textFormat, Qt::PlainText);
      EXPECT_EQ(shown[0].icon, c.code == 0 ? QMessageBox::Information : QMessageBox::Critical);
    }
    if (c.code == 0) {
      EXPECT_EQ(shown[0].text.toStdString(), parser.usage());
      EXPECT_NE(parser.usage().find("--silent, -s"), std::string::npos);
      EXPECT_EQ(descriptionColumns(shown[0]).size(), 1u) << "the descriptions line up";
    }
    EXPECT_EQ(guitest::testSettings().iniText(), stored) << "settings untouched";
  }
}

TEST_F(StartUp, SwitchesAreStoredAsDirectionAndMode) {
  struct Case {
    std::vector<std::string> args;
    const char* get;
    const char* put;
    const char* ascii;
    const char* binary;
  };
  const Case cases[] = {
      {{"-a"}, "true", "false", "true", "false"},
      {{"-p"}, "false", "true", "false", "true"},
      {{"-s"}, "true", "false", "false", "true"},
      {{"--get", "--binary"}, "true", "false", "false", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    qelm::CArgParser parser;
    registerGuiParameters(parser);
    Argv argv(c.args);
    parser.parse(argv.argc(), argv.argv());
    ASSERT_TRUE(checkTransferOptions(parser));
    EXPECT_EQ(parser.value("get"), c.get);
    EXPECT_EQ(parser.value("put"), c.put);
    EXPECT_EQ(parser.value("ascii"), c.ascii);
    EXPECT_EQ(parser.value("binary"), c.binary);
  }
}

TEST_F(StartUp, WithoutArgumentsTheDialogRunsUntilClosedAndEndsWithZero) {
  guitest::testSettings().writeIni("[General]\nServer0=first\n");
  QCTFTPCDlg* seen = nullptr;
  const WhenTrue closeIt([] { return shownDialog() != nullptr; },
                         [&] {
                           seen = shownDialog();
                           seen->close();
                         },
                         5s, [] {}, "the dialog");
  qelm::CArgParser parser;
  EXPECT_EQ(run(parser, {}), 0);
  EXPECT_NE(seen, nullptr);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(QCoreApplication::organizationName(), "Vantremo");
  EXPECT_EQ(QCoreApplication::organizationDomain(), "vantremo.example");
  EXPECT_EQ(QCoreApplication::applicationName(), "TFTP Client");
  // Saved at the end: the history as it was, without a second "first".
  const QSettings stored;
  EXPECT_EQ(stored.value("Server0").toString(), "first");
  EXPECT_EQ(stored.value("Server1").toString(), "");
  EXPECT_EQ(stored.value("Blocksize").toInt(), -1);
}

TEST_F(StartUp, CommandLineRunsEndWithTheTransfersResult) {
  const Bytes content = patternBytes(2000, 6);
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    std::vector<std::string> args;  // the peer's server text goes first
    // When the dialog is closed: once the transfer has ended, or while it runs.
    bool closeWhileRunning;
    int code;
    const char* localFile;  // what the download leaves in the folder; null: nothing
  };
  const Case cases[] = {
      {"download, the destination named",
       [&](ScriptedPeer& p) { p.serveDownload(content); },
       {"remote.bin", "local.bin"},
       false,
       0,
       "local.bin"},
      {"download, the source alone",
       [&](ScriptedPeer& p) { p.serveDownload(content); },
       {"dir/remote.bin"},
       false,
       0,
       "remote.bin"},
      {"hidden, then shown by the loop",
       [&](ScriptedPeer& p) { p.serveDownload(content); },
       {"remote.bin", "--nogui"},
       false,
       0,
       "remote.bin"},
      {"the server's ERROR 1",
       [](ScriptedPeer& p) { p.expectOpcode(kRrq).reply(makeError(1, "File not found")); },
       {"remote.bin", "-s"},
       false,
       CTFTPResult::tftpError(1),
       nullptr},
      {"closed mid-transfer",
       [](ScriptedPeer& p) {
         p.expectOpcode(kRrq)
             .reply(makeData(1, patternBytes(512)))
             .expectAck(1)
             .expectError(0, 10s);
       },
       {"remote.bin", "-s"},
       true,
       CTFTPResult::kLocalAbort,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder;
    guitest::testSettings().writeIni(
        QString::fromStdString("[General]\nTimeout=5\nFolder=" + folder.path() + "\n"));
    ScriptedPeer peer;
    c.script(peer);
    peer.end().start();
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), peer.serverText());

    bool visibleInLoop = false;
    const WhenTrue closeIt(
        [&] {
          QCTFTPCDlg* shown = shownDialog();
          if (shown == nullptr) return false;
          visibleInLoop = true;
          return c.closeWhileRunning ? shown->buttonDownload->text() == "&Cancel..."
                                     : shown->isDone();
        },
        [] { shownDialog()->close(); }, 10s,
        [] {
          if (shownDialog() != nullptr) shownDialog()->close();
        },
        "the moment to close");
    qelm::CArgParser parser;
    EXPECT_EQ(run(parser, args), c.code);
    EXPECT_TRUE(visibleInLoop);
    EXPECT_EQ(peer.waitForEnd(5s), "");
    if (c.localFile != nullptr) {
      EXPECT_EQ(readFileBytes(folder.file(c.localFile)), content);
    } else {
      EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
    }
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

// An element that begins with "-" and names no parameter is refused like any other bad command
// line, wherever it stands: it never becomes the server or a file name, nothing is sent and
// nothing is stored. A lone "-", and a name beginning with "-" given after "=", are names.
//
// Each command line runs through the body in a folder of its own (the stored "Folder") against a
// peer that would serve its download, or follows `script`; "HOST" stands for the peer. A dialog
// that opens is closed once its transfer has ended.
struct CommandLineRun {
  explicit CommandLineRun(std::vector<std::string> args,
                          const std::function<void(ScriptedPeer&)>& script = nullptr) {
    guitest::testSettings().writeIni(stored);
    if (script) {
      script(peer);
    } else {
      peer.serveDownload(content);
    }
    peer.end().start();
    for (std::string& arg : args) {
      const size_t at = arg.find("HOST");
      if (at != std::string::npos) arg.replace(at, 4, peer.serverText());
    }
    const WhenTrue closeIt([] { return shownDialog() != nullptr && shownDialog()->isDone(); },
                           [] { shownDialog()->close(); }, 10s,
                           [] {
                             if (shownDialog() != nullptr) shownDialog()->close();
                           },
                           "the transfer's end");
    qelm::CArgParser parser;
    registerGuiParameters(parser);
    Argv argv(args);
    code = runGuiBody(*qApp, parser, argv.argc(), argv.argv());
  }

  const Bytes content = patternBytes(700, 3);
  testsupport::TempDir folder;
  const QString stored =
      QString::fromStdString("[General]\nTimeout=5\nFolder=" + folder.path() + "\n");
  ScriptedPeer peer;
  guitest::BoxCatcher boxes;
  int code = -1;
};

TEST_F(StartUp, UnknownOptionsAreRefusedWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    const char* unknown;  // the element the "Error" box names
  };
  const Case cases[] = {
      {{"HOST", "lines.txt", "--verbose"}, "--verbose"},
      {{"--bogus"}, "--bogus"},
      {{"--bogus", "HOST", "lines.txt"}, "--bogus"},
      {{"HOST", "--bogus", "lines.txt"}, "--bogus"},
      {{"HOST", "lines.txt", "-v"}, "-v"},
      {{"-x", "HOST", "lines.txt"}, "-x"},
      {{"HOST", "-i", "lines.txt"}, "-i"},
      {{"HOST", "lines.txt", "--verbose=1"}, "--verbose"},
      {{"HOST", "lines.txt", "--"}, "--"},
      {{"--put", "HOST", "lines.txt", "--force"}, "--force"},
      // One dash takes one letter: "-ap" is neither "-a" nor "-p".
      {{"-ap", "HOST", "lines.txt"}, "-ap"},
      {{"HOST", "lines.txt", "-b1000"}, "-b1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLineRun line(c.args);
    EXPECT_EQ(line.code, CTFTPResult::kCommandLineRefused);
    const std::vector<BoxRecord> shown = line.boxes.boxes();
    EXPECT_EQ(shown.size(), 1u);
    if (!shown.empty()) {
      EXPECT_EQ(shown[0].title, "Error");
      EXPECT_EQ(shown[0].text.toStdString(),
                std::string("Error parsing command line arguments. (Unrecognized parameter '") +
                    c.unknown + "'.)");
    }
    EXPECT_TRUE(line.peer.received().empty()) << "nothing was sent";
    EXPECT_TRUE(testsupport::namesIn(line.folder.path()).empty());
    EXPECT_EQ(guitest::testSettings().iniText(), line.stored) << "settings untouched";
  }
}

TEST_F(StartUp, NamesBeginningWithADashAfterEqualsOrAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string request;    // the remote name asked for
    std::string localFile;  // what the download leaves in the folder
  };
  const Case cases[] = {
      {{"--server=HOST", "--src=-x"}, "-x", "-x"},
      {{"HOST", "lines.txt", "--dst=-y"}, "lines.txt", "-y"},
      {{"HOST", "-"}, "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLineRun line(c.args);
    EXPECT_EQ(line.code, 0);
    EXPECT_TRUE(line.boxes.boxes().empty());
    EXPECT_EQ(line.peer.waitForEnd(5s), "");
    const std::vector<testsupport::ReceivedPacket> received = line.peer.received();
    EXPECT_EQ(received.empty() ? "nothing" : received[0].packet.fileName, c.request);
    EXPECT_EQ(testsupport::namesIn(line.folder.path()), std::vector<std::string>{c.localFile});
    EXPECT_EQ(readFileBytes(line.folder.file(c.localFile)), line.content);
  }
}

// Names are taken whole however long they are, where the dialog's fields would cut them at 32767
// characters: a remote name too long for a request ends with 211 and corvalc's message, nothing
// sent; a long one that fits a request goes whole, as corvalc sends it; and so do a local name,
// here a way to the upload's file through more than 32767 characters, and the server text.
TEST_F(StartUp, NamesAreTakenWholeWhateverTheirLength) {
  const std::string tooLong(70000, 'a');
  const std::string fits(40000, 'b');
  const std::string longServer(40000, 'h');
  const std::string up = dir.file("up.bin");
  std::string longWay = dir.path();
  for (int i = 0; i < 20000; ++i) longWay += "/.";
  longWay += "/up.bin";
  const std::string tooLongMessage = "Error: The remote file name is too long for a request.";
  const Bytes content = patternBytes(700, 9);
  testsupport::writeFileBytes(up, content);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(ScriptedPeer&)> script;
    int code;
    std::string request;  // the remote name asked for; empty: nothing is sent
    bool box;             // the failure's "Aborted" box; with "silent" its line
    std::string says;     // what the box or line holds, if anything
  };
  const auto recordsOnly = [](ScriptedPeer&) {};
  const auto refuses = [](uint16_t opcode, uint16_t code) {
    return [=](ScriptedPeer& p) { p.expectOpcode(opcode).reply(makeError(code, "no")); };
  };
  const Case cases[] = {
      {"a download's remote name too long, bare",
       {"HOST", tooLong, "y.out"},
       recordsOnly,
       CTFTPResult::kRequestTooLong,
       "",
       true,
       tooLongMessage},
      {"a download's remote name too long, by name, silent",
       {"-s", "--server=HOST", "--src=" + tooLong, "--dst=y.out"},
       recordsOnly,
       CTFTPResult::kRequestTooLong,
       "",
       false,
       tooLongMessage},
      {"an upload's remote name too long",
       {"--put", "HOST", up, tooLong},
       recordsOnly,
       CTFTPResult::kRequestTooLong,
       "",
       true,
       tooLongMessage},
      {"an upload's remote name too long, by name, silent",
       {"-s", "-p", "--server=HOST", "--src=" + up, "--dst=" + tooLong},
       recordsOnly,
       CTFTPResult::kRequestTooLong,
       "",
       false,
       tooLongMessage},
      {"a download's long remote name that fits",
       {"-s", "HOST", fits, "y.out"},
       refuses(kRrq, 1),
       CTFTPResult::tftpError(1),
       fits,
       false,
       ""},
      {"an upload's long remote name that fits",
       {"-s", "--put", "HOST", up, "--dst=" + fits},
       refuses(testsupport::kWrq, 2),
       CTFTPResult::tftpError(2),
       fits,
       false,
       ""},
      {"a long local name",
       {"-s", "--put", "HOST", longWay, "up.bin"},
       [](ScriptedPeer& p) { p.acceptUpload(); },
       0,
       "up.bin",
       false,
       ""},
      {"a long server text",
       {"-s", "--server=" + longServer, "x.bin"},
       recordsOnly,
       CTFTPResult::kBadServer,
       "",
       false,
       "Error: Cannot resolve server name '" + longServer + "'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    CommandLineRun line(c.args, c.script);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.code, c.code);
    EXPECT_EQ(line.peer.waitForEnd(5s), "");
    const std::vector<testsupport::ReceivedPacket> received = line.peer.received();
    if (c.request.empty()) {
      EXPECT_TRUE(received.empty()) << "nothing was sent";
    } else if (received.empty()) {
      ADD_FAILURE() << "no request was sent";
    } else {
      EXPECT_EQ(received[0].packet.fileName.size(), c.request.size());
      EXPECT_TRUE(received[0].packet.fileName == c.request);
    }
    const std::vector<BoxRecord> shown = line.boxes.boxes();
    EXPECT_EQ(shown.size(), c.box ? 1u : 0u);
    if (c.box && !shown.empty()) {
      EXPECT_EQ(shown[0].title, "Aborted");
    }
    if (!c.says.empty()) {
      const std::string said = !c.box ? err : shown.empty() ? "" : shown[0].text.toStdString();
      EXPECT_NE(said.find(c.says), std::string::npos);
    }
    if (c.code == 0) {
      EXPECT_EQ(line.peer.uploaded(), content);
    }
    EXPECT_TRUE(testsupport::namesIn(line.folder.path()).empty());
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"up.bin"});
  }
}

// A server given empty (an unset shell variable, "--server=") reaches the dialog empty, and the
// transfer's own check refuses it: result 100, its box (none with --silent), nothing sent, not
// even to the local host's port 69, which a peer watches here. Only a server not given at all is
// the local host. The peer holds port 69 of 127.0.0.1 (see the CTest lock in CMakeLists.txt);
// other tests may send there too, so only requests for this test's own file name count.
TEST_F(StartUp, EmptyServerSendsNothingToPort69WhereAMissingOneGoes) {
  ScriptedPeer::Options localHost;
  localHost.address = "127.0.0.1";
  localHost.mainPort = 69;
  ScriptedPeer port69(localHost);
  port69.start();  // no step: it only records
  const std::string name = "empty-server-" + std::to_string(::getpid()) + ".bin";
  const auto requestsForName = [&] {
    size_t count = 0;
    for (const testsupport::ReceivedPacket& r : port69.received()) {
      if (r.packet.opcode == kRrq && r.packet.fileName == name) ++count;
    }
    return count;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool box;            // the "No server specified" box; with --silent none
    const char* server;  // the server box's text
    int code;
  };
  const Case cases[] = {
      {"bare, silent", {"--silent", "", name}, false, "", CTFTPResult::kNoServer},
      {"bare", {"", name}, true, "", CTFTPResult::kNoServer},
      {"by name", {"--server=", "--src=" + name}, true, "", CTFTPResult::kNoServer},
      {"by name, silent", {"-s", "--server=", name}, false, "", CTFTPResult::kNoServer},
      {"by name with a value after it", {"-s", "--server", "", "--src", name}, false, "",
       CTFTPResult::kNoServer},
      {"not given", {"-s", "--src=" + name}, false, "127.0.0.1", CTFTPResult::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guitest::testSettings().writeIni(QString::fromStdString(
        "[General]\nTimeout=1\nServer0=kept\nFolder=" + dir.path() + "\n"));
    const guitest::BoxCatcher rowBoxes;
    const bool sends = c.code != CTFTPResult::kNoServer;
    QString server = "never shown";
    const WhenTrue closeIt(
        [&] { return shownDialog() != nullptr && (!sends || shownDialog()->isDone()); },
        [&] {
          server = shownDialog()->comboServer->currentText();
          shownDialog()->close();
        },
        10s,
        [] {
          if (shownDialog() != nullptr) shownDialog()->close();
        },
        "the dialog");
    qelm::CArgParser parser;
    EXPECT_EQ(run(parser, c.args), c.code);
    EXPECT_EQ(server.toStdString(), c.server);
    const std::vector<BoxRecord> shown = rowBoxes.boxes();
    EXPECT_EQ(shown.size(), c.box ? 1u : 0u);
    if (c.box && !shown.empty()) {
      EXPECT_EQ(shown[0].title, "No server specified");
      EXPECT_EQ(shown[0].text, "Please specify the name or address of a TFTP server.");
    }
    // A request sent leaves before the dialog's loop ends; give the peer time to record it.
    const bool requested =
        guitest::waitFor([&] { return requestsForName() > 0; }, sends ? 2s : 300ms, "a request");
    EXPECT_EQ(requested, sends) << "a request for " << name << " at 127.0.0.1:69";
    EXPECT_EQ(requestsForName(), sends ? 1u : 0u);
    EXPECT_TRUE(testsupport::namesIn(dir.path()).empty());
  }
}

// Closes every window still shown, for a test that must not hang on one.
void closeEveryWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->close();
  }
}

// A signal while a box is open closes the box and then the dialog, as the user would.
TEST_F(StartUp, ASignalClosesTheOpenBoxAndThenTheDialog) {
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(makeError(1, "File not found")).end().start();
  guitest::testSettings().writeIni(
      QString::fromStdString("[General]\nFolder=" + dir.path() + "\n"));
  guitest::BoxCatcher open;
  open.leaveOpen();
  // The handlers are the program's by the time a box shows.
  const WhenTrue signal([&] { return !open.boxes().empty(); }, [] { ::raise(SIGTERM); }, 10s,
                        closeEveryWindow, "the box");
  const WhenTrue guard([] { return false; }, [] {}, 10s, closeEveryWindow, "the program's end");
  qelm::CArgParser parser;
  EXPECT_EQ(run(parser, {peer.serverText(), "remote.bin"}), CTFTPResult::tftpError(1));
  EXPECT_TRUE(signal.fired());
  ASSERT_EQ(open.boxes().size(), 1u);
  EXPECT_EQ(open.boxes()[0].title, "Aborted");
  EXPECT_EQ(open.boxes()[0].pressed, "") << "closed, not answered";
  EXPECT_TRUE(testsupport::namesIn(dir.path()).empty());
}

// A handler of the test's own for the four signals while it lives: the program's replaces it
// while the program runs, and a signal that the program does not catch lands here instead of
// ending the tests.
class OwnSignalHandlers {
 public:
  OwnSignalHandlers() {
    struct sigaction ignoring {};
    ignoring.sa_handler = [](int) {};
    sigemptyset(&ignoring.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
      ::sigaction(kSignals[i], &ignoring, &_previous[i]);
  }
  ~OwnSignalHandlers() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
      ::sigaction(kSignals[i], &_previous[i], nullptr);
  }
  OwnSignalHandlers(const OwnSignalHandlers&) = delete;
  OwnSignalHandlers& operator=(const OwnSignalHandlers&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction _previous[std::size(kSignals)]{};
};

// The boxes shown before the dialog, each of which a signal closes as its escape button does:
// the program ends with that box's exit status.
struct StartUpBox {
  const char* name;
  std::vector<std::string> args;
  int signal;
  int code;
};
const StartUpBox kStartUpBoxes[] = {
    {"the usage text", {"-h"}, SIGINT, 0},
    {"a time-out above 255", {"--timeout=256"}, SIGTERM, CTFTPResult::kCommandLineRefused},
    {"switches run together", {"-ap"}, SIGHUP, CTFTPResult::kCommandLineRefused},
    {"a fourth bare argument", {"a", "b", "c", "d"}, SIGQUIT, CTFTPResult::kCommandLineRefused},
    {"--get with --put", {"--get", "--put"}, SIGTERM, CTFTPResult::kConflictingSwitches},
};

TEST_F(StartUp, ASignalClosesABoxShownBeforeTheDialog) {
  const OwnSignalHandlers own;
  for (const StartUpBox& c : kStartUpBoxes) {
    SCOPED_TRACE(c.name);
    guitest::BoxCatcher open;
    open.leaveOpen();
    const WhenTrue signal([&] { return !open.boxes().empty(); }, [&] { ::raise(c.signal); }, 10s,
                          closeEveryWindow, "the box");
    const WhenTrue guard([] { return false; }, [] {}, 5s, closeEveryWindow, "the box's close");
    qelm::CArgParser parser;
    EXPECT_EQ(run(parser, c.args), c.code);
    EXPECT_TRUE(signal.fired());
    ASSERT_EQ(open.boxes().size(), 1u);
    EXPECT_EQ(open.boxes()[0].pressed, "") << "closed, not answered";
  }
}

// The signal watch joins the body's reactor, which lets it go before the body ends: the reactor
// in place before the body (none in the program, where ACE would make one anew just to be
// asked) is asked about nothing.
TEST_F(StartUp, TheSignalWatchAsksNothingOfTheReactorBeforeTheBody) {
  reactortest::RecordingReactor before;
  const reactortest::InstalledInstance installed(before);
  const WhenTrue closeIt([] { return shownDialog() != nullptr; }, [] { shownDialog()->close(); },
                         5s, [] {}, "the dialog");
  qelm::CArgParser parser;
  EXPECT_EQ(run(parser, {}), 0);
  EXPECT_EQ(ACE_Reactor::instance(), &before);
  EXPECT_TRUE(before.removals().empty());
}

// The stored settings that corvala, run as a child, reads: `lines`, in a folder of their own
// that XDG_CONFIG_HOME names while the object lives. This process's Qt read the variable at its
// start, so only children see the change.
class ChildSettings {
 public:
  explicit ChildSettings(const std::string& lines) {
    _dir.makeFolder("Vantremo");
    _dir.write("Vantremo/TFTP Client.conf", "[General]\n" + lines);
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) _previous = previous;
    ::setenv("XDG_CONFIG_HOME", _dir.path().c_str(), 1);
  }
  ~ChildSettings() {
    if (_previous.has_value()) {
      ::setenv("XDG_CONFIG_HOME", _previous->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  ChildSettings(const ChildSettings&) = delete;
  ChildSettings& operator=(const ChildSettings&) = delete;

  /// The file as the child left it.
  std::string text() const {
    return testsupport::readFileText(_dir.file("Vantremo/TFTP Client.conf"));
  }
  /// A path in the folder that XDG_CONFIG_HOME names.
  std::string file(const std::string& name) const { return _dir.file(name); }

 private:
  testsupport::TempDir _dir;
  std::optional<std::string> _previous;
};

constexpr time_t kOldTime = 1000000000;

// The user's file, with a time of its own.
void writeUsersFile(const std::string& path, const Bytes& bytes) {
  testsupport::writeFileBytes(path, bytes);
  testsupport::setModified(path, kOldTime);
}

// corvala as a user runs it from a terminal: a download of 8-byte blocks, slow enough to be
// interrupted, into the user's file (replacing allowed), with nothing shown but the dialog.
std::vector<std::string> slowDownload(const std::string& server, const std::string& folder) {
  return {"-s", "--timeout=30", "--blksize=8", server, "remote.bin", folder + "/mine.bin"};
}

// A signal during a command-line download closes the dialog as the user would: the server gets
// ERROR 0, the hidden file goes, the user's file stays as it was, and the exit status is the
// abort's. Two signals together (the second before the first could act) end the process at
// once with the second, still without the hidden file, and nothing is sent.
TEST(Corvala, SignalsEndADownloadAsClosingTheDialogDoes) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // more than one: sent together
    int status;                // -1: ends by a signal
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", {SIGTERM}, exitStatus(CTFTPResult::kLocalAbort), 0},
      {"SIGINT", {SIGINT}, exitStatus(CTFTPResult::kLocalAbort), 0},
      {"SIGHUP", {SIGHUP}, exitStatus(CTFTPResult::kLocalAbort), 0},
      {"SIGQUIT", {SIGQUIT}, exitStatus(CTFTPResult::kLocalAbort), 0},
      {"SIGINT and SIGTERM together", {SIGINT, SIGTERM}, -1, SIGTERM},
  };
  const Bytes mine = patternBytes(200, 0x5a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder;
    writeUsersFile(folder.file("mine.bin"), mine);
    const ChildSettings settings("Overwrite=true\n");
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(testsupport::makeOack({{"blksize", "8"}})).expectAck(0);
    peer.reply(makeData(1, patternBytes(8))).expectAck(1);
    peer.reply(makeData(2, patternBytes(8))).expectAck(2);
    if (c.signals.size() == 1) {
      peer.expect("ERROR 0", [](const testsupport::TftpPacket& p) {
        return p.opcode == testsupport::kError && p.errorCode == 0 &&
               p.errorMessage == "Locally aborted";
      });
    }
    peer.end().start();
    testsupport::ProgramOptions options;
    options.limit = 60s;
    testsupport::ChildProgram corvala(CORVALA_PATH, slowDownload(peer.serverText(), folder.path()),
                                      options);
    ASSERT_TRUE(peer.waitForReceived(4, 20s)) << "halfway";
    ASSERT_EQ(testsupport::namesIn(folder.path()).size(), 2u) << "the hidden file beside mine.bin";
    if (c.signals.size() == 1) {
      corvala.kill(c.signals[0]);
    } else {
      ASSERT_TRUE(corvala.sendTogether(c.signals, 10s));
    }
    const testsupport::ProgramRun run = corvala.wait();
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(peer.waitForEnd(5s), "");
    if (c.signals.size() > 1) {
      for (const testsupport::ReceivedPacket& r : peer.received()) {
        EXPECT_NE(r.packet.opcode, testsupport::kError) << "the first signal's close never ran";
      }
    }
    EXPECT_EQ(testsupport::namesIn(folder.path()), std::vector<std::string>{"mine.bin"});
    EXPECT_EQ(readFileBytes(folder.file("mine.bin")), mine);
    EXPECT_EQ(testsupport::modified(folder.file("mine.bin")), kOldTime);
  }
}

// A download from tftpd-hpa that a signal or the file-size limit (ulimit -f) ends halfway: the
// hidden file goes and the user's file stays as it was. A signal closes the dialog at once; the
// limit makes the write fail with EFBIG (ERROR 0, the line on standard error with "silent"),
// and the dialog, closed after that, ends with the failure's status.
TEST(Corvala, DownloadFromTftpdHpaEndedHalfwayLeavesTheUsersFileAsItWas) {
  const std::string reason = testsupport::serverCannotRunReason(testsupport::ServerKind::kTftpdHpa);
  if (!reason.empty()) GTEST_SKIP() << reason;
  struct Case {
    const char* name;
    int signal;              // 0: the limit
    uint64_t fileSizeLimit;  // bytes
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 0},
      {"SIGQUIT (Ctrl-\\)", SIGQUIT, 0},
      {"the file-size limit", 0, 100000},
  };
  testsupport::RealServer server(testsupport::ServerKind::kTftpdHpa);
  testsupport::writeFileBytes(server.root() + "/remote.bin", patternBytes(1000000, 0x81));
  const Bytes mine = patternBytes(200000, 0x3c);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder;
    writeUsersFile(folder.file("mine.bin"), mine);
    const ChildSettings settings("Overwrite=true\n");
    testsupport::ProgramOptions options;
    options.limit = 60s;
    options.fileSizeLimit = c.fileSizeLimit;
    testsupport::ChildProgram corvala(CORVALA_PATH,
                                      slowDownload(server.serverText(), folder.path()), options);
    ASSERT_TRUE(guitest::waitFor([&] { return testsupport::namesIn(folder.path()).size() == 2; },
                                 20s, "the hidden file beside mine.bin"))
        << server.logText();
    if (c.signal == 0) {
      ASSERT_TRUE(guitest::waitFor([&] { return testsupport::namesIn(folder.path()).size() == 1; },
                                   30s, "the failed write's end of the hidden file"));
      corvala.kill(SIGTERM);
    } else {
      corvala.kill(c.signal);
    }
    const testsupport::ProgramRun run = corvala.wait();
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kLocalAbort))
        << run.err << "signal " << run.signal;
    if (c.signal == 0) {
      EXPECT_TRUE(testsupport::hasLineEnding(
          run.err, "Cannot write to file '" + folder.path() + "/mine.bin'. (File too large)"))
          << run.err;
    }
    EXPECT_EQ(testsupport::namesIn(folder.path()), std::vector<std::string>{"mine.bin"});
    EXPECT_TRUE(readFileBytes(folder.file("mine.bin")) == mine);
    EXPECT_EQ(testsupport::modified(folder.file("mine.bin")), kOldTime);
  }
}

// "silent" writes a failure's line on standard error; when nobody reads it any more (corvala
// ... 2>&1 | head -c0) the write fails and nothing else changes: the program goes on, its exit
// status is still the failure's and its settings are saved. The start fails at once (a port of
// 0, 204), so the line is written inside the dialog's start, before a signal can close it.
TEST(Corvala, AClosedStandardErrorLosesNeitherTheResultNorTheSettings) {
  const ChildSettings settings("Server0=before\n");
  testsupport::TempDir folder;
  testsupport::ProgramOptions options;
  options.folder = folder.path();
  options.limit = 60s;
  options.closedError = true;
  testsupport::ChildProgram corvala(CORVALA_PATH, {"-s", "127.0.0.1:0", "remote.bin"}, options);
  // The handler is in place before the dialog starts; the signal closes it once its loop runs.
  ASSERT_TRUE(corvala.waitUntilCatching(SIGTERM, 20s)) << "ended first: " << corvala.wait().signal;
  corvala.kill(SIGTERM);
  const testsupport::ProgramRun run = corvala.wait();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, exitStatus(CTFTPResult::kBadServer));
  EXPECT_NE(settings.text().find("\nServer0=127.0.0.1:0\nServer1=before\n"), std::string::npos)
      << settings.text();
  EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
}

// A save at the end that cannot write the whole new file (here the file-size limit, as a full
// disk does) leaves the stored settings as they were and says so on standard error; the exit
// status is still the transfer's.
TEST(Corvala, ASaveThatCannotWriteTheWholeFileLeavesTheSettingsAsTheyWere) {
  // Longer than the limit, which the line on standard error is not.
  const std::string stored = "Folder=/" + std::string(3000, 'f') + "\nServer0=before\n";
  const ChildSettings settings(stored);
  testsupport::TempDir folder;
  testsupport::ProgramOptions options;
  options.folder = folder.path();
  options.limit = 60s;
  options.fileSizeLimit = 2000;
  testsupport::ChildProgram corvala(CORVALA_PATH, {"-s", "127.0.0.1:0", "remote.bin"}, options);
  ASSERT_TRUE(corvala.waitUntilCatching(SIGTERM, 20s)) << "ended first: " << corvala.wait().signal;
  corvala.kill(SIGTERM);
  const testsupport::ProgramRun run = corvala.wait();
  EXPECT_EQ(run.status, exitStatus(CTFTPResult::kBadServer)) << run.err;
  EXPECT_EQ(settings.text(), "[General]\n" + stored);
  EXPECT_TRUE(testsupport::hasLineEnding(
      run.err, "Error: Cannot save the settings in '" + settings.file("Vantremo/TFTP Client.conf") +
                   "'. (A temporary file in " + QDir::tempPath().toStdString() +
                   " could not be written whole)"))
      << run.err;
  EXPECT_EQ(testsupport::namesIn(settings.file("Vantremo")),
            std::vector<std::string>{"TFTP Client.conf"});
}

// A FIFO where the settings file belongs, or where the organisation's file beside it would be,
// holds no settings: corvala starts with its defaults at once instead of waiting for a writer,
// and its save puts a settings file in the FIFO's place.
TEST(Corvala, AFifoForTheSettingsFileIsNeverWaitedFor) {
  for (const std::string name : {"Vantremo/TFTP Client.conf", "Vantremo.conf"}) {
    SCOPED_TRACE(name);
    const ChildSettings settings("Server0=before\n");
    ASSERT_EQ(::unlink(settings.file("Vantremo/TFTP Client.conf").c_str()), 0);
    ASSERT_EQ(::mkfifo(settings.file(name).c_str(), 0600), 0);
    testsupport::TempDir folder;
    testsupport::ProgramOptions options;
    options.folder = folder.path();
    options.limit = 60s;
    testsupport::ChildProgram corvala(CORVALA_PATH, {"-s", "127.0.0.1:0", "remote.bin"}, options);
    ASSERT_TRUE(corvala.waitUntilCatching(SIGTERM, 20s)) << "ended first: " << corvala.wait().signal;
    corvala.kill(SIGTERM);
    const testsupport::ProgramRun run = corvala.wait();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kBadServer)) << run.err;
    EXPECT_NE(settings.text().find("\nServer0=127.0.0.1:0\n"), std::string::npos)
        << settings.text();
  }
}

// A signal while the server's name is looked up (a name server that never answers) ends the
// look-up at once, and the program closes as it does for a signal during a transfer, with the
// abort's status; the look-up alone would take a minute.
TEST(Corvala, SignalDuringTheLookUpOfTheServerEndsAtOnce) {
  testsupport::SilentNameServer nameServer;
  if (!nameServer.refused().empty()) GTEST_SKIP() << nameServer.refused();
  testsupport::TempDir folder;
  const ChildSettings settings("");
  testsupport::ProgramOptions options;
  options.resolvConf = nameServer.resolvConf();
  // The resolver alone waits 30 s a try: a run that outlives this did not end at the signal.
  options.limit = 20s;
  testsupport::ChildProgram corvala(
      CORVALA_PATH, {"-s", "tftp.example.test", "remote.bin", folder.file("mine.bin")}, options);
  ASSERT_TRUE(nameServer.waitForQuery("tftp.example.test", 15s)) << "the look-up has begun";
  corvala.kill(SIGINT);
  const testsupport::ProgramRun run = corvala.wait();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, exitStatus(CTFTPResult::kLocalAbort)) << run.err;
  EXPECT_NE(run.err.find("Locally aborted"), std::string::npos) << run.err;
  EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
}

// The same boxes in the program itself, with the signal sent from outside once it has its
// handlers: it ends with the box's exit status, not by the signal.
TEST(Corvala, ASignalDuringABoxBeforeTheDialogEndsWithTheBoxsStatus) {
  for (const StartUpBox& c : kStartUpBoxes) {
    SCOPED_TRACE(c.name);
    testsupport::ProgramOptions options;
    options.limit = 30s;
    testsupport::ChildProgram corvala(CORVALA_PATH, c.args, options);
    EXPECT_TRUE(corvala.waitUntilCatching(c.signal, 20s));
    corvala.kill(c.signal);
    const testsupport::ProgramRun run = corvala.wait();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.code) << run.err;
  }
}

TEST(Corvala, ConflictingSwitchesExitTwoWithoutAWindow) {
  // The program inherits this test's offscreen platform and settings folder.
  testsupport::ProgramOptions options;
  options.limit = std::chrono::seconds(30);
  const testsupport::ProgramRun run =
      testsupport::runProgram(CORVALA_PATH, {"-s", "-g", "-p"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
}

}  // namespace
