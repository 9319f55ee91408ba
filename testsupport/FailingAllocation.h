// Makes one allocation of the calling thread fail, so that a test sees what code does when memory
// runs out at a chosen point of its work, without a real memory limit (under which the
// sanitizers' run-time cannot run). FailingAllocation.cpp replaces the program's global operator
// new and delete (malloc and free beneath, as the standard ones), so only a program of its own
// links it (CMake target testsupport_failing_allocation): elsewhere the address sanitizer keeps
// checking that every delete matches its new.
#pragma once

#include <cstdint>

namespace testsupport {

/// While it lives, the calling thread's allocations through operator new are counted, and the
/// `nth` of them (1: the next one) throws std::bad_alloc (a nothrow form returns null); 0 fails
/// none and only counts. The allocations before and after it succeed, as they do when the memory
/// that the failure's unwinding frees is enough for what follows. One at a time on a thread.
class FailingAllocation {
 public:
  explicit FailingAllocation(uint64_t nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  /// The allocations counted so far, the failed one included.
  uint64_t count() const;
  /// Whether the `nth` allocation has come and failed.
  bool failed() const;
};

}  // namespace testsupport
