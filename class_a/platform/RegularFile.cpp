#include "platform/RegularFile.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>
#include <vector>

namespace qelm::platform {

namespace {

// The kernel's limit on the links one walk follows (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes.
class Held {
 public:
  explicit Held(int fd = -1) : _fd(fd) {}
  ~Held() { reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int get() const { return _fd; }
  int release() { return std::exchange(_fd, -1); }
  void reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd;
};

// Puts the names of `text` in front of the names still to walk; a text ending in "/" names a
// folder, whose entry is "." in it. A text that is not empty always gives a name.
void walkFirst(std::deque<std::string>& pending, const std::string& text) {
  std::vector<std::string> names;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) names.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!text.empty() && text.back() == '/') names.emplace_back(".");
  pending.insert(pending.begin(), names.begin(), names.end());
}

// The text of the link `link` (opened with O_PATH | O_NOFOLLOW); an error number on failure.
int linkText(int link, std::string& text) {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
  if (length < 0) return errno;
  if (static_cast<size_t>(length) >= buffer.size()) return ENAMETOOLONG;
  text.assign(buffer.data(), static_cast<size_t>(length));
  return 0;
}

// The kernel's rules for links, files and FIFOs in shared folders: what another user owns in a
// sticky folder that `writers` (of the folder's mode bits) may write, and that user does not own
// the folder either, may have been planted there.
bool mayTrustInFolder(uid_t owner, const struct stat& folder, uid_t user, mode_t writers) {
  return owner == user || (folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & writers) == 0 ||
         owner == folder.st_uid;
}

// Whether what `fd` holds (a folder, a link opened as it is) is on /proc's file system, asked of
// the descriptor, not of a name.
bool onProc(int fd) {
  struct statfs fileSystem {};
  return ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

int openWithoutWaiting(int folder, const std::string& name, int flags, mode_t mode) {
  const int fd = ::openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0 || (flags & O_NONBLOCK) != 0) return fd;
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0 && ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == 0) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

int openRegularFile(int folder, const std::string& name, int flags, struct stat* status,
                    mode_t mode) {
  const int fd = openWithoutWaiting(folder, name, flags, mode);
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

int openRegularFile(const std::string& path, int flags, struct stat* status, mode_t mode) {
  return openRegularFile(AT_FDCWD, path, flags, status, mode);
}

bool mayFollowLink(uid_t linkOwner, const struct stat& folder, uid_t follower) {
  // fs.protected_symlinks has one level: folders that others may write.
  return mayTrustInFolder(linkOwner, folder, follower, S_IWOTH);
}

bool mayWriteInto(uid_t fileOwner, const struct stat& folder, uid_t writer) {
  // fs.protected_regular and fs.protected_fifos at their strictest level (2): folders that others
  // or the folder's group may write.
  return mayTrustInFolder(fileOwner, folder, writer, S_IWOTH | S_IWGRP);
}

PathEntry::~PathEntry() { reset(-1, std::string()); }

PathEntry::PathEntry(PathEntry&& other) noexcept
    : _folder(other.release()), _name(std::move(other._name)) {}

PathEntry& PathEntry::operator=(PathEntry&& other) noexcept {
  if (this != &other) reset(other.release(), std::move(other._name));
  return *this;
}

int PathEntry::release() { return std::exchange(_folder, -1); }

void PathEntry::reset(int folder, std::string name) {
  if (_folder >= 0) ::close(_folder);
  _folder = folder;
  _name = std::move(name);
}

int resolvePath(int start, const std::string& path, bool followLast, PathEntry& entry,
                bool* procLink) {
  if (procLink != nullptr) *procLink = false;
  if (path.empty()) return ENOENT;
  Held folder(::openat(start, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return errno;
  std::deque<std::string> pending;
  walkFirst(pending, path);
  const uid_t follower = ::geteuid();
  int links = 0;
  for (;;) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (last && !followLast) {
      entry.reset(folder.release(), std::move(name));
      return 0;
    }
    // Opened as it is, so that what is looked at is what is walked through.
    Held found(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (found.get() < 0) {
      if (errno != ENOENT || !last) return errno;
      entry.reset(folder.release(), std::move(name));
      return 0;
    }
    struct stat status {};
    if (::fstat(found.get(), &status) != 0) return errno;
    if (S_ISLNK(status.st_mode)) {
      struct stat holder {};
      if (++links > kMaxLinks) return ELOOP;
      if (::fstat(folder.get(), &holder) != 0) return errno;
      if (!mayFollowLink(status.st_uid, holder, follower)) return EACCES;
      if (onProc(found.get())) {
        // One of /proc's links: its text is only what the kernel shows of what it leads to (the
        // old name of a file deleted or renamed since, "pipe:[N]"), so only the kernel follows it.
        if (last) {
          if (procLink != nullptr) *procLink = true;
          entry.reset(folder.release(), std::move(name));
          return 0;
        }
        Held followed(::openat(folder.get(), name.c_str(), O_PATH | O_CLOEXEC));
        if (followed.get() < 0) return errno;
        if (::fstat(followed.get(), &status) != 0) return errno;
        if (!S_ISDIR(status.st_mode)) return ENOTDIR;
        folder.reset(followed.release());
        continue;
      }
      std::string text;
      if (const int error = linkText(found.get(), text); error != 0) return error;
      if (text.empty()) return ENOENT;
      if (text[0] == '/') {
        folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) return errno;
      }
      walkFirst(pending, text);
      continue;
    }
    if (last) {
      entry.reset(folder.release(), std::move(name));
      return 0;
    }
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    folder.reset(found.release());
  }
}

int findPath(const std::string& path, FoundPath& found) {
  found = FoundPath();
  PathEntry entry;
  if (const int error = resolvePath(AT_FDCWD, path, false, entry); error != 0) return error;
  struct stat status {};
  if (::fstatat(entry.folder(), entry.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    found.entry = std::move(entry);
    return 0;
  }
  if (S_ISLNK(status.st_mode)) {
    PathEntry linked;
    bool procLink = false;
    int why = resolvePath(entry.folder(), entry.name(), true, linked, &procLink);
    if (why == EACCES) return why;
    if (why == 0 && procLink) {
      // What the kernel's link leads to, as the kernel opens it.
      Held through(::openat(linked.folder(), linked.name().c_str(), O_PATH | O_CLOEXEC));
      struct stat target {};
      if (through.get() >= 0 && ::fstat(through.get(), &target) == 0) {
        found.entry = std::move(linked);
        found.exists = true;
        found.status = target;
        found.procLink = true;
        return 0;
      }
      return errno;  // never the link walked through taken for a name to replace
    }
    if (why == 0) {
      struct stat target {};
      if (::fstatat(linked.folder(), linked.name().c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        why = errno;
        // A descriptor that is not open: its name on /proc is no link to replace.
        if (why == ENOENT && onProc(linked.folder())) return ENOENT;
      } else if (S_ISLNK(target.st_mode)) {
        why = ELOOP;  // a link put there since the walk passed
      } else {
        found.entry = std::move(linked);
        found.exists = true;
        found.status = target;
        return 0;
      }
    }
    found.linkError = why;
  }
  found.entry = std::move(entry);
  found.exists = true;
  found.status = status;
  return 0;
}

int findShownName(const FoundPath& link, FoundPath& named) {
  named = FoundPath();
  if (!link.procLink || !S_ISREG(link.status.st_mode)) return EINVAL;
  // What the kernel shows is a whole path; anything else names no place to look.
  Held opened(
      ::openat(link.entry.folder(), link.entry.name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  FoundPath walked;
  if (opened.get() < 0 || linkText(opened.get(), text) != 0 || text.empty() || text[0] != '/' ||
      findPath(text, walked) != 0 || !walked.exists || walked.procLink ||
      !S_ISREG(walked.status.st_mode) || walked.status.st_dev != link.status.st_dev ||
      walked.status.st_ino != link.status.st_ino) {
    return ESTALE;
  }
  named = std::move(walked);
  return 0;
}

}  // namespace qelm::platform
