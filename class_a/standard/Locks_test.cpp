/*
 * Tests the locking and thread-bookkeeping helpers. It checks the recursive CMutex and the
 * non-recursive CNRMutex against a second thread, CTaskRegistry's per-thread names and its errors,
 * and CSleep's conversions to milliseconds along with a real sleep. It also checks which error
 * codes CErrorType calls temporary. Blocking is observed through WaitingThread, whose thread runs
 * a take-and-give-back body on the lock under test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/Thread.h"
#include "standard/CErrorType.h"
#include "standard/CException.h"
#include "standard/CMutex.h"
#include "standard/CNRMutex.h"
#include "standard/CSleep.h"
#include "standard/CTaskRegistry.h"
#include "testsupport/WaitingThread.h"

namespace qelm {
namespace {

// The body of a thread that takes `lock` and gives it back.
template <class Lock>
std::function<void()> takeAndGiveBack(Lock& lock) {
  // The lambda holds the lock by reference, so the lock must outlive the thread that runs it.
  return [&lock] {
    lock.acquire();
    lock.release();
  };
}

TEST(CMutex, RecursiveForOwnerExclusiveForOthers) {
  CMutex mutex;
  ASSERT_EQ(mutex.acquire(), 0);
  ASSERT_EQ(mutex.acquire(), 0);
  testsupport::WaitingThread other(takeAndGiveBack(mutex));
  EXPECT_TRUE(other.blocks());
  EXPECT_EQ(mutex.release(), 0);
  // One release of two leaves the mutex held, so the other thread must still wait; it can finish
  // only after the second release.
  EXPECT_FALSE(other.done()) << "still held once";
  EXPECT_EQ(mutex.release(), 0) << "still held once";
  other.join();
}

TEST(CNRMutex, ExcludesOtherThreads) {
  CNRMutex mutex;
  ASSERT_EQ(mutex.acquire(), 0);
  testsupport::WaitingThread other(takeAndGiveBack(mutex));
  EXPECT_TRUE(other.blocks());
  EXPECT_EQ(mutex.release(), 0);
}

TEST(CTaskRegistry, RegistersPerThread) {
  CTaskRegistry registry;
  const uint32_t me = platform::currentThreadId();
  EXPECT_EQ(registry.taskName(me), "unregistered-task");
  registry.registerTask("master");
  EXPECT_EQ(registry.taskName(me), "master");

  // A second registration from the same thread throws and keeps the first name.
  try {
    registry.registerTask("again");
    FAIL();
  } catch (const CException& e) {
    CMessage reason(e.reason());
    EXPECT_EQ(reason.format(), "Task already registered.");
    CMessage headline(e.message());
    EXPECT_EQ(headline.format(), "Failed to register thread " + std::to_string(me) +
                                     " with name again in the task registry.");
  }
  EXPECT_EQ(registry.taskName(me), "master");

  uint32_t workerId = 0;
  // The worker registers under its own id, read inside the thread; join makes that id visible
  // here.
  std::thread worker([&] {
    workerId = platform::currentThreadId();
    registry.registerTask("worker");
  });
  worker.join();
  EXPECT_EQ(registry.taskName(workerId), "worker");

  registry.deregisterTask();
  EXPECT_EQ(registry.taskName(me), "unregistered-task");
  registry.registerTask("master2");
  EXPECT_EQ(registry.taskName(me), "master2");
}

TEST(CTaskRegistry, DeregisterWithoutEntryThrows) {
  CTaskRegistry registry;
  try {
    registry.deregisterTask();
    FAIL();
  } catch (const CException& e) {
    CMessage reason(e.reason());
    EXPECT_EQ(reason.format(), "Task not registered.");
    EXPECT_EQ(e.function(), "CTaskRegistry::deregisterTask");
  }
}

TEST(CSleep, DurationArithmetic) {
  EXPECT_EQ(CSleep::millisecondsOf(2500), 2500);
  EXPECT_EQ(CSleep::millisecondsOfMicro(999), 0);
  EXPECT_EQ(CSleep::millisecondsOfMicro(1500), 1);
  EXPECT_EQ(CSleep::totalMilliseconds(0, 999999), 0);
  // The second argument counts nanoseconds: 3 s and 2000000 ns give 3000 + 2 = 3002 ms, while
  // 999999 ns fall short of one millisecond.
  EXPECT_EQ(CSleep::totalMilliseconds(3, 2000000), 3002);
  EXPECT_EQ(CSleep::totalMilliseconds(-1, 0), 0) << "a negative total sleeps 0";
  EXPECT_EQ(CSleep::millisecondsOf(-1500), 0);
  // 3000000 s is 3e9 ms, above the signed 32-bit maximum of 2147483647.
  EXPECT_EQ(CSleep::totalMilliseconds(3000000, 0), 3000000000LL) << "no 32-bit overflow";
}

TEST(CSleep, SleepsAtLeastTheDuration) {
  const auto start = std::chrono::steady_clock::now();
  CSleep::milliseconds(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(CErrorType, TemporaryCodes) {
  struct Case {
    int64_t code;
    bool temporary;
  };
  // The last code is a temporary code plus 2^32 and must not count as temporary, so the check uses
  // the full 64-bit value, not its low 32 bits.
  const Case cases[] = {{10035, true}, {10060, true}, {EAGAIN, true},   {ETIMEDOUT, true},
                        {10054, false}, {0, false},   {ECONNREFUSED, false},
                        {10035 + (int64_t{1} << 32), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CErrorType::isTemporary(c.code), c.temporary);
  }
}

}  // namespace
}  // namespace qelm
