// A thread for tests that show a lock or an event holding a thread back: the test waits until the
// thread sleeps in the kernel instead of guessing how long it takes to get there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace testsupport {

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
