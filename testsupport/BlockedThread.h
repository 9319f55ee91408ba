// Waiting until another thread of this process is blocked in poll, read from the kernel's record
// of the system call each thread sits in (/proc/self/task/TID/syscall). A test that must act while
// another thread waits (wake it, change what it waits on) waits for that state instead of
// sleeping and hoping the thread got there first.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace testsupport {

/// The calling thread's id, to hand to the thread that waits for it.
pid_t currentThreadId();

/// Waits until thread `thread` of this process sits in poll or ppoll, looking every millisecond.
/// True once it does; false when `within` passed first (so also when there is no such thread).
bool waitUntilPolling(pid_t thread, std::chrono::milliseconds within);

}  // namespace testsupport
