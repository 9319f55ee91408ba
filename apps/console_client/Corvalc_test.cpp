// The corvalc program itself against the scripted peer: command lines, exit statuses, output.
#include "console_client/ConsoleClient.h"
#include "console_client/CorvalcProcess_test.h"
#include "console_client/ExpectedUsage_test.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <gtest/gtest.h>

#include <chrono>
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
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ScriptedPeer;
using testsupport::TempDir;
using testsupport::writeFileBytes;

TEST(Corvalc, UsageExitsZero) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-h"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    const CorvalcRun run = runCorvalc(args, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Corvalc, BadNumberExitsOneWithTheReportOnStandardError) {
  TempDir dir;
  const CorvalcRun run = runCorvalc({"--blksize=12x", "127.0.0.1:9", "a.bin"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Cannot deserialize number '12x' from text.", 0), 0u) << run.err;
}

TEST(Corvalc, SilentServerExits209AfterOneTimeOut) {
  TempDir dir;
  for (const bool closedOutput : {false, true}) {
    SCOPED_TRACE(closedOutput ? "nobody reads its output" : "output to a file");
    ScriptedPeer peer;
    peer.silence(3s).start();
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

}  // namespace
}  // namespace corvalctest
