/*
 * Each sleep form is turned into a (seconds, nanoseconds) pair, then into one millisecond count
 * for the platform sleep.
 */
#include "standard/CSleep.h"

#include "platform/Sleep.h"

namespace qelm {

int64_t CSleep::totalMilliseconds(int32_t seconds, int32_t nanoseconds) {
  // For example, milliseconds(1500) passes (1, 500000000), giving 1000 + 500 = 1500 ms;
  // nanoseconds(999999) gives 0 ms.
  const int64_t total = static_cast<int64_t>(seconds) * 1000 + nanoseconds / 1000000;
  return total < 0 ? 0 : total;
}

void CSleep::sleep(int32_t seconds, int32_t nanoseconds) {
  platform::sleepMilliseconds(totalMilliseconds(seconds, nanoseconds));
}

void CSleep::seconds(int32_t s) { sleep(s, 0); }

void CSleep::milliseconds(int32_t ms) { sleep(ms / 1000, (ms % 1000) * 1000000); }

void CSleep::usleep(int32_t us) { sleep(us / 1000000, (us % 1000000) * 1000); }

void CSleep::nanoseconds(int32_t ns) { sleep(0, ns); }

}  // namespace qelm
