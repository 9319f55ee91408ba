/*
 * Tests waitUntilPolling with two threads: one blocks in poll on a pipe nobody has written to yet,
 * the other waits on a future. Each hands its thread id through a promise before it blocks.
 */
#include "testsupport/BlockedThread.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(BlockedThread, TellsAThreadInPollFromOneThatSleeps) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::promise<pid_t> polling;
  std::thread poller([&] {
    polling.set_value(currentThreadId());
    pollfd entry{ends[0], POLLIN, 0};
    poll(&entry, 1, 60000);
  });
  std::promise<pid_t> sleeping;
  std::promise<void> wake;
  std::thread sleeper([&, go = wake.get_future()] {
    sleeping.set_value(currentThreadId());
    go.wait();
  });
  EXPECT_TRUE(waitUntilPolling(polling.get_future().get(), 30s));
  EXPECT_FALSE(waitUntilPolling(sleeping.get_future().get(), 50ms)) << "a futex wait is no poll";
  wake.set_value();
  // The byte ends the poller's poll long before its 60-second timeout, so the join returns at
  // once.
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  poller.join();
  sleeper.join();
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace testsupport
