// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
// Also the small whole-file helpers that tests use on the folders they serve.
#pragma once

#include "testsupport/UdpSocket.h"

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  /// Creates the folder (mode 0700) named prefix + six random characters. Throws
  /// std::system_error when it cannot be made.
  explicit TempDir(const std::string& prefix = "corval-test-");
  /// Removes the folder recursively; errors are ignored (a test must not die in clean-up).
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return _path; }
  /// path() + "/" + name; name may hold further folders.
  std::string file(const std::string& name) const;
  /// Writes `bytes` to file(name), replacing it, and returns that path. Throws std::system_error.
  std::string write(const std::string& name, const std::string& bytes) const;
  /// Makes the folder file(name) (mode 0700; its parent must exist) and returns its path. Throws
  /// std::system_error.
  std::string makeFolder(const std::string& name) const;
  /// The same with the permission bits `mode` set in full (the umask does not apply; 01777 makes
  /// a shared folder like /tmp), owned by `owner` (user and group) unless that is -1. Throws
  /// std::system_error.
  std::string makeFolder(const std::string& name, mode_t mode, uid_t owner = -1) const;

 private:
  std::string _path;
};

/// Writes bytes to path, replacing the file. Throws std::system_error on failure.
void writeFileBytes(const std::string& path, const Bytes& bytes);
/// The whole file. Throws std::system_error when it cannot be opened or read.
Bytes readFileBytes(const std::string& path);
/// The whole file as text; "" when it cannot be read (a log that is not there yet). Never throws.
std::string readFileText(const std::string& path);
/// The file's lines without their "\n"; a last line without one ends in "<no line end>". A file
/// that does not exist has no lines. Throws std::system_error when it cannot be read.
std::vector<std::string> readFileLines(const std::string& path);
/// The names in a folder (without "." and ".."), sorted. Throws std::filesystem::filesystem_error.
std::vector<std::string> namesIn(const std::string& folder);
/// Sets the file's access and modification time to `seconds`; its modification time in seconds
/// (-1 when it has none to give). Throw std::system_error / never throw.
void setModified(const std::string& path, time_t seconds);
time_t modified(const std::string& path);

}  // namespace testsupport
