#include "testsupport/ServerLauncher.h"

#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testsupport/FreePort.h"
#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"

#ifndef TESTSUPPORT_SERVER_ROOT
#error "TESTSUPPORT_SERVER_ROOT must name the folder the TFTP server packages are unpacked into"
#endif

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPortAttempts = 5;
constexpr auto kReadyWithin = 10s;

std::string tail(const std::string& path, size_t limit = 2000) {
  const std::string all = readFileText(path);
  return all.size() > limit ? all.substr(all.size() - limit) : all;
}

std::string timeoutProgram() {
  for (const char* path : {"/usr/bin/timeout", "/bin/timeout"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  throw std::runtime_error("coreutils' timeout is missing");
}

// The user (and group) the server drops to: root when we are root, else ourselves, since only
// root may switch users.
std::string userName() {
  if (::geteuid() == 0) return "root";
  const passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr) {
    throw std::runtime_error("no name for user id " + std::to_string(::geteuid()));
  }
  return entry->pw_name;
}

std::string groupName() {
  if (::getegid() == 0) return "root";
  const group* entry = ::getgrgid(::getegid());
  if (entry == nullptr) {
    throw std::runtime_error("no name for group id " + std::to_string(::getegid()));
  }
  return entry->gr_name;
}

std::vector<std::string> commandLine(ServerKind kind, const std::string& rootDir, uint16_t port,
                                     std::chrono::seconds lifetime) {
  std::vector<std::string> args{timeoutProgram(), "-k", "5", std::to_string(lifetime.count()),
                                serverBinary(kind)};
  const std::string portText = std::to_string(port);
  switch (kind) {
    case ServerKind::kTftpdHpa:
      // -L: stay in the foreground; -s: change root into the folder; -c: allow new files;
      // -p: no permission checks beyond the system's (files need not be world-readable).
      args.insert(args.end(), {"-L", "-a", "127.0.0.1:" + portText, "-s", rootDir, "-c", "-p", "-u",
                               userName()});
      break;
    case ServerKind::kAtftpd:
      // --logfile "-" writes to standard output, which goes to the log file.
      args.insert(args.end(),
                  {"--daemon", "--no-fork", "--user", userName() + "." + groupName(), "--port",
                   portText, "--bind-address", "127.0.0.1", "--logfile", "-", rootDir});
      break;
  }
  return args;
}

// Starts the command in its own process group. Only async-signal-safe calls between fork and
// exec: the test process may run other threads.
pid_t spawn(const std::vector<std::string>& args, const std::string& logFile, bool dieWithParent) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    if (dieWithParent) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int input = ::open("/dev/null", O_RDONLY);
    if (log < 0 || input < 0) ::_exit(125);
    // Nothing of ours may stay open in the server: a pipe of the test runner held open would
    // make it wait for the server's end.
    ::dup2(input, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
  return pid;
}

// The process has gone: reaped here, absent, or a zombie that someone else must reap.
bool processGone(pid_t pid) {
  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
  if (reaped == pid) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool runsBinary(pid_t pid, const std::string& binary) {
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return false;
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg == binary) return !processGone(pid);
  }
  return false;
}

bool waitGone(pid_t pid, std::chrono::milliseconds within) {
  const auto until = Clock::now() + within;
  while (!processGone(pid)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

const char* serverKindName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kTftpdHpa:
      return "tftpd-hpa";
    case ServerKind::kAtftpd:
      return "atftpd";
  }
  return "?";
}

std::string serverKindTestName(ServerKind kind) {
  std::string name = serverKindName(kind);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

std::ostream& operator<<(std::ostream& out, ServerKind kind) { return out << serverKindName(kind); }

std::optional<ServerKind> serverKindFromName(const std::string& name) {
  for (const ServerKind kind : {ServerKind::kTftpdHpa, ServerKind::kAtftpd}) {
    if (name == serverKindName(kind)) return kind;
  }
  return std::nullopt;
}

std::string serverBinary(ServerKind kind) {
  const std::string root = TESTSUPPORT_SERVER_ROOT;
  switch (kind) {
    case ServerKind::kTftpdHpa:
      return root + "/usr/sbin/in.tftpd";
    case ServerKind::kAtftpd:
      return root + "/usr/sbin/atftpd";
  }
  return root;
}

std::string serverCannotRunReason(ServerKind kind) {
  // in.tftpd changes root into its folder and drops supplementary groups before every transfer;
  // both need root, and without them it answers nothing.
  if (kind == ServerKind::kTftpdHpa && ::geteuid() != 0) return "tftpd-hpa runs only as root";
  return "";
}

bool serverRunning(pid_t pid, const std::string& binary) { return runsBinary(pid, binary); }

bool serverAnswers(uint16_t port, std::chrono::milliseconds timeout) {
  const UdpSocket probe(Family::kIPv4);
  const Bytes request = makeRequest(kRrq, "corval-readiness-probe", "octet");
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    probe.sendTo(request, port);
    // Any answer will do: "file not found" from the transfer port shows the server listens.
    if (probe.receive(100ms)) return true;
  }
  return false;
}

LaunchedServer launchServer(ServerKind kind, const std::string& rootDir, const std::string& logFile,
                            std::chrono::seconds lifetime, bool dieWithParent) {
  const std::string binary = serverBinary(kind);
  if (::access(binary.c_str(), X_OK) != 0) {
    throw std::runtime_error(std::string(serverKindName(kind)) + " is not unpacked at " + binary +
                             ": run scripts/fetch-tftp-servers");
  }
  const std::string reason = serverCannotRunReason(kind);
  if (!reason.empty()) throw std::runtime_error(reason);

  std::string lastFailure;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    const uint16_t port = freeUdpPort(Family::kIPv4);
    const pid_t pid = spawn(commandLine(kind, rootDir, port, lifetime), logFile, dieWithParent);
    const auto until = Clock::now() + kReadyWithin;
    bool exited = false;
    while (Clock::now() < until) {
      if (processGone(pid)) {
        exited = true;
        break;
      }
      if (serverAnswers(port, 200ms)) return LaunchedServer{pid, port};
    }
    if (!exited) {
      ::kill(-pid, SIGKILL);
      waitGone(pid, 5s);
      lastFailure = "no answer on port " + std::to_string(port) + " within 10 s";
      continue;
    }
    // Most likely the port was taken after we looked: try another one.
    lastFailure = "it ended at once on port " + std::to_string(port);
  }
  throw std::runtime_error(std::string(serverKindName(kind)) + " did not start: " + lastFailure +
                           "; its log " + logFile + " ends with:\n" + tail(logFile));
}

bool stopServer(pid_t pid, const std::string& binary) {
  if (!runsBinary(pid, binary)) {
    processGone(pid);  // reap an own child that has ended
    return false;
  }
  // The whole group: tftpd-hpa's transfer processes are children of the server, not of us.
  // atftpd at times leaves SIGTERM to a thread that does not wake its main loop; a test server
  // has nothing to save, so it gets a short grace only.
  ::kill(-pid, SIGTERM);
  if (waitGone(pid, 500ms)) return true;
  ::kill(-pid, SIGKILL);
  waitGone(pid, 5s);
  return true;
}

}  // namespace testsupport
