#include "platform/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qelm::platform {

int openRegularFile(const std::string& path, int flags, struct stat* status, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat& found = status != nullptr ? *status : own;
  int error = 0;
  if (::fstat(fd, &found) != 0) {
    error = errno;
  } else if (!S_ISREG(found.st_mode)) {
    error = S_ISDIR(found.st_mode) ? EISDIR : EINVAL;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace qelm::platform
