/*
 * Checks both ways of spotting a waiting thread. WaitingThread::blocks is tried against a mutex
 * held by the test and against a body that returns at once. waitUntilPolling is tried against one
 * thread in poll on a pipe and one waiting on a future.
 */
#include "testsupport/WaitingThread.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(WaitingThread, TellsAThreadThatWaitsFromOneThatGoesOn) {
  std::mutex lock;
  // The test takes the lock first, so the body's lock_guard must sleep until the unlock below.
  std::unique_lock<std::mutex> held(lock);
  testsupport::WaitingThread waiter([&lock] { std::lock_guard<std::mutex> hold(lock); });
  EXPECT_TRUE(waiter.blocks());
  EXPECT_FALSE(waiter.done());
  held.unlock();
  waiter.join();
  EXPECT_TRUE(waiter.done());

  testsupport::WaitingThread runner([] {});
  EXPECT_FALSE(runner.blocks());
}

TEST(WaitUntilPolling, TellsAThreadInPollFromOneThatSleeps) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::promise<pid_t> polling;
  std::thread poller([&] {
    polling.set_value(testsupport::currentThreadId());
    pollfd entry{ends[0], POLLIN, 0};
    // Polls a pipe that nothing writes to until the test writes below, so the thread stays in
    // poll.
    poll(&entry, 1, 60000);
  });
  std::promise<pid_t> sleeping;
  std::promise<void> wake;
  std::thread sleeper([&, go = wake.get_future()] {
    sleeping.set_value(testsupport::currentThreadId());
    go.wait();
  });
  EXPECT_TRUE(testsupport::waitUntilPolling(polling.get_future().get(), 30s));
  // A short limit suffices, because this thread never polls and the call can only time out.
  EXPECT_FALSE(testsupport::waitUntilPolling(sleeping.get_future().get(), 50ms))
      << "a futex wait is no poll";
  wake.set_value();
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  poller.join();
  sleeper.join();
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
