// A program run as a child process for a test: in a folder of the test's choice, its standard
// output and error collected in files, under a hard deadline, optionally as another user.
// Signals can be sent to it while it runs. One test thread uses an object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class TempDir;

struct ProgramRun {
  /// The exit status, or -1 when the process ended by a signal (see `signal`) or was killed at
  /// the deadline.
  int status = -1;
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProgramOptions {
  /// The working folder; empty: the test's own.
  std::string folder;
  /// Standard output is a pipe that nobody reads (closed from the start).
  bool closedOutput = false;
  /// Standard error is such a pipe too.
  bool closedError = false;
  /// A descriptor of the test's that the program has as its standard input; -1: the test's own
  /// standard input.
  int input = -1;
  /// A descriptor of the test's that the program has as its standard output in place of the one
  /// collected (`ProgramRun::out` is then empty); -1: the collected one.
  int output = -1;
  /// The most bytes a file the program writes may hold (RLIMIT_FSIZE, soft and hard); 0: the
  /// test's own limit.
  uint64_t fileSizeLimit = 0;
  /// When `wait` gives up and kills the program.
  std::chrono::milliseconds limit = std::chrono::seconds(120);
  /// Run as this user and group (the test must be root); -1: as the test.
  uid_t user = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  /// "NAME=value" entries that the program's environment holds besides the test's own (an entry
  /// replaces the test's variable of that name).
  std::vector<std::string> environment;
  /// A file the program reads as /etc/resolv.conf (in a private mount namespace; the test must
  /// be root), such as SilentNameServer's; empty: the machine's own. A child that cannot have it
  /// exits with 124.
  std::string resolvConf;
};

class ChildProgram {
 public:
  /// Starts `path` with `args` (argv[0] is the path). Throws std::runtime_error when it cannot.
  ChildProgram(const std::string& path, const std::vector<std::string>& args,
               const ProgramOptions& options);
  /// Kills the program when it still runs, and waits for it.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return _pid; }
  /// Sends `signal` to the program while it runs.
  void kill(int signal) const;
  /// Sends `signals` so that they arrive together: the program is stopped (SIGSTOP, until the
  /// kernel reports it stopped), the signals are sent, and it goes on (SIGCONT); its handlers
  /// then take them one after another before any of its other code runs again. Returns false,
  /// with the program let go on, when it has ended or has not stopped within `limit`.
  bool sendTogether(const std::vector<int>& signals, std::chrono::milliseconds limit) const;
  /// Waits until the program has a handler of its own for `signal` (it has installed it), it
  /// ends, or `limit` passes; returns whether it has one.
  bool waitUntilCatching(int signal, std::chrono::milliseconds limit) const;
  /// Its standard output so far.
  std::string outSoFar() const;
  /// Waits until `predicate(outSoFar())` holds, the program ends, or `limit` passes; returns
  /// whether it held.
  bool waitForOutput(const std::function<bool(const std::string&)>& predicate,
                     std::chrono::milliseconds limit) const;
  /// Waits until it ends or the options' limit passes since the start (then kills it).
  ProgramRun wait();

 private:
  bool _ended() const;

  std::unique_ptr<TempDir> _outputs;
  std::string _outPath;
  std::string _errPath;
  pid_t _pid = -1;
  std::chrono::steady_clock::time_point _deadline;
  mutable int _status = 0;
  mutable bool _reaped = false;
};

/// Runs the program to its end: ChildProgram(...).wait().
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const ProgramOptions& options);

/// Whether `text` holds a line that ends with `ending`.
bool hasLineEnding(const std::string& text, const std::string& ending);

}  // namespace testsupport
