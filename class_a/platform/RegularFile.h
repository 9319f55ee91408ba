// Opening a file that must be a regular one (configuration, key and value files).
#pragma once

#include <sys/stat.h>

#include <string>

namespace qelm::platform {

/// Opens `path` with `flags` (close-on-exec added) and keeps the descriptor only when it names a
/// regular file. Opening a folder succeeds on Linux, so the type is checked on the open
/// descriptor: a folder gives EISDIR (what opening one gives elsewhere), any other kind of file
/// EINVAL. Returns the descriptor, or -1 with errno telling why and nothing left open. `status`,
/// when given, receives the file's status; `mode` is the new file's mode with O_CREAT.
int openRegularFile(const std::string& path, int flags, struct stat* status = nullptr,
                    mode_t mode = 0);

}  // namespace qelm::platform
