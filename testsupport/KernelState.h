// What the kernel says of a process or thread of this machine, for tests that wait until another
// one got somewhere (asleep, stopped) instead of guessing how long that takes.
#pragma once

#include <string>

namespace testsupport {

/// The state letter ('R', 'S', 'D', 'T', ...) in the /proc "stat" record at `statPath`
/// (/proc/PID/stat, /proc/self/task/TID/stat), or 0 when there is no such record.
char kernelState(const std::string& statPath);

/// Whether the process whose /proc "status" record is at `statusPath` (/proc/PID/status) has a
/// handler of its own for `signal` (its "SigCgt" mask); false when there is no such record.
bool catchesSignal(const std::string& statusPath, int signal);

}  // namespace testsupport
