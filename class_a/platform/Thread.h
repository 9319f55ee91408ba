// Thread identity; stands in for GetCurrentThreadId.
#pragma once

#include <cstdint>

namespace qelm::platform {

/// The kernel's id of the calling thread (gettid), the key of the task registry, the per-thread
/// map and the log's thread column.
uint32_t currentThreadId();

}  // namespace qelm::platform
