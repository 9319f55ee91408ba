#include "ace_ext/MonotonicTimerHeap.h"

#include <ctime>

ACE_Time_Value monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return ACE_Time_Value(now);
}

ACE_Timer_Heap* newMonotonicTimerHeap() {
  auto* heap = new ACE_Timer_Heap();
  heap->set_time_policy(ACE_FPointer_Time_Policy(&monotonicNow));
  return heap;
}
