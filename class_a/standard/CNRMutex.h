// A non-recursive lock over ACE_Mutex. Thread scope: an unnamed process-scope ACE mutex does not
// lock at all on Linux.
#pragma once

#include <ace/Mutex.h>

namespace qelm {

class CNRMutex : public ACE_Mutex {
 public:
  CNRMutex() : ACE_Mutex(USYNC_THREAD) {}
  virtual ~CNRMutex() = default;
  CNRMutex(const CNRMutex&) = delete;
  CNRMutex& operator=(const CNRMutex&) = delete;

  int acquire() { return ACE_Mutex::acquire(); }
  int release() { return ACE_Mutex::release(); }
};

}  // namespace qelm
