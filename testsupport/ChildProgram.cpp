/*
 * Runs a program as a child process for tests and watches it until it ends. The constructor builds
 * argv and envp, opens the child's output files in a temporary folder, and forks; the child sets
 * up descriptors, mount, file size limit and user, then execs. Later calls check the child through
 * the non-blocking _ended, which reaps it once and keeps its status. wait adds the deadline taken
 * at construction, and the destructor kills and reaps any child not yet reaped.
 */
#include "testsupport/ChildProgram.h"

#include "testsupport/KernelState.h"
#include "testsupport/Namespaces.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

ChildProgram::ChildProgram(const std::string& path, const std::vector<std::string>& args,
                           const ProgramOptions& options)
    : _outputs(std::make_unique<TempDir>("program-output-")),
      _outPath(_outputs->file("out")),
      _errPath(_outputs->file("err")),
      _deadline(std::chrono::steady_clock::now() + options.limit) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The environment is built before the fork: the child may only exec.
  std::vector<std::string> variables;
  // An inherited variable is dropped when an entry of options.environment sets the same name; for
  // example, the entry PATH=/x replaces PATH because it starts with "PATH=".
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    bool replaced = false;
    for (const std::string& extra : options.environment) {
      replaced = replaced || extra.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!replaced) variables.push_back(variable);
  }
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  // The child's stdout or stderr then gets the write end of a pipe whose read end is already
  // closed, so a write there raises SIGPIPE. The child restores that signal's default action
  // before exec, because an ignored signal stays ignored across exec.
  if (options.closedOutput || options.closedError) {
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::close(pipeEnds[0]);  // no reader from the start
  }
  // Readable by a child that runs as another user.
  if (options.user != static_cast<uid_t>(-1)) ::chmod(_outputs->path().c_str(), 0755);
  // O_CLOEXEC closes these originals at exec, while the dup2 copies on 1 and 2 stay open, since
  // dup2 clears that flag on the new descriptor.
  const int out = ::open(_outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  const int err = ::open(_errPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  _pid = ::fork();
  if (_pid == 0) {
    // Only async-signal-safe calls until exec: the test process has other threads.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // Each failed setup step exits with its own code: 126 for chdir, 124 for the mount or the
    // limit, 125 for the user switch, and 127 when exec fails.
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
    if (options.input >= 0) ::dup2(options.input, 0);
    ::dup2(options.output >= 0 ? options.output : options.closedOutput ? pipeEnds[1] : out, 1);
    ::dup2(options.closedError ? pipeEnds[1] : err, 2);
    if (!options.resolvConf.empty() &&
        bindInPrivateMountNamespace(options.resolvConf.c_str(), "/etc/resolv.conf") != 0) {
      ::_exit(124);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    if (options.user != static_cast<uid_t>(-1)) {
      // The groups are dropped before setgid and setuid, because after setuid the process may no
      // longer be allowed to change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(options.group) != 0 ||
          ::setuid(options.user) != 0) {
        ::_exit(125);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  // The parent's write end is closed, so the child holds the only writer.
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  if (_pid < 0) throw std::runtime_error("fork");
}

ChildProgram::~ChildProgram() {
  // A reaped pid may already belong to another process, so only a child not yet reaped is killed.
  if (_pid <= 0 || _reaped) return;
  ::kill(_pid, SIGKILL);
  ::waitpid(_pid, &_status, 0);
}

void ChildProgram::kill(int signal) const {
  if (!_ended()) ::kill(_pid, signal);
}

// Stops the child, then waits until its /proc stat shows state T, so that all signals are sent
// while it is stopped and stay pending together until SIGCONT. If the stop is not seen within
// limit, no signal is sent and false is returned.
bool ChildProgram::sendTogether(const std::vector<int>& signals,
                                std::chrono::milliseconds limit) const {
  if (_ended()) return false;
  ::kill(_pid, SIGSTOP);
  const auto until = std::chrono::steady_clock::now() + limit;
  bool stopped = false;
  while (!stopped && !_ended() && std::chrono::steady_clock::now() <= until) {
    stopped = kernelState("/proc/" + std::to_string(_pid) + "/stat") == 'T';
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (stopped) {
    for (const int signal : signals) ::kill(_pid, signal);
  }
  ::kill(_pid, SIGCONT);
  return stopped;
}

bool ChildProgram::waitUntilCatching(int signal, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  const std::string status = "/proc/" + std::to_string(_pid) + "/status";
  for (;;) {
    // The child's /proc status is read every 5 ms; false once the child has ended or limit has
    // passed.
    if (catchesSignal(status, signal)) return true;
    if (_ended() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ChildProgram::outSoFar() const { return readFileText(_outPath); }

bool ChildProgram::waitForOutput(const std::function<bool(const std::string&)>& predicate,
                                 std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (predicate(outSoFar())) return true;
    // A last look after the end or the deadline, so that output written just before the child
    // exited still counts.
    if (_ended() || std::chrono::steady_clock::now() > until) return predicate(outSoFar());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A single WNOHANG waitpid that does not block; the first success stores the status, and later
// calls answer from _reaped alone.
bool ChildProgram::_ended() const {
  if (_reaped) return true;
  if (::waitpid(_pid, &_status, WNOHANG) == _pid) _reaped = true;
  return _reaped;
}

ProgramRun ChildProgram::wait() {
  ProgramRun run;
  while (!_ended()) {
    if (std::chrono::steady_clock::now() > _deadline) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, &_status, 0);
      _reaped = true;
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A timed-out run leaves status as ProgramRun sets it; a child killed on timeout reports SIGKILL
  // as its signal.
  if (!run.timedOut && WIFEXITED(_status)) run.status = WEXITSTATUS(_status);
  if (WIFSIGNALED(_status)) run.signal = WTERMSIG(_status);
  run.out = readFileText(_outPath);
  run.err = readFileText(_errPath);
  return run;
}

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
  ChildProgram program(path, args, options);
  return program.wait();
}

// Splits text at newlines; empty text has no line and so gives false.
bool hasLineEnding(const std::string& text, const std::string& ending) {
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

}  // namespace testsupport
