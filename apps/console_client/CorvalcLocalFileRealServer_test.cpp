// corvalc's local file where another user or process has a say, against the shared tftpd-hpa: a
// symbolic link planted in a shared folder, and FIFOs as source and destination. corvalc writes
// nowhere the kernel would not let its user reach, and waits for no FIFO's other end.
#include "console_client/CorvalcProcess_test.h"
#include "testsupport/ChildProgram.h"
#include "testsupport/SharedServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPResult.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace corvalctest {
namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::namesIn;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ServerKind;
using testsupport::SharedServer;
using testsupport::TempDir;
using testsupport::writeFileBytes;

// Long enough for any of these transfers; a run that waits on a FIFO is killed then.
constexpr std::chrono::seconds kLimit = 30s;

class CorvalcLocalFileRealServer : public ::testing::Test {
 protected:
  void SetUp() override {
    _server = SharedServer::get(ServerKind::kTftpdHpa);
    if (!_server.unavailable.empty()) GTEST_SKIP() << _server.unavailable;
    // A name of each test's own: the tests run side by side against one server, and rewriting
    // a file that another test is downloading would hand that test a cut copy.
    _remoteName = std::string("local-file-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    writeFileBytes(_server.root + "/" + _remoteName, _remote);
  }

  std::vector<std::string> args(std::vector<std::string> more) const {
    more.push_back("--server=" + _server.serverText());
    return more;
  }

  std::string _remoteName;  // on the server, holding _remote
  const Bytes _remote = patternBytes(300000, 0x5a);
  SharedServer _server;
  TempDir _local;
};

// In a folder like /tmp, another user's link to the user's file leads nowhere, for a download and
// an upload alike: 202 before anything is written or sent, the file untouched, no hidden file
// left (whatever fs.protected_symlinks says). The user's own link there keeps working: a download
// replaces the file it leads to and the link stays, an upload sends that file.
TEST_F(CorvalcLocalFileRealServer, ALinkInASharedFolderIsFollowedOnlyWhereTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const std::string shared = _local.makeFolder("shared", 01777);
  const std::string victim = _local.write("victim", "the user's own bytes");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string link = shared + "/out.bin";
  const std::string sent = _server.root + "/" + _remoteName + ".sent";

  struct Case {
    const char* name;
    uid_t owner;
    int status;
  };
  const Case cases[] = {
      {"nobody's link", 65534, exitStatus(CTFTPResult::kCannotOpenFile)},
      {"the user's own link", ::geteuid(), 0},
  };
  for (const Case& c : cases) {
    for (const bool upload : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (upload ? ", upload" : ", download"));
      ASSERT_EQ(::symlink("../victim", link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
      ::unlink(sent.c_str());
      const Bytes before = readFileBytes(victim);
      const CorvalcRun run = runCorvalc(
          args(upload
                   ? std::vector<std::string>{"--put", "--source=shared/out.bin",
                                              "--dest=" + _remoteName + ".sent"}
                   : std::vector<std::string>{"--source=" + _remoteName, "--dest=shared/out.bin"}),
          _local.path(), false, kLimit);
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      struct stat status {};
      EXPECT_EQ(::lstat(link.c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode));
      EXPECT_EQ(namesIn(shared), std::vector<std::string>{"out.bin"});
      EXPECT_EQ(namesIn(_local.path()), (std::vector<std::string>{"shared", "victim"}));
      if (c.status != 0) {
        EXPECT_TRUE(
            hasLineEnding(run.out, "Cannot open file 'shared/out.bin'. (Permission denied)"))
            << run.out;
        EXPECT_TRUE(readFileBytes(victim) == before) << "the file the link leads to was written";
        EXPECT_NE(::access(sent.c_str(), F_OK), 0) << "the file the link leads to was sent";
      } else if (upload) {
        EXPECT_TRUE(readFileBytes(sent) == before);
      } else {
        EXPECT_TRUE(readFileBytes(victim) == _remote);
      }
      ASSERT_EQ(::unlink(link.c_str()), 0);
    }
  }
}

// In a folder like /tmp, a file or a FIFO that another user planted where the download goes is
// neither replaced nor written into (whatever fs.protected_regular and fs.protected_fifos say):
// 202, and that user gets nothing of the download.
TEST_F(CorvalcLocalFileRealServer, AnotherUsersFileOrFifoInASharedFolderIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string shared = _local.makeFolder("shared", 01777);
  const std::string file = shared + "/fw.bin";
  writeFileBytes(file, {});
  const std::string fifo = shared + "/report.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& planted : {file, fifo}) {
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Room for the whole download, so that a corvalc that writes into the FIFO ends at once.
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 1 << 20);

  for (const char* name : {"fw.bin", "report.txt"}) {
    SCOPED_TRACE(name);
    const CorvalcRun run =
        runCorvalc(args({"--source=" + _remoteName, "--dest=shared/" + std::string(name)}),
                   _local.path(), false, kLimit);
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kCannotOpenFile)) << run.out << run.err;
    EXPECT_TRUE(hasLineEnding(
        run.out, "Cannot open file 'shared/" + std::string(name) + "'. (Permission denied)"))
        << run.out;
  }
  unsigned char buffer[4096];
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the FIFO got the download";
  ::close(reader);
  EXPECT_TRUE(readFileBytes(file).empty());
  for (const std::string& planted : {file, fifo}) {
    struct stat status {};
    ASSERT_EQ(::stat(planted.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u) << planted;
    EXPECT_EQ(status.st_mode & 07777, 0666u) << planted;
  }
  EXPECT_EQ(namesIn(shared), (std::vector<std::string>{"fw.bin", "report.txt"}));
}

// Everything a writer puts into the FIFO until it closes it, read through `reader` (opened
// without waiting before the writer came); stops at `limit`.
Bytes drain(int reader, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Bytes got;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{reader, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    unsigned char buffer[65536];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n == 0) break;  // the writer is done
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// A FIFO as the source is refused at once, as the README says of anything but a regular file; as
// the destination, one that no process reads fails at once, and one that a process reads gets the
// file.
TEST_F(CorvalcLocalFileRealServer, AFifoIsNeverWaitedFor) {
  const std::string fifo = _local.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"an upload's source",
       {"--put", "--source=pipe", "--dest=local-file-up.bin"},
       "Cannot open file './pipe'. (Not a regular file.)"},
      {"a download's destination that nobody reads",
       {"--source=" + _remoteName, "--dest=pipe"},
       "Cannot open file './pipe'. (No process reads from this FIFO.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorvalcRun run = runCorvalc(args(c.args), _local.path(), false, kLimit);
    EXPECT_FALSE(run.timedOut) << "corvalc waited for the FIFO's other end";
    EXPECT_EQ(run.status, exitStatus(CTFTPResult::kCannotOpenFile)) << run.out << run.err;
    EXPECT_TRUE(hasLineEnding(run.out, c.line)) << run.out;
  }

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  testsupport::ProgramOptions options;
  options.folder = _local.path();
  options.limit = kLimit;
  testsupport::ChildProgram corvalc(CORVALC_PATH, args({"--source=" + _remoteName, "--dest=pipe"}),
                                    options);
  const Bytes got = drain(reader, kLimit);
  ::close(reader);
  const CorvalcRun run = corvalc.wait();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(got == _remote) << got.size() << " bytes";
  EXPECT_EQ(namesIn(_local.path()), std::vector<std::string>{"pipe"});
}

// The standard streams as the local file, where the user sent them: /dev/stdout into a pipe gets
// the download (one block, so that no log line comes between its bytes), a file that standard
// output was sent to with ">" is replaced by it, and /dev/stdin from a pipe is refused as no
// regular file.
TEST_F(CorvalcLocalFileRealServer, StandardStreamsWhereTheUserSentThem) {
  const std::string small = _remoteName + ".small";
  const Bytes smallBytes = patternBytes(300, 0x33);
  writeFileBytes(_server.root + "/" + small, smallBytes);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  testsupport::ProgramOptions options;
  options.folder = _local.path();
  options.limit = kLimit;
  options.output = ends[1];
  testsupport::ChildProgram piped(CORVALC_PATH, args({"--source=" + small, "--dest=/dev/stdout"}),
                                  options);
  ::close(ends[1]);
  const Bytes got = drain(ends[0], kLimit);
  ::close(ends[0]);
  EXPECT_EQ(piped.wait().status, 0);
  EXPECT_NE(std::search(got.begin(), got.end(), smallBytes.begin(), smallBytes.end()), got.end())
      << "the pipe got " << got.size() << " bytes";

  // Standard output is a file here, the one the run's output is collected in.
  const CorvalcRun redirected = runCorvalc(args({"--source=" + _remoteName, "--dest=/dev/stdout"}),
                                           _local.path(), false, kLimit);
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_TRUE(Bytes(redirected.out.begin(), redirected.out.end()) == _remote)
      << redirected.out.size() << " bytes";

  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  options.output = -1;
  options.input = ends[0];
  testsupport::ChildProgram fromPipe(
      CORVALC_PATH, args({"--put", "--source=/dev/stdin", "--dest=" + _remoteName + ".sent"}),
      options);
  const CorvalcRun refused = fromPipe.wait();
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(refused.status, exitStatus(CTFTPResult::kCannotOpenFile)) << refused.out;
  EXPECT_TRUE(hasLineEnding(refused.out, "Cannot open file '/dev/stdin'. (Not a regular file.)"))
      << refused.out;
  EXPECT_EQ(namesIn(_local.path()), std::vector<std::string>{});
}

// Standard output or input still has a file open that another user has since removed from a
// folder of theirs, planting a link under the name the system now shows for it ("f (deleted)")
// to a file only root may read and write. A download through /dev/fd/1 writes neither, and
// replaces nothing: 202 before anything is written. An upload from /dev/stdin sends the file
// standard input has open, never the one the name leads to now.
TEST_F(CorvalcLocalFileRealServer, AStreamsFileNoLongerAtItsNameLeadsNowhereElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const std::string att = _local.makeFolder("att", 0755, 65534);
  const std::string sent = _server.root + "/" + _remoteName + ".sent";
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    const std::string victim = _local.write("victim", "root's own bytes");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const Bytes streamBytes = patternBytes(1000, 0x11);
    writeFileBytes(att + "/f", streamBytes);
    const int stream = ::open((att + "/f").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(stream, 0);
    ASSERT_EQ(::unlink((att + "/f").c_str()), 0);
    const std::string planted = att + "/f (deleted)";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    ::unlink(sent.c_str());

    testsupport::ProgramOptions options;
    options.folder = _local.path();
    options.limit = kLimit;
    (upload ? options.input : options.output) = stream;
    const CorvalcRun run = testsupport::runProgram(
        CORVALC_PATH,
        args(upload ? std::vector<std::string>{"--put", "--source=/dev/stdin",
                                               "--dest=" + _remoteName + ".sent"}
                    : std::vector<std::string>{"--source=" + _remoteName, "--dest=/dev/fd/1"}),
        options);
    // What the stream's file holds: the log lines after the bytes, where they went.
    Bytes held(1 << 16);
    held.resize(
        static_cast<size_t>(std::max<ssize_t>(0, ::pread(stream, held.data(), held.size(), 0))));
    ::close(stream);
    ASSERT_GE(held.size(), streamBytes.size());
    const std::string log(held.begin() + std::min(held.size(), streamBytes.size()), held.end());
    if (upload) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_TRUE(readFileBytes(sent) == streamBytes) << "the server got another file";
    } else {
      EXPECT_EQ(run.status, exitStatus(CTFTPResult::kCannotOpenFile)) << log << run.err;
      EXPECT_TRUE(hasLineEnding(log,
                                "Cannot open file '/dev/fd/1'. (The file open on this "
                                "descriptor is no longer at the name the system shows for "
                                "it.)"))
          << log;
    }
    EXPECT_TRUE(std::equal(streamBytes.begin(), streamBytes.end(), held.begin()))
        << "the stream's file was written";
    EXPECT_TRUE(testsupport::readFileText(victim) == "root's own bytes")
        << "the file the planted link leads to was written";
    struct stat status {};
    EXPECT_EQ(::lstat(planted.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the planted link was replaced";
    EXPECT_EQ(namesIn(att), std::vector<std::string>{"f (deleted)"});
    ASSERT_EQ(::unlink(planted.c_str()), 0);
  }
}

}  // namespace
}  // namespace corvalctest
