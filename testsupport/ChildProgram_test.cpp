/*
 * Runs real programs to check that output, error, exit status, the ending signal and the deadline
 * are reported, that a closed standard error and a file-size limit reach the child, and that a
 * test can wait for the child's output or handler before it signals.
 */
#include "testsupport/ChildProgram.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(ChildProgram, CollectsOutputStatusAndSignal) {
  TempDir dir;
  ProgramOptions options;
  options.folder = dir.path();
  const ProgramRun run = runProgram("/bin/sh", {"-c", "pwd; echo complaint >&2; exit 3"}, options);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, dir.path() + "\n");
  EXPECT_EQ(run.err, "complaint\n");
  // Text is split into lines at each newline, so "first line" spans two lines and is not the
  // ending of any one of them.
  EXPECT_TRUE(hasLineEnding("first\nsecond line\n", "line"));
  EXPECT_FALSE(hasLineEnding("first\nsecond line\n", "first line"));

  // exec lets sleep replace the shell, so SIGTERM ends the very process being waited for and is
  // reported as its signal, with status -1.
  ChildProgram waiting("/bin/sh", {"-c", "echo ready; exec sleep 30"}, options);
  ASSERT_TRUE(waiting.waitForOutput([](const std::string& out) { return out == "ready\n"; }, 10s));
  waiting.kill(SIGTERM);
  const ProgramRun ended = waiting.wait();
  EXPECT_EQ(ended.status, -1);
  EXPECT_EQ(ended.signal, SIGTERM);
  EXPECT_FALSE(ended.timedOut);

  options.limit = 200ms;
  const ProgramRun late = runProgram("/bin/sleep", {"30"}, options);
  EXPECT_TRUE(late.timedOut);
  EXPECT_EQ(late.status, -1);
}

// What a program meets that it must survive: a closed standard error, a file-size limit; and a
// handler it installs, which the test can wait for before it signals.
TEST(ChildProgram, ClosedErrorFileSizeLimitAndHandlers) {
  TempDir dir;
  ProgramOptions options;
  options.folder = dir.path();
  options.closedError = true;
  // Writing to the pipe that is closed from the start kills the shell with SIGPIPE.
  EXPECT_EQ(runProgram("/bin/sh", {"-c", "echo complaint >&2; exit 3"}, options).signal, SIGPIPE);

  options.closedError = false;
  options.fileSizeLimit = 4096;
  const ProgramRun limited =
      runProgram("/bin/sh", {"-c", "head -c 5000 /dev/zero > big; echo $? > status"}, options);
  EXPECT_EQ(limited.status, 0);
  EXPECT_EQ(readFileText(dir.file("status")), "153\n") << "head ended by SIGXFSZ";
  EXPECT_EQ(readFileText(dir.file("big")).size(), 4096u);

  options.fileSizeLimit = 0;
  ChildProgram trapping(
      "/bin/sh", {"-c", "sleep 0.3; trap 'exit 7' TERM; while :; do sleep 0.01; done"}, options);
  ASSERT_TRUE(trapping.waitUntilCatching(SIGTERM, 10s));
  trapping.kill(SIGTERM);
  EXPECT_EQ(trapping.wait().status, 7);
}

}  // namespace
}  // namespace testsupport
