#include "platform/RecursiveMutex.h"

namespace qelm::platform {

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&_mutex); }

int RecursiveMutex::acquire() { return pthread_mutex_lock(&_mutex); }

// A recursive pthread mutex refuses an unlock by a thread that does not own it (EPERM).
int RecursiveMutex::release() { return pthread_mutex_unlock(&_mutex); }

}  // namespace qelm::platform
