// The corvalc program itself against the scripted peer: command lines, exit statuses, output.
#include "console_client/ConsoleClient.h"
#include "console_client/CorvalcProcess_test.h"
#include "console_client/ExpectedUsage_test.h"
#include "testsupport/ChildProgram.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/SilentNameServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvalctest {
namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::kRrq;
using testsupport::kWrq;
using testsupport::makeError;
using testsupport::makeRequest;
using testsupport::modified;
using testsupport::namesIn;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ScriptedPeer;
using testsupport::TempDir;
using testsupport::TftpPacket;
using testsupport::writeFileBytes;

TEST(Corvalc, UsageOnStandardOutputWhenAskedOnStandardErrorWhenIncomplete) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"no arguments", {}, 0},
      {"-h", {"-h"}, 0},
      {"a host alone", {"127.0.0.1:9"}, 1},
      {"an upload of nothing", {"--put", "127.0.0.1:9"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorvalcRun run = runCorvalc(c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.status == 0 ? run.out : run.err, kUsage);
    EXPECT_EQ(run.status == 0 ? run.err : run.out, "");
  }
}

TEST(Corvalc, BadNumberExitsOneWithTheReportOnStandardError) {
  TempDir dir;
  const CorvalcRun run = runCorvalc({"--blksize=12x", "127.0.0.1:9", "a.bin"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Cannot deserialize number '12x' from text.", 0), 0u) << run.err;
}

TEST(Corvalc, SilentServerExits209AfterOneRequestAndItsWait) {
  TempDir dir;
  for (const bool closedOutput : {false, true}) {
    SCOPED_TRACE(closedOutput ? "nobody reads its output" : "output to a file");
    ScriptedPeer peer;
    peer.silence(10s).start();
    const CorvalcRun run =
        runCorvalc({"--timeout=1", peer.serverText(), "a.bin"}, dir.path(), closedOutput);
    EXPECT_EQ(run.signal, 0) << "SIGPIPE must not end it";
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kTimedOut));
    if (!closedOutput) {
      EXPECT_TRUE(hasLineEnding(run.out, "No response from server '" + peer.serverText() + "'."))
          << run.out;
      EXPECT_TRUE(hasLineEnding(run.out, "Error: No response from server.")) << run.out;
    }
    EXPECT_EQ(peer.received().size(), 1u);
  }
}

TEST(Corvalc, ServerErrorExitsWithItsCodeInEightBits) {
  TempDir dir;
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(makeError(1, "File not found")).end().start();
  const CorvalcRun run = runCorvalc({peer.serverText(), "nothing.bin"}, dir.path());
  EXPECT_EQ(run.status, exitStatus(CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound)));
  EXPECT_TRUE(hasLineEnding(run.out, "Server aborted with message: File not found")) << run.out;
}

// The server chooses its ERROR text: on corvalc's standard output it is one line with every
// control character escaped, so it can neither drive the terminal nor forge a line of corvalc's.
TEST(Corvalc, ServerErrorTextIsOneLineWithoutControlCharacters) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"retitle and clear the terminal", "\x1b]0;owned\x07\x1b[2J\x1b[H",
       "\\x1b]0;owned\\x07\\x1b[2J\\x1b[H"},
      {"a forged line", "File not found\r\nERROR: transfer complete, 0 errors",
       "File not found\\x0d\\x0aERROR: transfer complete, 0 errors"},
      {"DEL and a C1 control in UTF-8",
       "x\x7Fy\xC2\x9B"
       "2J",
       "x\\x7fy\\xc2\\x9b2J"},
      {"a UTF-8 letter and %1", "Fichier \xC3\xA9 %1 absent", "Fichier \xC3\xA9 %1 absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(makeError(1, c.text)).end().start();
    const CorvalcRun run = runCorvalc({peer.serverText(), "nothing.bin"}, dir.path());
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound)));
    EXPECT_TRUE(hasLineEnding(run.out, "Server aborted with message: " + c.shown)) << run.out;
    for (const char byte : run.out) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "byte " << int{b} << " in " << run.out;
    }
    size_t messages = 0;
    for (size_t at = 0; (at = run.out.find("Server aborted", at)) != std::string::npos; ++at) {
      ++messages;
    }
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(run.out.find("\nERROR: transfer complete"), std::string::npos) << run.out;
  }
}

// An element that begins with "-" and names no parameter is refused before anything is sent,
// wherever it stands, so a mistyped option never becomes a host or a file name. A lone "-", and a
// name beginning with "-" given after "=" or behind "./", are names like any other.
//
// Each command line runs in a folder of its own against a peer that would serve its download or
// take its upload; an upload's folder holds "lines.txt" and "-x". "HOST" stands for the peer.
struct CommandLineRun {
  CommandLineRun(std::vector<std::string> args, bool upload) {
    if (upload) {
      writeFileBytes(dir.file("lines.txt"), content);
      writeFileBytes(dir.file("-x"), content);
      peer.acceptUpload(512);
    } else {
      peer.serveDownload(content, 512);
    }
    peer.end().start();
    for (std::string& arg : args) {
      const size_t at = arg.find("HOST");
      if (at != std::string::npos) arg.replace(at, 4, peer.serverText());
    }
    run = runCorvalc(args, dir.path());
  }

  const Bytes content = patternBytes(700);
  TempDir dir;
  ScriptedPeer peer;
  CorvalcRun run;
};

const std::vector<std::string> kUploadFolder{"-x", "lines.txt"};

TEST(Corvalc, UnknownOptionsAreRefusedWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    bool upload;
    const char* unknown;  // the element the report names
  };
  const Case cases[] = {
      {{"HOST", "sample.bin", "--verbose"}, false, "--verbose"},
      {{"--bogus", "HOST", "sample.bin"}, false, "--bogus"},
      {{"HOST", "--bogus", "sample.bin"}, false, "--bogus"},
      {{"HOST", "sample.bin", "-v"}, false, "-v"},
      {{"-v", "HOST", "sample.bin"}, false, "-v"},
      {{"HOST", "-x", "sample.bin"}, false, "-x"},
      {{"HOST", "sample.bin", "--verbose=2"}, false, "--verbose"},
      {{"HOST", "sample.bin", "--"}, false, "--"},
      {{"--put", "HOST", "lines.txt", "--force"}, true, "--force"},
      // Letters run together after one dash: taking the first alone made "-ap" (text, upload)
      // a download that replaced the local file.
      {{"-ap", "HOST", "lines.txt"}, true, "-ap"},
      {{"-pa", "HOST", "lines.txt"}, true, "-pa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLineRun line(c.args, c.upload);
    EXPECT_EQ(line.run.status, 1) << line.run.out << line.run.err;
    EXPECT_EQ(line.run.err, std::string("Error parsing command line arguments. (Unrecognized "
                                        "parameter '") +
                                c.unknown + "'.)\n");
    EXPECT_EQ(line.run.out, "");
    EXPECT_TRUE(line.peer.received().empty()) << "nothing was sent";
    EXPECT_EQ(namesIn(line.dir.path()), c.upload ? kUploadFolder : std::vector<std::string>{});
    if (c.upload) {
      EXPECT_EQ(readFileBytes(line.dir.file("lines.txt")), line.content);
    }
  }
}

TEST(Corvalc, NamesBeginningWithADashAfterEqualsOrAlone) {
  struct Case {
    std::vector<std::string> args;
    bool upload;
    std::string request;             // the remote name asked for
    std::vector<std::string> files;  // the folder afterwards
  };
  const Case cases[] = {
      {{"--server=HOST", "--source=-x"}, false, "-x", {"-x"}},
      {{"HOST", "sample.bin", "--dest=-y"}, false, "sample.bin", {"-y"}},
      {{"HOST", "-"}, false, "-", {"-"}},
      {{"--put", "HOST", "--source=-x"}, true, "-x", kUploadFolder},
      {{"--put", "HOST", "./-x"}, true, "-x", kUploadFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLineRun line(c.args, c.upload);
    EXPECT_EQ(line.run.status, 0) << line.run.out << line.run.err;
    EXPECT_EQ(line.peer.waitForEnd(2s), "");
    const std::vector<testsupport::ReceivedPacket> received = line.peer.received();
    EXPECT_EQ(received.empty() ? "nothing" : received[0].packet.fileName, c.request);
    EXPECT_EQ(namesIn(line.dir.path()), c.files);
    EXPECT_EQ(c.upload ? line.peer.uploaded() : readFileBytes(line.dir.file(c.files[0])),
              line.content);
  }
}

// The command lines of the usage examples, with the scripted peer as "myhost".
TEST(Corvalc, ExampleCommandLines) {
  const Bytes content = patternBytes(1300);
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const std::string& host)> args;
    bool download;
    Bytes request;
    std::string localFile;  // below the working folder
  };
  const Case cases[] = {
      {"example 1",
       [](const std::string& host) {
         return std::vector<std::string>{host, "serverfile.bin"};
       },
       true,
       makeRequest(kRrq, "serverfile.bin", "octet",
                   {{"blksize", "512"}, {"timeout", "3"}, {"tsize", "0"}}),
       "serverfile.bin"},
      {"the first example 2",
       [](const std::string& host) {
         return std::vector<std::string>{"--put", "--basic", "--server=" + host,
                                         "--source=myfile.bin", "--dest=serverfile.bin"};
       },
       false, makeRequest(kWrq, "serverfile.bin", "octet"), "myfile.bin"},
      {"the second example 2",
       [](const std::string& host) {
         return std::vector<std::string>{"--get", "--server=" + host, "serverfile.bin"};
       },
       true,
       makeRequest(kRrq, "serverfile.bin", "octet",
                   {{"blksize", "512"}, {"timeout", "3"}, {"tsize", "0"}}),
       "serverfile.bin"},
      {"an upload from a folder keeps the file name",
       [](const std::string& host) {
         return std::vector<std::string>{"--put", host, "dir/a.bin"};
       },
       false,
       makeRequest(kWrq, "a.bin", "octet",
                   {{"blksize", "512"}, {"timeout", "3"}, {"tsize", "1300"}}),
       "dir/a.bin"},
      {"the last block size given counts, in either form",
       [](const std::string& host) {
         return std::vector<std::string>{"--blksize=100", "--blksize", "1024", host, "remote.bin"};
       },
       true,
       makeRequest(kRrq, "remote.bin", "octet",
                   {{"blksize", "1024"}, {"timeout", "3"}, {"tsize", "0"}}),
       "remote.bin"},
      {"text mode and a destination",
       [](const std::string& host) {
         return std::vector<std::string>{"-a", "--blksize=1024", host, "remote.txt", "local.txt"};
       },
       true, makeRequest(kRrq, "remote.txt", "netascii", {{"blksize", "1024"}, {"timeout", "3"}}),
       "local.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScriptedPeer peer;
    if (c.download) {
      peer.serveDownload(content, 512);
    } else {
      std::filesystem::create_directory(dir.file("dir"));
      writeFileBytes(dir.file(c.localFile), content);
      peer.acceptUpload(512);
    }
    peer.end().start();
    const CorvalcRun run = runCorvalc(c.args(peer.serverText()), dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(peer.waitForEnd(2s), "");
    ASSERT_FALSE(peer.received().empty());
    EXPECT_EQ(peer.received()[0].packet.raw, c.request) << peer.received()[0].packet.describe();
    if (c.download) {
      EXPECT_EQ(readFileBytes(dir.file(c.localFile)), content);
    } else {
      EXPECT_EQ(peer.uploaded(), content);
    }
    EXPECT_TRUE(hasLineEnding(run.out, "Transfer complete.")) << run.out;
  }
}

// A server text's port is a decimal number from 1 to 65535, or none (69). Anything else ends the
// run with 204 before a datagram leaves, with a message that names the port as written.
TEST(Corvalc, ServerPortIsCheckedBeforeAnythingIsSent) {
  TempDir dir;
  ScriptedPeer peer;
  peer.start();  // no step: it only records
  const std::string port = std::to_string(peer.port());
  // Texts an atoi-style reading would have taken for the peer's own port.
  const std::string wrapping = std::to_string(peer.port() + 65536);
  const std::string trailing = port + "x";
  for (const std::string& portText :
       {std::string("0"), std::string("65536"), std::string("99999"), wrapping, trailing,
        std::string("abc"), std::string("-1"), std::string("")}) {
    SCOPED_TRACE(portText);
    const std::string server = "127.0.0.1:" + portText;
    const CorvalcRun run = runCorvalc({"--timeout=1", server, "a.bin"}, dir.path());
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kBadServer));
    EXPECT_TRUE(hasLineEnding(run.out, "Error: Cannot use port '" + portText + "' of server '" +
                                           server + "': a port is a number from 1 to 65535."))
        << run.out;
  }
  EXPECT_TRUE(peer.received().empty()) << "nothing was sent";

  ScriptedPeer::Options v6;
  v6.family = testsupport::Family::kIPv6;
  ScriptedPeer served(v6);
  served.serveDownload(patternBytes(100), 512).end().start();
  const CorvalcRun run = runCorvalc({served.serverText(), "v6.bin"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(served.waitForEnd(2s), "");

  // Ports within the rule, and none (69), are taken: the request goes out and finds no server.
  struct Accepted {
    std::string server;
    std::string peer;  // where the request went
  };
  for (const Accepted& c :
       {Accepted{"127.0.0.1:69", "127.0.0.1:69"}, Accepted{"127.0.0.1:65535", "127.0.0.1:65535"},
        Accepted{"127.0.0.1", "127.0.0.1:69"}}) {
    SCOPED_TRACE(c.server);
    const CorvalcRun silent = runCorvalc({"--timeout=1", c.server, "a.bin"}, dir.path());
    EXPECT_EQ(silent.status, exitStatus(CTFTPResult::kTimedOut)) << silent.out;
    EXPECT_TRUE(hasLineEnding(silent.out, "No response from server '" + c.peer + "'."))
        << silent.out;
  }
}

// A typo in the server's host ends the run with 204 before a datagram leaves, with a message that
// names the text; so does a name that does not resolve, with the resolver's reason in words.
TEST(Corvalc, ServerHostIsCheckedBeforeAnythingIsSent) {
  TempDir dir;
  ScriptedPeer peer;
  peer.start();  // no step: it only records
  ScriptedPeer::Options v6;
  v6.family = testsupport::Family::kIPv6;
  ScriptedPeer peer6(v6);
  peer6.start();
  const std::string port = std::to_string(peer.port());
  const std::string port6 = std::to_string(peer6.port());
  struct Case {
    std::string server;
    std::string message;
  };
  const Case cases[] = {
      {"127.0.0.1O:" + port, "Error: Cannot use address '127.0.0.1O' of server '127.0.0.1O:" +
                                 port + "': an IPv4 address is four decimal numbers joined by dots."},
      {"[127.0.0.1:" + port,
       "Error: Cannot use server '[127.0.0.1:" + port + "': its brackets do not pair up."},
      {"[::1%lo]:" + port6, "Error: Cannot use address '::1%lo' of server '[::1%lo]:" + port6 +
                                "': an address with a zone (\"%lo\") is not supported."},
      {"no such host.invalid:" + port,
       "Error: Cannot resolve server name 'no such host.invalid'. (Name or service not known)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const CorvalcRun run = runCorvalc({"--timeout=1", c.server, "a.bin"}, dir.path());
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kBadServer)) << run.out;
    EXPECT_TRUE(hasLineEnding(run.out, c.message)) << run.out;
  }
  EXPECT_TRUE(peer.received().empty()) << "nothing was sent";
  EXPECT_TRUE(peer6.received().empty()) << "nothing was sent";
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A signal while the server's name is looked up (a name server that never answers) ends the run
// at once with the local abort's status, where the look-up alone would take a minute: nothing
// has been sent or written.
TEST(Corvalc, SignalDuringTheLookUpOfTheServerEndsAtOnce) {
  testsupport::SilentNameServer nameServer;
  if (!nameServer.refused().empty()) GTEST_SKIP() << nameServer.refused();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    testsupport::ProgramOptions options;
    options.folder = dir.path();
    options.resolvConf = nameServer.resolvConf();
    // The resolver alone waits 30 s a try: a run that outlives this did not end at the signal.
    options.limit = 15s;
    // A name of its own, as the resolver of the run before may still be asking for its name.
    const std::string name = "tftp-" + std::to_string(signal) + ".example.test";
    testsupport::ChildProgram corvalc(CORVALC_PATH, {name + ":69", "a.bin"}, options);
    ASSERT_TRUE(nameServer.waitForQuery(name, 10s)) << "the look-up has begun";
    corvalc.kill(signal);
    const CorvalcRun run = corvalc.wait();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kLocalAbort)) << run.out << run.err;
    EXPECT_TRUE(hasLineEnding(run.out, "Locally aborted")) << run.out;
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
}

// A file of the user's with a time of its own, to see that it stays as it was.
void writeOldFile(const std::string& path, const Bytes& bytes) {
  writeFileBytes(path, bytes);
  testsupport::setModified(path, 1000000000);
}

bool isLocalAbort(const TftpPacket& p) {
  return p.opcode == testsupport::kError && p.errorCode == 0 && p.errorMessage == "Locally aborted";
}

// A signal halfway through a transfer of 8-byte blocks: ERROR 0 to the server, no temporary file,
// the user's files as they were, and the local-abort status 44.
TEST(Corvalc, SignalAbortsTheTransferCleanly) {
  const Bytes mine = patternBytes(200, 0x5a);
  struct Case {
    const char* name;
    int signal;
    bool download;
  };
  const Case cases[] = {
      {"SIGINT during a download", SIGINT, true},   {"SIGTERM during a download", SIGTERM, true},
      {"SIGHUP during a download", SIGHUP, true},   {"SIGINT during an upload", SIGINT, false},
      {"SIGTERM during an upload", SIGTERM, false}, {"SIGQUIT during a download", SIGQUIT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeOldFile(dir.file("mine.bin"), mine);
    ScriptedPeer peer;
    const Bytes oack = testsupport::makeOack({{"blksize", "8"}});
    if (c.download) {
      peer.expectOpcode(kRrq).reply(oack).expectAck(0);
      peer.reply(testsupport::makeData(1, patternBytes(8))).expectAck(1);
      peer.reply(testsupport::makeData(2, patternBytes(8))).expectAck(2);
    } else {
      peer.expectOpcode(kWrq).reply(oack).expectData(1);
      peer.reply(testsupport::makeAck(1)).expectData(2);
    }
    peer.expect("ERROR 0", isLocalAbort).end().start();
    std::vector<std::string> args{"--timeout=30", "--blksize=8", "--server=" + peer.serverText()};
    if (c.download) {
      args.insert(args.end(), {"--source=r", "--dest=mine.bin"});
    } else {
      args.insert(args.end(), {"--put", "--source=mine.bin", "--dest=r"});
    }
    testsupport::ProgramOptions options;
    options.folder = dir.path();
    testsupport::ChildProgram corvalc(CORVALC_PATH, args, options);
    ASSERT_TRUE(peer.waitForReceived(c.download ? 4 : 3, 10s)) << "halfway";
    corvalc.kill(c.signal);
    const CorvalcRun run = corvalc.wait();
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kLocalAbort)) << run.out << run.err;
    EXPECT_TRUE(hasLineEnding(run.out, "Locally aborted")) << run.out;
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mine.bin"});
    EXPECT_EQ(readFileBytes(dir.file("mine.bin")), mine);
    EXPECT_EQ(modified(dir.file("mine.bin")), 1000000000);
  }
}

// A local write that the system refuses tells the server, and the script, what kind of failure
// it was, by the error number's meaning on Linux: a failing disk or a medium pulled out has no
// TFTP code (ERROR 0, exit 44), a full quota is a full disk (ERROR 3, exit 47), a read-only file
// system refuses access (ERROR 2, exit 46). The user's file keeps its bytes and nothing is left
// beside it. The writes fail through a preloaded write() (FailingWrites_preload.cpp).
TEST(Corvalc, FailedLocalWriteSendsTheCodeOfItsErrorNumber) {
  struct Case {
    const char* name;
    int number;
    uint16_t code;
    const char* reason;
  };
  const Case cases[] = {
      {"failing disk", EIO, 0, "Input/output error"},
      {"medium pulled out", ENOMEDIUM, 0, "No medium found"},
      {"quota exceeded", EDQUOT, 3, "Disk quota exceeded"},
      {"read-only file system", EROFS, 2, "Read-only file system"},
  };
  const Bytes mine = patternBytes(200, 0x5a);
  // The preloaded library comes before the sanitizers' run-time, which they accept only when told.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  const std::string sanitizers = std::string("ASAN_OPTIONS=") +
                                 (asanOptions != nullptr ? asanOptions : "") +
                                 ":verify_asan_link_order=0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeOldFile(dir.file("mine.bin"), mine);
    const std::string message = std::string("Cannot write to file './mine.bin'. (") + c.reason + ")";
    // Block 1 is kept until the short block 2 ends the file: both are written then, and fail.
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(testsupport::makeData(1, patternBytes(512, 1))).expectAck(1);
    peer.reply(testsupport::makeData(2, patternBytes(300, 2)))
        .expect("ERROR " + std::to_string(c.code),
                [&](const TftpPacket& p) {
                  return p.opcode == testsupport::kError && p.errorCode == c.code &&
                         p.errorMessage == message;
                })
        .end()
        .start();
    testsupport::ProgramOptions options;
    options.folder = dir.path();
    options.environment = {"LD_PRELOAD=" FAILING_WRITES_PATH, "QELM_FAIL_WRITES_IN=" + dir.path(),
                           "QELM_FAIL_WRITES_ERRNO=" + std::to_string(c.number), sanitizers};
    const CorvalcRun run =
        testsupport::runProgram(CORVALC_PATH, {peer.serverText(), "r", "mine.bin"}, options);
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::tftpError(c.code))) << run.out << run.err;
    EXPECT_TRUE(hasLineEnding(run.out, message)) << run.out;
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mine.bin"});
    EXPECT_EQ(readFileBytes(dir.file("mine.bin")), mine);
    EXPECT_EQ(modified(dir.file("mine.bin")), 1000000000);
  }
}

// A second signal does not wait for the first one's abort. The two arrive together (the process
// stopped meanwhile), so the abort has not run when the second is handled: the process dies of
// the second, the temporary file removed by its handler and nothing sent to the server.
TEST(Corvalc, SecondSignalEndsAtOnceWithoutTemporaryFile) {
  TempDir dir;
  const Bytes mine = patternBytes(200, 0x5a);
  writeOldFile(dir.file("mine.bin"), mine);
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(testsupport::makeOack({{"blksize", "8"}})).expectAck(0);
  peer.reply(testsupport::makeData(1, patternBytes(8))).expectAck(1).end().start();
  testsupport::ProgramOptions options;
  options.folder = dir.path();
  testsupport::ChildProgram corvalc(
      CORVALC_PATH, {"--timeout=30", "--blksize=8", peer.serverText(), "r", "mine.bin"}, options);
  ASSERT_TRUE(peer.waitForReceived(3, 10s));
  ASSERT_EQ(namesIn(dir.path()).size(), 2u) << "the temporary file beside mine.bin";
  ASSERT_TRUE(corvalc.sendTogether({SIGINT, SIGTERM}, 10s));
  const CorvalcRun run = corvalc.wait();
  EXPECT_EQ(run.signal, SIGTERM) << "status " << run.status << run.out;
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mine.bin"});
  EXPECT_EQ(readFileBytes(dir.file("mine.bin")), mine);
  for (const testsupport::ReceivedPacket& r : peer.received()) {
    EXPECT_NE(r.packet.opcode, testsupport::kError) << "the abort never ran";
  }
}

}  // namespace
}  // namespace corvalctest
