// The timer heap that both reactors make for themselves: ACE's timer heap read through
// CLOCK_MONOTONIC, so that a step of the wall clock (NTP, a user setting the date) neither fires
// nor holds back a retransmission time-out.
#pragma once

#include <ace/Time_Value.h>
// The timer heap's lock type must be declared before the heap.
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Timer_Heap.h>

/// CLOCK_MONOTONIC as an ACE time.
ACE_Time_Value monotonicNow();

/// A new timer heap on monotonicNow, owned by the caller.
ACE_Timer_Heap* newMonotonicTimerHeap();
