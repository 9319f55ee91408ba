// The corvalc program against Debian's tftpd-hpa and atftpd, started once for the whole run by
// the CTest fixture tftp_servers on a loopback port. Every test uses file names of its own, as
// tests run in parallel against the same servers.
#include "console_client/ConsoleClient.h"
#include "console_client/CorvalcProcess_test.h"
#include "testsupport/ServerLauncher.h"
#include "testsupport/SharedServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvalctest {
namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ServerKind;
using testsupport::SharedServer;
using testsupport::TempDir;
using testsupport::writeFileBytes;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class CorvalcRealServer : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    _server = SharedServer::get(GetParam());
    if (!_server.unavailable.empty()) GTEST_SKIP() << _server.unavailable;
  }

  std::string name(const std::string& base) const {
    return base + "-" + testsupport::serverKindTestName(GetParam());
  }
  std::string onServer(const std::string& file) const { return _server.root + "/" + file; }

  // A server may close an uploaded file just after its last ACK.
  Bytes serverFile(const std::string& file, size_t expectedSize) const {
    const std::string path = onServer(file);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until &&
           (!std::filesystem::exists(path) || std::filesystem::file_size(path) < expectedSize)) {
      std::this_thread::sleep_for(20ms);
    }
    return readFileBytes(path);
  }

  CorvalcRun corvalc(std::vector<std::string> args) {
    args.push_back(_server.serverText());
    return runCorvalc(args, _local.path());
  }

  SharedServer _server;
  TempDir _local;
};

TEST_P(CorvalcRealServer, TransfersKeepEveryByte) {
  const bool atftpd = GetParam() == ServerKind::kAtftpd;
  const int optionsRefused = exitStatus(CTFTPResult::tftpError(CTFTPErrorCode::kOptionNegotiation));
  struct Case {
    const char* name;
    const char* key;  // in file names
    std::vector<std::string> options;
    size_t size;
    int status;                // expected exit status of both directions
    const char* serverSaying;  // when the server refuses: its message
  };
  const Case cases[] = {
      {"options, default block size", "default", {}, 100000, 0, nullptr},
      {"basic", "basic", {"--basic"}, 70000, 0, nullptr},
      {"block size 1428", "1428", {"--blksize=1428"}, 100000, 0, nullptr},
      {"block size 65464", "65464", {"--blksize=65464"}, 200000, 0, nullptr},
      {"block size 1024 on whole blocks", "1024", {"--blksize=1024"}, 4096, 0, nullptr},
      {"empty file", "empty", {}, 0, 0, nullptr},
      // atftpd cannot fit its OACK (with tsize and timeout) into 8-byte blocks and refuses.
      {"block size 8",
       "8",
       {"--blksize=8"},
       2000,
       atftpd ? optionsRefused : 0,
       atftpd ? "Failure to negotiate RFC2347 options" : nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = patternBytes(c.size, static_cast<uint8_t>(c.size));
    const std::string down = name(std::string("down-") + c.key);
    const std::string up = name(std::string("up-") + c.key);
    writeFileBytes(onServer(down), content);
    writeFileBytes(_local.file("source.bin"), content);
    std::filesystem::remove(_local.file("got.bin"));

    std::vector<std::string> get = c.options;
    get.insert(get.end(), {"--source=" + down, "--dest=got.bin", "--server"});
    const CorvalcRun downloaded = corvalc(get);
    EXPECT_EQ(downloaded.status, c.status) << downloaded.out << downloaded.err;

    std::vector<std::string> put = c.options;
    put.insert(put.end(), {"--put", "--source=source.bin", "--dest=" + up, "--server"});
    const CorvalcRun uploaded = corvalc(put);
    EXPECT_EQ(uploaded.status, c.status) << uploaded.out << uploaded.err;

    if (c.status == 0) {
      EXPECT_EQ(readFileBytes(_local.file("got.bin")), content);
      EXPECT_EQ(serverFile(up, content.size()), content);
      continue;
    }
    const std::string saying = std::string("Server aborted with message: ") + c.serverSaying;
    EXPECT_TRUE(hasLineEnding(downloaded.out, saying)) << downloaded.out;
    EXPECT_TRUE(hasLineEnding(uploaded.out, saying)) << uploaded.out;
    EXPECT_FALSE(std::filesystem::exists(_local.file("got.bin")));
  }
}

TEST_P(CorvalcRealServer, RefusalsEndWithTheServersCode) {
  const int optionsRefused = exitStatus(CTFTPResult::tftpError(CTFTPErrorCode::kOptionNegotiation));
  writeFileBytes(onServer(name("refused.bin")), patternBytes(1000));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"missing remote file",
       {"--source=" + name("missing.bin"), "--dest=m.bin"},
       exitStatus(CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound))},
      // RFC 2348: no server grants a block size below 8.
      {"block size refused",
       {"--blksize=7", "--source=" + name("refused.bin"), "--dest=m.bin"},
       optionsRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("--server");
    const CorvalcRun run = corvalc(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_FALSE(hasLineEnding(run.out, "Transfer start...")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(_local.file("m.bin")));
  }
}

// Servers convert text to netascii on the wire and back; corvalc stores and sends the wire's
// bytes, so a text with CR LF line ends comes back unchanged.
TEST_P(CorvalcRealServer, TextRoundTrip) {
  const Bytes original = text("line one\r\nline two\r\n\r\nlast line without end");
  writeFileBytes(_local.file("text.txt"), original);
  const std::string remote = name("text.txt");

  const CorvalcRun put =
      corvalc({"-a", "--put", "--source=text.txt", "--dest=" + remote, "--server"});
  ASSERT_EQ(put.status, 0) << put.out;
  const Bytes stored = text("line one\nline two\n\nlast line without end");
  EXPECT_EQ(serverFile(remote, stored.size()), stored);

  const CorvalcRun get = corvalc({"-a", "--source=" + remote, "--dest=back.txt", "--server"});
  ASSERT_EQ(get.status, 0) << get.out;
  EXPECT_EQ(readFileBytes(_local.file("back.txt")), original);
}

// 65540 blocks of 512 bytes: block numbers run past 65535 and start again at 0. One transfer per
// server to keep the run short: a download from tftpd-hpa, an upload to atftpd.
TEST_P(CorvalcRealServer, BlockNumbersWrap) {
  const Bytes content = patternBytes(65540u * 512u + 100u, 3);
  const std::string remote = name("wrap.bin");
  if (GetParam() == ServerKind::kTftpdHpa) {
    writeFileBytes(onServer(remote), content);
    const CorvalcRun run = corvalc({"--source=" + remote, "--dest=wrap.bin", "--server"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(readFileBytes(_local.file("wrap.bin")) == content);
    return;
  }
  writeFileBytes(_local.file("wrap.bin"), content);
  const CorvalcRun run = corvalc({"--put", "--source=wrap.bin", "--dest=" + remote, "--server"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(serverFile(remote, content.size()) == content);
}

// A download that ends here at its first block (its folder is missing: 202) tells the server in an
// ERROR, and the server lets the file go at once: an upload of the same name right after it goes
// through. Without the ERROR, tftpd-hpa went on sending block 1 and left that upload unanswered
// (209).
TEST_P(CorvalcRealServer, LocalFailureLetsTheServerGoAtOnce) {
  const std::string remote = name("let-go.bin");
  writeFileBytes(onServer(remote), patternBytes(3000));
  const CorvalcRun failed = corvalc({"--source=" + remote, "--dest=nodir/a.bin", "--server"});
  EXPECT_EQ(failed.status, CTFTPResult::kCannotOpenFile) << failed.out << failed.err;

  const Bytes content = patternBytes(700, 9);
  writeFileBytes(_local.file("new.bin"), content);
  const CorvalcRun uploaded =
      corvalc({"--put", "--source=new.bin", "--dest=" + remote, "--server"});
  EXPECT_EQ(uploaded.status, 0) << uploaded.out << uploaded.err;
  EXPECT_EQ(serverFile(remote, content.size()), content);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CorvalcRealServer,
                         ::testing::Values(ServerKind::kTftpdHpa, ServerKind::kAtftpd),
                         [](const auto& kind) {
                           return testsupport::serverKindTestName(kind.param);
                         });

}  // namespace
}  // namespace corvalctest
