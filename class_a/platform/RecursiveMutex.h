// A recursive, owner-checked mutex; stands in for an unnamed Windows mutex object
// (CreateMutexA / WaitForSingleObject / ReleaseMutex / CloseHandle).
#pragma once

#include <pthread.h>

namespace qelm::platform {

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  /// Waits without time limit; the owning thread may take it again. Returns 0.
  int acquire();
  /// Gives back one acquisition. Returns 0, or EPERM when the calling thread does not own it.
  int release();

 private:
  pthread_mutex_t _mutex;
};

}  // namespace qelm::platform
