// A piece of a test run where the kernel makes no unnamed files: in a forked child whose
// openat with O_TMPFILE fails with EOPNOTSUPP, as on a file system without them, so that a test
// sees the way code takes there on any machine.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

/// Runs `body` in a forked child of the calling (single-threaded) process, after a seccomp filter
/// made every openat with O_TMPFILE fail with EOPNOTSUPP there. Returns what `body` returned, or
/// what went wrong (the filter refused, an exception, the child's end) in its place. Nothing
/// `body` does reaches the parent but its text and the files it leaves.
std::string runWithoutTmpfile(const std::function<std::string()>& body);

}  // namespace testsupport
