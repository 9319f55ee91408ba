/*
 * Sleeps the calling thread for whole milliseconds; zero or less only yields the processor.
 */
#include "platform/Sleep.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace qelm::platform {

void sleepMilliseconds(int64_t milliseconds) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // On EINTR nanosleep leaves the unslept time in `rest`, so each retry sleeps only what remains.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace qelm::platform
