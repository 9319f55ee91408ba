/*
 * Caches the kernel's thread id per thread, so gettid runs once.
 */
#include "platform/Thread.h"

#include <unistd.h>

namespace qelm::platform {

uint32_t currentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

}  // namespace qelm::platform
