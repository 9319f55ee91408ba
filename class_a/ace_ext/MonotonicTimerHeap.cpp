#include "ace_ext/MonotonicTimerHeap.h"

#include <chrono>

// Read by the timer queue several times for every datagram: the library's steady clock is
// CLOCK_MONOTONIC and hands its reading back as a value (what that saves per block is in
// docs/benchmarks.md).
ACE_Time_Value monotonicNow() {
  return ACE_Time_Value(std::chrono::steady_clock::now().time_since_epoch());
}

ACE_Timer_Heap* newMonotonicTimerHeap() {
  auto* heap = new ACE_Timer_Heap();
  heap->set_time_policy(ACE_FPointer_Time_Policy(&monotonicNow));
  return heap;
}
