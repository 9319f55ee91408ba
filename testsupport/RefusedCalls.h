// A piece of a test run where chosen system calls fail as they do on a file system or kernel that
// lacks them: in a forked child under a seccomp filter, so that a test sees the way code takes
// there on any machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

/// A system call that fails with the error number `error` without reaching the kernel: every call
/// of the call `number` (a __NR_ value of x86-64), or with `argument` set (0 to 5), only a call
/// whose argument of that index holds one of `bits` in its low 32 bits.
struct RefusedCall {
  long number;
  int error;
  int argument = -1;
  uint32_t bits = 0;
};

/// Runs `body` in a forked child of the calling (single-threaded) process, after a seccomp filter
/// made every call in `refused` fail there. Returns what `body` returned, or what went wrong (the
/// filter refused, an exception, the child's end) in its place. Nothing `body` does reaches the
/// parent but its text and the files it leaves.
std::string runRefusing(const std::vector<RefusedCall>& refused,
                        const std::function<std::string()>& body);

}  // namespace testsupport
