// Threads that wait, for tests that act while another thread is held back: the test reads the
// kernel's record of the thread (/proc/self/task/TID) and waits for the state it needs instead of
// sleeping and hoping the thread got there first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace testsupport {

/// The calling thread's id, to hand to the thread that waits for it.
pid_t currentThreadId();

/// Waits until thread `thread` of this process sits in poll or ppoll, looking every millisecond.
/// True once it does; false when `within` passed first (so also when there is no such thread).
/// For a test that must wake or change a wait, where sleeping on a lock on the way does not count.
bool waitUntilPolling(pid_t thread, std::chrono::milliseconds within);

/// A thread that runs a body which should sleep in the kernel (on a lock, an event) until the test
/// lets it go.
class WaitingThread {
 public:
  /// Starts a thread that runs `body` once. The first wait in `body` should be the one the test
  /// means: whatever sleeps earlier (rare: a contended allocator) ends `blocks` early.
  explicit WaitingThread(std::function<void()> body);
  /// Joins the thread: whatever holds it back must have let it go by then.
  ~WaitingThread();
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;

  /// Waits until `body` sleeps in the kernel (true) or has returned (false). No time limit: a
  /// thread that neither sleeps nor returns keeps the caller waiting.
  bool blocks() const;
  /// Whether `body` has returned.
  bool done() const { return _done; }
  /// Waits until `body` has returned.
  void join();

 private:
  std::atomic<uint32_t> _tid{0};  // the kernel's id of the thread, once it runs
  std::atomic<bool> _done{false};
  std::thread _thread;
};

}  // namespace testsupport
