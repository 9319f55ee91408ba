// corvalc replacing a file the user already has, against a tftpd-hpa of the test's own (so that
// it can be paused with SIGSTOP without disturbing other tests): a download that fails leaves
// the file as it was, bytes and time, with nothing beside it; one that succeeds replaces it in one
// step. Time-outs of 1 s; 8-byte blocks make a transfer slow enough to interrupt halfway.
#include "console_client/ConsoleClient.h"
#include "console_client/CorvalcProcess_test.h"
#include "testsupport/ChildProgram.h"
#include "testsupport/RealServer.h"
#include "testsupport/ServerLauncher.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corvalctest {
namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::ChildProgram;
using testsupport::modified;
using testsupport::namesIn;
using testsupport::patternBytes;
using testsupport::ProgramOptions;
using testsupport::readFileBytes;
using testsupport::RealServer;
using testsupport::ServerKind;
using testsupport::TempDir;
using testsupport::writeFileBytes;

constexpr time_t kOldTime = 1000000000;

// The largest "N bytes" that corvalc's log reports so far.
long long bytesReported(const std::string& out) {
  static const std::regex bytes(".* ([0-9]+) bytes$");
  long long most = -1;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, bytes)) most = std::max(most, std::stoll(m[1]));
  }
  return most;
}

class CorvalcReplaceRealServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = testsupport::serverCannotRunReason(ServerKind::kTftpdHpa);
    if (!reason.empty()) GTEST_SKIP() << reason;
    _server = std::make_unique<RealServer>(ServerKind::kTftpdHpa, std::chrono::seconds(300));
    writeFileBytes(_server->root() + "/remote.bin", _remote);
  }

  // The user's file, with a time of its own.
  void writeMine(const std::string& path) {
    writeFileBytes(path, _mine);
    testsupport::setModified(path, kOldTime);
  }

  std::vector<std::string> download(const std::string& remote) const {
    return {"--timeout=1", "--blksize=8", "--server=" + _server->serverText(), "--source=" + remote,
            "--dest=got.bin"};
  }

  // The server's processes stop or go on (tftpd-hpa serves each transfer from a child in its
  // process group).
  void pauseServer(bool pause) const { ::kill(-_server->pid(), pause ? SIGSTOP : SIGCONT); }

  const Bytes _mine = patternBytes(200000, 0x3c);
  const Bytes _remote = patternBytes(1000000, 0x81);
  std::unique_ptr<RealServer> _server;
};

// A file-size limit (ulimit -f) that the download meets halfway: the write fails with EFBIG, which
// TFTP has no code for (ERROR 0, exit 44).
constexpr uint64_t kFileSizeLimit = 100000;

TEST_F(CorvalcReplaceRealServer, FailedDownloadLeavesTheFileAsItWas) {
  enum class How { kPause, kSignal, kMissing, kLimit };
  struct Case {
    const char* name;
    How how;
    long long after;  // bytes reported before the server pauses or corvalc gets the signal
    int signal;
    int result;
  };
  const Case cases[] = {
      {"the server stops at the first block", How::kPause, 0, 0, CTFTPResult::kTimedOut},
      {"the server stops halfway", How::kPause, 100000, 0, CTFTPResult::kTimedOut},
      {"the server sends an ERROR", How::kMissing, 0, 0,
       CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound)},
      {"SIGINT halfway", How::kSignal, 100000, SIGINT, CTFTPResult::kLocalAbort},
      {"SIGQUIT (Ctrl-\\) halfway", How::kSignal, 100000, SIGQUIT, CTFTPResult::kLocalAbort},
      {"the file-size limit halfway", How::kLimit, 0, 0,
       CTFTPResult::tftpError(CTFTPErrorCode::kNotDefined)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    writeMine(local.file("got.bin"));
    ProgramOptions options;
    options.folder = local.path();
    if (c.how == How::kLimit) options.fileSizeLimit = kFileSizeLimit;
    ChildProgram corvalc(CORVALC_PATH,
                         download(c.how == How::kMissing ? "missing.bin" : "remote.bin"), options);
    if (c.how == How::kPause || c.how == How::kSignal) {
      ASSERT_TRUE(corvalc.waitForOutput(
          [&c](const std::string& out) { return bytesReported(out) >= c.after; }, 20s))
          << corvalc.outSoFar();
    }
    if (c.how == How::kPause) pauseServer(true);
    if (c.how == How::kSignal) corvalc.kill(c.signal);
    const CorvalcRun run = corvalc.wait();
    if (c.how == How::kPause) pauseServer(false);
    EXPECT_EQ(run.status, exitStatus(c.result)) << run.out << run.err << "signal " << run.signal;
    if (c.how == How::kLimit) {
      EXPECT_TRUE(hasLineEnding(run.out, "Cannot write to file './got.bin'. (File too large)"))
          << run.out;
    }
    EXPECT_EQ(namesIn(local.path()), std::vector<std::string>{"got.bin"});
    EXPECT_TRUE(readFileBytes(local.file("got.bin")) == _mine);
    EXPECT_EQ(modified(local.file("got.bin")), kOldTime);
  }
}

// Another process watching the name sees the old file until the new one is whole.
TEST_F(CorvalcReplaceRealServer, SuccessfulDownloadReplacesTheFileInOneStep) {
  TempDir local;
  writeMine(local.file("got.bin"));
  const Bytes fresh = patternBytes(300000, 0x17);
  writeFileBytes(_server->root() + "/fresh.bin", fresh);
  ProgramOptions watching;
  watching.folder = local.path();
  ChildProgram watcher("/bin/sh", {"-c", "while [ ! -e stop ]; do stat -c %s got.bin 2>&1; done"},
                       watching);
  ASSERT_TRUE(watcher.waitForOutput([](const std::string& out) { return !out.empty(); }, 10s));

  const CorvalcRun run = runCorvalc(download("fresh.bin"), local.path());
  writeFileBytes(local.file("stop"), {});
  const testsupport::ProgramRun seen = watcher.wait();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(readFileBytes(local.file("got.bin")) == fresh);

  std::istringstream lines(seen.out);
  std::string line;
  std::vector<std::string> sizes;
  while (std::getline(lines, line)) {
    if (sizes.empty() || sizes.back() != line) sizes.push_back(line);
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"200000", "300000"}))
      << "the name held only the old and then the whole new file";
}

constexpr uid_t kNobody = 65534;

// The corvalc that `user` runs: the build's own, or for another user than the test's a copy in
// `local` (made reachable by all), since the build folder may lie where that user cannot reach
// it (a clone under /root).
std::string corvalcFor(uid_t user, const TempDir& local) {
  if (user == ::geteuid()) return CORVALC_PATH;
  if (::chmod(local.path().c_str(), 0755) != 0) ADD_FAILURE() << "chmod " << local.path();
  const std::string program = local.file("corvalc");
  std::filesystem::copy_file(CORVALC_PATH, program);
  std::filesystem::permissions(
      program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  return program;
}

// A folder the user may not write: nothing can be made there, the download fails to open its
// file, and the folder stays empty.
TEST_F(CorvalcReplaceRealServer, ReadOnlyFolderGivesCannotOpenAndLeavesNothing) {
  TempDir local;
  ASSERT_EQ(::chmod(local.path().c_str(), 0755), 0);
  const std::string folder = local.makeFolder("read-only");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ProgramOptions options;
  options.folder = folder;
  if (::geteuid() == 0) {
    options.user = kNobody;  // root would write anyway
    options.group = kNobody;
  }
  const std::string program =
      corvalcFor(options.user == static_cast<uid_t>(-1) ? ::geteuid() : options.user, local);
  const testsupport::ProgramRun run =
      testsupport::runProgram(program, download("remote.bin"), options);
  EXPECT_EQ(run.status, exitStatus(CTFTPResult::kCannotOpenFile)) << run.out << run.err;
  EXPECT_TRUE(hasLineEnding(run.out, "Cannot open file './got.bin'. (Permission denied)"))
      << run.out;
  EXPECT_TRUE(namesIn(folder).empty());
}

// A replace keeps the old file's group where the user may give the new file that group (root may
// give any). Where it cannot (another user, not in that group), the new file has the group it
// got, here the set-group-ID folder's, and that group none of the old group's permissions: what
// the old file gave only its own group is given to no other.
TEST_F(CorvalcReplaceRealServer, AReplaceKeepsTheOldGroupOrGivesTheNewOneNoGroupRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files any group and playing another user need root";
  constexpr gid_t kFolderGroup = 4242;
  constexpr gid_t kFileGroup = 4343;
  const Bytes fresh = patternBytes(3000, 0x2b);
  writeFileBytes(_server->root() + "/group.bin", fresh);
  struct Case {
    const char* name;
    uid_t user;
    gid_t group;  // the new file's
    mode_t mode;  // its permissions
  };
  const Case cases[] = {
      {"root", 0, kFileGroup, 0640},
      {"another user, not in the old file's group", kNobody, kFolderGroup, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    const std::string program = corvalcFor(c.user, local);
    const std::string folder = local.makeFolder("setgid");
    ASSERT_EQ(::chown(folder.c_str(), 0, kFolderGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02777), 0);
    const std::string got = folder + "/got.bin";
    writeMine(got);
    ASSERT_EQ(::chown(got.c_str(), 0, kFileGroup), 0);
    ASSERT_EQ(::chmod(got.c_str(), 0640), 0);
    ProgramOptions options;
    options.folder = folder;
    if (c.user != 0) {
      options.user = c.user;
      options.group = c.user;
    }
    const testsupport::ProgramRun run = testsupport::runProgram(
        program, {"--server=" + _server->serverText(), "--source=group.bin", "--dest=got.bin"},
        options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(readFileBytes(got) == fresh);
    struct stat status {};
    ASSERT_EQ(::stat(got.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.user) << "the new file is the downloader's";
    EXPECT_EQ(status.st_gid, c.group);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
}

}  // namespace
}  // namespace corvalctest
