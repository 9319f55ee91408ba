/*
 * Tests CFileTarget, the log target that appends one formatted line per message to a named file.
 * The file is created by the first message, not by reconfigure. Each output call adds a line
 * carrying severity, timestamp, task and module fields before the text. A file renamed away is
 * created afresh, and open or write failures come back as a CException naming the target, the file
 * and the system error. The last two tests run in death-test child processes, so a file-size limit
 * or a tiny tmpfs never touches the rest of the test process.
 */
#include "standard/CFileTarget.h"

#include "standard/CException.h"
#include "standard/exception_test.h"
#include "testsupport/Namespaces.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace qelm {
namespace {

using qelm::testing::exceptionOf;

// Sends one message with fixed host, task and module arguments, so only the text and severity
// vary; these fixed values are what kLine expects to find in every written line.
void writeOne(CLogTarget& target, const std::string& text,
              int32_t severity = CException::severityInfo) {
  target.output("host", "tftpclient", 6700, "master", "tftp_client", 3, severity, -1, 0, text);
}

// Returns the file's bytes unchanged as a string, so embedded newlines and an empty message stay
// visible to byte-exact comparisons.
std::string contents(const std::string& path) {
  const testsupport::Bytes bytes = testsupport::readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A file that is no regular file yet opens for writing at once, made in the test's own folder:
// a FIFO with a reader, kept open while the object lives.
class ReadFifo {
 public:
  // Opens the read end right after creating the FIFO; O_NONBLOCK keeps that open from waiting for
  // a writer, and the open reader lets a later open for writing succeed at once instead of
  // waiting.
  explicit ReadFifo(const std::string& path) : _path(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    _reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(_reader, 0);
  }
  // Closes only a descriptor that was really opened; a failed open left -1.
  ~ReadFifo() {
    if (_reader >= 0) ::close(_reader);
  }
  // Copies are forbidden because two of them would close the same descriptor twice.
  ReadFifo(const ReadFifo&) = delete;
  ReadFifo& operator=(const ReadFifo&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
  int _reader = -1;
};

// Matches one whole line: group 1 is the severity word, then the two-digit date and time stamp,
// the task, a fixed hexadecimal field and the module, and group 2 is the message text up to the
// end of the line.
const std::regex kLine(
    R"(^\[(info|warning|error)\] \[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \[master\] \[0x1a2c\] )"
    R"(\[tftp_client\] (.*)$)");

TEST(CFileTarget, FirstMessageCreatesTheFileAndEachAppendsOneLine) {
  const testsupport::TempDir dir;
  const std::string path = dir.file("a.log");
  CFileTarget target("file");
  target.reconfigure(path);
  EXPECT_EQ(target.fileName(), path);
  // access fails here because only reconfigure has run, which shows the file is opened lazily by
  // the first message.
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "configuring touches no file";

  writeOne(target, "first");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // umask can only be read by setting it, so it is set to 0 and restored on the next line; e.g. a
  // umask of 022 expects 0644, and 077 expects 0600.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(status.st_mode & 0777, 0644 & ~umask);
  writeOne(target, "second", CException::severityWarning);

  // Exactly two lines show that the second message was appended and did not overwrite the first.
  const std::vector<std::string> lines = testsupport::readFileLines(path);
  ASSERT_EQ(lines.size(), 2u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, kLine)) << lines[0];
  EXPECT_EQ(match[1], "info");
  EXPECT_EQ(match[2], "first");
  ASSERT_TRUE(std::regex_match(lines[1], match, kLine)) << lines[1];
  EXPECT_EQ(match[1], "warning");
  EXPECT_EQ(match[2], "second");
}

TEST(CFileTarget, TextIsWrittenAsItStands) {
  const testsupport::TempDir dir;
  CFileTarget target("file");
  target.reconfigure(dir.file("a.log"));
  // A 1 << 20 = 1048576-byte text checks that the line is not cut at some buffer size.
  const std::string huge(1 << 20, 'x');
  const std::string texts[] = {"100% %s %d %1 %%", "two\nlines", "", huge};
  for (const std::string& text : texts) writeOne(target, text);

  const std::string written = contents(dir.file("a.log"));
  const std::string head = "] [master] [0x1a2c] [tftp_client] ";
  // Walks the written bytes with a cursor: each entry must start with the info tag, the cursor
  // jumps past the fixed header, and then the exact text plus one newline must follow. For
  // "two\nlines" the embedded newline is passed as part of the text, so no escaping or second
  // prefix may appear.
  size_t at = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    ASSERT_EQ(written.compare(at, 8, "[info] ["), 0) << written.substr(at, 40);
    at = written.find(head, at);
    ASSERT_NE(at, std::string::npos);
    at += head.size();
    // The compared length is the text plus its terminating newline; for the empty text only "\n"
    // is compared.
    EXPECT_TRUE(written.compare(at, text.size() + 1, text + "\n") == 0);
    at += text.size() + 1;
  }
  // A cursor at the very end proves that nothing follows the last entry.
  EXPECT_EQ(at, written.size());
}

TEST(CFileTarget, FileMovedAwayIsCreatedAnewByTheNextMessage) {
  const testsupport::TempDir dir;
  CFileTarget target("file");
  target.reconfigure(dir.file("a.log"));
  writeOne(target, "before rotation");
  // After the rename, a still-open descriptor would point at a.log.1; the test expects the next
  // line in a new a.log, so the target must notice the move rather than keep writing through the
  // old file.
  ASSERT_EQ(std::rename(dir.file("a.log").c_str(), dir.file("a.log.1").c_str()), 0);
  writeOne(target, "after rotation");

  const std::vector<std::string> rotated = testsupport::readFileLines(dir.file("a.log.1"));
  const std::vector<std::string> fresh = testsupport::readFileLines(dir.file("a.log"));
  ASSERT_EQ(rotated.size(), 1u);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(rotated[0].find("] before rotation"), std::string::npos) << rotated[0];
  EXPECT_NE(fresh[0].find("] after rotation"), std::string::npos) << fresh[0];
}

TEST(CFileTarget, FailuresNameTheTargetTheFileAndTheSystemError) {
  const testsupport::TempDir dir;
  dir.write("plain", "x");
  // The FIFO is made before the loop so that its reader stays open through every case.
  const ReadFifo fifo(dir.file("fifo"));
  struct Case {
    const char* name;
    std::string setting;
    const char* headline;  // %1 is the setting
    int32_t code;
  };
  // The empty name gives the unnamed headline and code 0, a missing folder gives ENOENT and the
  // folder itself EISDIR; for the FIFO, which opens fine, the expected code is EINVAL.
  const Case cases[] = {
      {"empty name", "", "Cannot open log file target.", 0},
      {"missing folder", dir.file("missing/a.log"), "Cannot open log file '%1'.", ENOENT},
      {"folder as name", dir.path(), "Cannot open log file '%1'.", EISDIR},
      {"FIFO somebody reads", fifo.path(), "Cannot open log file '%1'.", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileTarget target("file");
    target.reconfigure(c.setting);
    // The failure is expected from output, not from reconfigure, which matches the lazy open shown
    // by the first test.
    const CException e = exceptionOf([&] { writeOne(target, "lost"); });
    EXPECT_EQ(e.message().templateText(), c.headline);
    EXPECT_EQ(e.errorCode(), c.code);
    EXPECT_EQ(e.object(), &target);
    EXPECT_EQ(e.function(), "CFileTarget::output");
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.severity(), CException::severityError);
  }
  // A target never reconfigured behaves like one given an empty name; the report puts the reason
  // in parentheses after the headline.
  CFileTarget unnamed("file");
  EXPECT_EQ(qelm::testing::failureOf([&] { writeOne(unnamed, "lost"); }),
            "Cannot open log file target. (File name must be specified.)");
  CFileTarget piped("file");
  piped.reconfigure(fifo.path());
  // The path replaces %1, and the reason is the system text for EINVAL.
  EXPECT_EQ(qelm::testing::failureOf([&] { writeOne(piped, "lost"); }),
            "Cannot open log file '" + fifo.path() + "'. (Invalid argument)")
      << "only a regular file is written";
}

// A file size limit in a child: the line is written in part (a short write), the rest is refused
// with EFBIG, and that is reported.
TEST(CFileTarget, LineThatCannotBeWrittenWholeIsReported) {
  const testsupport::TempDir dir;
  const std::string path = dir.file("a.log");
  // The child exits with 0 on success, 2 when the limit cannot be set, 3 when no exception comes
  // and 4 on a wrong code or size. The regex is matched against the child's stderr, and SIGXFSZ is
  // ignored so that the oversize write fails with EFBIG instead of killing the child.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit unlimited = limit;
        limit.rlim_cur = 10;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        CFileTarget target("file");
        target.reconfigure(path);
        try {
          // The line is far longer than 10 bytes, so the write stops after 10 bytes and the rest
          // fails; the child checks for exactly 10 bytes on disk.
          writeOne(target, "longer than the limit");
          ::_exit(3);
        } catch (const CException& e) {
          ::setrlimit(RLIMIT_FSIZE, &unlimited);  // the report itself goes to a file
          struct stat status {};
          ::stat(path.c_str(), &status);
          // The report goes to stderr, where EXPECT_EXIT's regex looks for it.
          std::fprintf(stderr, "%s, file %lld bytes\n", e.report().c_str(),
                       static_cast<long long>(status.st_size));
          ::_exit(e.errorCode() == EFBIG && status.st_size == 10 ? 0 : 4);
        }
      },
      ::testing::ExitedWithCode(0), "Cannot write log file '.*'\\. \\(File too large\\)");
}

// A 16 KiB tmpfs in a child's private namespaces: the line that crosses the end is written in
// part (a short write), the rest is refused with ENOSPC, and that message is reported.
TEST(CFileTarget, FullFileSystemIsReportedAtTheLineThatDoesNotFit) {
  // An empty string means private namespaces are available; any other text is the reason for
  // skipping.
  const std::string refused = testsupport::privateNamespacesRefused();
  if (!refused.empty()) GTEST_SKIP() << "private namespaces refused: " << refused;
  const testsupport::TempDir dir;
  // The parent makes the folder, and the child only mounts over it inside its own mount namespace.
  const std::string mountPoint = dir.makeFolder("small");
  // The exit codes are 2 for set-up failure, 3 when 100 lines all fit, and 4 when the report, line
  // count or size differs.
  EXPECT_EXIT(
      {
        const std::string error = testsupport::enterPrivateNamespaces();
        const std::string mounted =
            error.empty() ? testsupport::mountTmpfs(mountPoint, 16384) : std::string();
        if (!error.empty() || !mounted.empty()) {
          std::fprintf(stderr, "set-up: %s%s\n", error.c_str(), mounted.c_str());
          ::_exit(2);
        }
        const std::string path = mountPoint + "/a.log";
        CFileTarget target("file");
        target.reconfigure(path);
        const std::string text(900, 'x');
        size_t lines = 0;
        size_t lineSize = 0;
        try {
          // The file size after the first write gives the size of one whole line, prefix and
          // newline included.
          for (; lines < 100; ++lines) {
            writeOne(target, text);
            struct stat status {};
            if (lines == 0 && ::stat(path.c_str(), &status) == 0) lineSize = status.st_size;
          }
          std::fprintf(stderr, "never full\n");
          ::_exit(3);
        } catch (const CException& e) {
          struct stat status {};
          ::stat(path.c_str(), &status);
          const std::string expected =
              "Cannot write log file '" + path + "'. (No space left on device)";
          // Suppose one line is 1000 bytes: 16384 / 1000 = 16 whole lines fit, and the 17th write
          // fills the last 384 bytes and then fails. That failing call skips ++lines, so lines is
          // 16 and the file is exactly 16384 bytes.
          const bool ok = e.report() == expected && lineSize > 0 && lines == 16384 / lineSize &&
                          status.st_size == 16384;
          std::fprintf(stderr, "%s after %zu lines of %zu bytes, file %lld bytes\n",
                       e.report().c_str(), lines, lineSize, static_cast<long long>(status.st_size));
          ::_exit(ok ? 0 : 4);
        }
      },
      ::testing::ExitedWithCode(0), "No space left on device");
}

}  // namespace
}  // namespace qelm
