// Millisecond sleep; stands in for the Windows Sleep call.
#pragma once

#include <cstdint>

namespace qelm::platform {

/// Suspends the calling thread for `milliseconds`, resuming after signals (EINTR). 0 yields the
/// processor; a negative count sleeps 0.
void sleepMilliseconds(int64_t milliseconds);

}  // namespace qelm::platform
