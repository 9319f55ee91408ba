#include "testsupport/WaitingThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(WaitingThread, TellsAThreadThatWaitsFromOneThatGoesOn) {
  std::mutex lock;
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

}  // namespace
