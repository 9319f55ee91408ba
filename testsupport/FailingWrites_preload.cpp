// Loaded into a program under test with LD_PRELOAD: write() on a file below the folder that
// QELM_FAIL_WRITES_IN names fails with the error number QELM_FAIL_WRITES_ERRNO, as a failing disk
// (EIO), a full quota (EDQUOT) or a medium pulled out (ENOMEDIUM) would make it fail. Every other
// write goes to the C library. Built without the sanitizers, so that it loads into any build.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

// Whether `handle` is open on a file below the folder (an absolute path without a trailing "/").
bool below(int handle, const char* folder) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const size_t prefix = strlen(folder);
  return prefix != 0 && strncmp(path, folder, prefix) == 0 && path[prefix] == '/';
}

}  // namespace

extern "C" ssize_t write(int handle, const void* data, size_t size) {
  static const WriteCall next = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  const char* folder = getenv("QELM_FAIL_WRITES_IN");
  const char* number = getenv("QELM_FAIL_WRITES_ERRNO");
  if (folder != nullptr && number != nullptr && below(handle, folder)) {
    errno = atoi(number);
    return -1;
  }
  return next(handle, data, size);
}
