/*
 * Tests CGuard with a counting lock, an ACE_Token and a recursive CMutex: one acquire on
 * construction and one release on destruction, also when an exception leaves the scope, and
 * nesting on the recursive mutex.
 */
#include "standard/CGuard.h"

#include <gtest/gtest.h>

#include <ace/Token.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "standard/CMutex.h"

namespace qelm {
namespace {

struct CountingLock {
  int acquires = 0;
  int releases = 0;
  // Both calls return -1, so the counts show the guard goes on whatever the result.
  int acquire() { return ++acquires, -1; }  // failures are ignored
  int release() { return ++releases, -1; }
};

TEST(CGuard, AcquiresOnceAndReleasesOnceAlsoOnException) {
  CountingLock lock;
  {
    CGuard<CountingLock> guard(lock);
    EXPECT_EQ(lock.acquires, 1);
    EXPECT_EQ(lock.releases, 0);
  }
  EXPECT_EQ(lock.releases, 1);

  EXPECT_THROW(
      {
        CGuard<CountingLock> guard(lock);
        throw std::runtime_error("leave");
      },
      std::runtime_error);
  EXPECT_EQ(lock.acquires, 2);
  EXPECT_EQ(lock.releases, 2);
}

// Whether another thread could take the token without waiting.
bool otherThreadCanTake(ACE_Token& token) {
  bool taken = false;
  // The probe runs on a second thread, so the result reflects whether the test thread still holds
  // the token.
  std::thread other([&] {
    taken = token.tryacquire() == 0;
    if (taken) token.release();
  });
  other.join();
  return taken;
}

TEST(CGuard, HoldsAnAceTokenForTheScopeAndReleasesItOnException) {
  ACE_Token token;
  try {
    CGuard<ACE_Token> guard(token);
    EXPECT_FALSE(otherThreadCanTake(token));
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(otherThreadCanTake(token));
}

TEST(CGuard, NestsOnARecursiveMutex) {
  CMutex mutex;
  {
    CGuard<CMutex> outer(mutex);
    CGuard<CMutex> inner(mutex);
  }
  // After both guards are gone, one more release fails with EPERM, so the mutex's holds are back
  // to zero.
  EXPECT_EQ(mutex.release(), EPERM) << "both guards released their hold";
}

}  // namespace
}  // namespace qelm
