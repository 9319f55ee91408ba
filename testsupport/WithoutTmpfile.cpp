#include "testsupport/WithoutTmpfile.h"

#include "testsupport/RefusedCalls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

std::string runWithoutTmpfile(const std::function<std::string()>& body) {
  // openat whose flags (its third argument) hold O_TMPFILE's own bit; O_TMPFILE also carries
  // O_DIRECTORY, which alone is no unnamed file.
  constexpr uint32_t kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
  return runRefusing({{__NR_openat, EOPNOTSUPP, 2, kTmpfileBit}}, [&body]() -> std::string {
    // The filter is known to hold only once an unnamed file is refused.
    const int unnamed = ::openat(AT_FDCWD, "/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      ::close(unnamed);
      return "an unnamed file was made after all";
    }
    if (errno != EOPNOTSUPP) return std::string("O_TMPFILE: ") + std::strerror(errno);
    return body();
  });
}

}  // namespace testsupport
