// Runs one program and records what it cost: wall time, user and system CPU time and peak
// resident set size, from wait4's resource usage of that process alone.
//
//   measure [--limit SECONDS] --out FILE -- PROGRAM [ARG...]
//
// Writes one line to FILE:
//   exit=0 signal=0 timed_out=0 wall_s=0.123456 user_s=0.010000 sys_s=0.020000 maxrss_kb=2048
// and exits 0 when it could measure (whatever the program's result), else 1 (2 on bad usage).
//
// Why not measure from the benchmark's Python: a process forked from a large parent starts with
// the parent's resident pages counted, and Linux carries that high-water mark across exec into
// ru_maxrss. This launcher is small, so its floor (a run of /bin/true shows it) stays near 1 MB.
// The program runs in its own process group; the time limit, SIGINT and SIGTERM kill that group.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t limitReached = 0;

void onStop(int) { stopRequested = 1; }
void onAlarm(int) { limitReached = 1; }

double seconds(const timeval& value) {
  return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int usage() {
  std::fprintf(stderr, "usage: measure [--limit SECONDS] --out FILE -- PROGRAM [ARG...]\n");
  return 2;
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: wait4 must return so that the group can be killed
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  long limit = 0;
  int first = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      first = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
      char* end = nullptr;
      limit = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || limit < 1 || limit > 86400) return usage();
    } else {
      return usage();
    }
  }
  if (out == nullptr || first < 0 || first >= argc) return usage();

  install(SIGINT, onStop);
  install(SIGTERM, onStop);
  install(SIGALRM, onAlarm);

  const double start = monotonicSeconds();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("measure: fork");
    return 1;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGALRM, SIG_DFL);
    ::execvp(argv[first], argv + first);
    std::fprintf(stderr, "measure: cannot run %s: %s\n", argv[first], std::strerror(errno));
    ::_exit(127);
  }
  ::setpgid(child, child);  // also here, so the group exists whichever side runs first
  if (limit > 0) ::alarm(static_cast<unsigned>(limit));

  int status = 0;
  rusage usage{};
  bool killed = false;
  for (;;) {
    const pid_t done = ::wait4(child, &status, 0, &usage);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      std::perror("measure: wait4");
      return 1;
    }
    if ((stopRequested || limitReached) && !killed) {
      ::kill(-child, SIGKILL);
      killed = true;
    }
  }
  const double wall = monotonicSeconds() - start;
  ::alarm(0);

  FILE* file = std::fopen(out, "we");
  if (file == nullptr) {
    std::fprintf(stderr, "measure: cannot write %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  std::fprintf(file,
               "exit=%d signal=%d timed_out=%d wall_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kb=%ld\n",
               WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               WIFSIGNALED(status) ? WTERMSIG(status) : 0, limitReached ? 1 : 0, wall,
               seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
  if (std::fclose(file) != 0) {
    std::perror("measure: close");
    return 1;
  }
  return stopRequested ? 130 : 0;
}
