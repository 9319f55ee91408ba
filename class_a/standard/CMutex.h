// A recursive lock owned by the thread that took it (as a Windows mutex object is in the library's
// design); each acquisition needs its own release, and a release by another thread fails.
#pragma once

#include "platform/RecursiveMutex.h"

namespace qelm {

class CMutex {
 public:
  CMutex() = default;
  virtual ~CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  /// Waits without time limit. Returns 0.
  int acquire() { return _mutex.acquire(); }
  /// Returns 0, or EPERM when the calling thread does not hold the lock.
  int release() { return _mutex.release(); }

 private:
  platform::RecursiveMutex _mutex;
};

}  // namespace qelm
