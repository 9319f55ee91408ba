/*
 * Watches other threads of this process through /proc/self/task/TID. waitUntilPolling reads each
 * thread's syscall record to see whether it sits in poll or ppoll. WaitingThread stores its kernel
 * id from inside the new thread, and blocks() reads the state letter from stat until it shows a
 * sleep or the body has finished.
 */
#include "testsupport/WaitingThread.h"

#include "testsupport/KernelState.h"
#include "testsupport/TempDir.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>

namespace testsupport {
namespace {

// The number of the system call the thread is blocked in; -1 while it runs or when it is gone.
long systemCallOf(pid_t thread) {
  std::istringstream record(
      readFileText("/proc/self/task/" + std::to_string(thread) + "/syscall"));
  std::string first;
  // No text gives -1, as does a first word that is not a number.
  if (!(record >> first)) return -1;
  try {
    return std::stol(first);
  } catch (const std::exception&) {
    return -1;  // "running"
  }
}

// SYS_poll is checked only where it is defined, since some architectures have ppoll alone.
bool isPoll(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

}  // namespace

pid_t currentThreadId() { return gettid(); }

bool waitUntilPolling(pid_t thread, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (isPoll(systemCallOf(thread))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

WaitingThread::WaitingThread(std::function<void()> body)
    : _thread([this, body = std::move(body)] {
        _tid = static_cast<uint32_t>(::gettid());
        body();
        _done = true;
      }) {}

WaitingThread::~WaitingThread() { join(); }

bool WaitingThread::blocks() const {
  while (_tid == 0) std::this_thread::yield();
  for (;;) {
    if (_done) return false;
    const char state = kernelState("/proc/self/task/" + std::to_string(_tid.load()) + "/stat");
    // S is an interruptible sleep, which includes waiting on a contended mutex.
    if (state == 'S') return true;
    if (state == 0) return false;
    std::this_thread::yield();
  }
}

void WaitingThread::join() {
  if (_thread.joinable()) _thread.join();
}

}  // namespace testsupport
