/*
 * Checks the recursive mutex's ownership rules: the owner may take it twice and must give it back
 * twice before a waiting thread gets it, and a release by a thread that owns nothing returns
 * EPERM. Also checks errorText's text for zero, known, unknown and negative codes, and that
 * currentThreadId is stable within one thread and differs across threads.
 */
#include "platform/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/SystemError.h"
#include "platform/Thread.h"
#include "testsupport/WaitingThread.h"

namespace qelm::platform {
namespace {

TEST(RecursiveMutex, OwnerTakesItAgainAndOthersWait) {
  RecursiveMutex mutex;
  ASSERT_EQ(mutex.acquire(), 0);
  ASSERT_EQ(mutex.acquire(), 0);

  testsupport::WaitingThread other([&] {
    mutex.acquire();
    mutex.release();
  });
  EXPECT_TRUE(other.blocks()) << "another thread waits for the owner";
  EXPECT_EQ(mutex.release(), 0);
  EXPECT_FALSE(other.done()) << "one release of two acquisitions must keep the lock";
  EXPECT_EQ(mutex.release(), 0) << "the owner still holds it once";
  other.join();
  // The other thread has taken and given back the mutex by now, so this thread owns nothing and
  // the extra release is refused.
  EXPECT_EQ(mutex.release(), EPERM) << "given back as often as taken";
}

TEST(RecursiveMutex, ReleaseByNonOwnerFails) {
  RecursiveMutex mutex;
  mutex.acquire();
  int result = 0;
  std::thread other([&] { result = mutex.release(); });
  other.join();
  EXPECT_EQ(result, EPERM);
  // The refused release left the lock with this thread, so its own release still succeeds.
  EXPECT_EQ(mutex.release(), 0);
}

TEST(SystemError, TextOfCodes) {
  EXPECT_EQ(errorText(0), "");
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  EXPECT_EQ(errorText(987654), "Unknown error code 987654");
  EXPECT_EQ(errorText(-3), "Unknown error code -3");
}

TEST(Thread, IdsDifferPerThreadAndStayStable) {
  const uint32_t mine = currentThreadId();
  EXPECT_EQ(mine, currentThreadId());
  uint32_t theirs = mine;
  std::thread other([&] { theirs = currentThreadId(); });
  other.join();
  EXPECT_NE(mine, theirs);
}

}  // namespace
}  // namespace qelm::platform
