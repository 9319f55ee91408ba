/*
 * Implements TempDir on top of mkdtemp and std::filesystem, together with whole-file helpers built
 * on raw POSIX calls. Reads and writes retry on EINTR and loop over short transfers; failures
 * throw std::system_error carrying errno, the operation and the path. Only the destructor,
 * readFileText and modified swallow errors.
 */
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; with no TMPDIR the pattern is "/tmp/corval-test-XXXXXX".
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  _path = buffer.data();
}

TempDir::~TempDir() {
  // Every call below uses the error_code overloads, so the destructor never throws.
  std::error_code ignored;
  // Folders a test made read-only would stop remove_all; give the owner write access back.
  for (auto it = std::filesystem::recursive_directory_iterator(_path, ignored);
       !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The root itself is not visited by the iterator, so it gets its own call.
  std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(_path, ignored);
}

std::string TempDir::file(const std::string& name) const { return _path + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string target = file(name);
  writeFileBytes(target, Bytes(bytes.begin(), bytes.end()));
  return target;
}

std::string TempDir::makeFolder(const std::string& name) const {
  const std::string target = file(name);
  // The umask still applies to the 0700 here, and the parent folder must already exist.
  if (::mkdir(target.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + target);
  }
  return target;
}

std::string TempDir::makeFolder(const std::string& name, mode_t mode, uid_t owner) const {
  const std::string target = makeFolder(name);
  // chmod after mkdir sets the mode in full, including bits the umask would remove, such as those
  // of 01777.
  if (::chmod(target.c_str(), mode) != 0) {
    throw std::system_error(errno, std::generic_category(), "chmod " + target);
  }
  // The same id is used for both the user and the group; -1 skips the chown.
  if (owner != static_cast<uid_t>(-1) && ::chown(target.c_str(), owner, owner) != 0) {
    throw std::system_error(errno, std::generic_category(), "chown " + target);
  }
  return target;
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
  // O_TRUNC makes a shorter write replace a longer file completely; O_CLOEXEC keeps the descriptor
  // out of child programs.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, because close could change it.
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "write " + path);
    }
    done += static_cast<size_t>(n);
  }
  // Errors from close are reported too, since the data may only fail to land at that point.
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close " + path);
}

std::string readFileText(const std::string& path) {
  try {
    // Any failure to open or read, such as a log that does not exist yet, gives "".
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::system_error&) {
    return std::string();
  }
}

Bytes readFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  Bytes bytes;
  // Reads in 64 KiB chunks until read returns 0 at the end of the file.
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "read " + path);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

std::vector<std::string> readFileLines(const std::string& path) {
  std::vector<std::string> lines;
  // Only ENOENT means "no lines"; any other problem reaches readFileBytes, which throws. For
  // example, "a\nb" gives {"a", "b<no line end>"}, "a\n" gives {"a"}, and an empty file gives no
  // lines.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return lines;
  const Bytes bytes = readFileBytes(path);
  std::string line;
  for (const uint8_t byte : bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line + "<no line end>");
  return lines;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

void setModified(const std::string& path, time_t seconds) {
  // Both the access time and the modification time are set, with zero nanoseconds; flag 0 follows
  // symlinks.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "utimensat " + path);
  }
}

time_t modified(const std::string& path) {
  struct stat status {};
  // -1 when stat fails; otherwise whole seconds only.
  if (::stat(path.c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec;
}

}  // namespace testsupport
