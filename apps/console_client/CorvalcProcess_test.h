// Test helper: runs the corvalc program built beside the tests in a folder of the test's choice,
// with its standard output and error collected, under a hard deadline.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TempDir.h"

namespace corvalctest {

struct CorvalcRun {
  /// The exit status, or -1 when the process ended by a signal (see `signal`) or was killed at
  /// the deadline.
  int status = -1;
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Runs corvalc with `args` (argv[0] is the program's path) in `folder`. With `closedOutput` its
/// standard output is a pipe nobody reads. Kills it when `limit` passes.
inline CorvalcRun runCorvalc(const std::vector<std::string>& args, const std::string& folder,
                      bool closedOutput = false,
                      std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  testsupport::TempDir outputs("corvalc-output-");
  const std::string outPath = outputs.file("out");
  const std::string errPath = outputs.file("err");
  std::vector<std::string> all{CORVALC_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  if (closedOutput) {
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::close(pipeEnds[0]);  // no reader from the start
  }
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the test process has other threads.
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(closedOutput ? pipeEnds[1] : out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  if (closedOutput) ::close(pipeEnds[1]);
  if (pid < 0) throw std::runtime_error("fork");

  CorvalcRun run;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timedOut && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = readAll(outPath);
  run.err = readAll(errPath);
  return run;
}

/// Whether `text` holds a line that ends with `ending` (log lines begin with five fields).
inline bool hasLineEnding(const std::string& text, const std::string& ending) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= ending.size() &&
        line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace corvalctest
