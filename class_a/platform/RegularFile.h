// Opening local files safely: a file that must be a regular one (configuration, key and value
// files, an upload's source), opened without waiting on a FIFO; and the walk of a path that
// follows a symbolic link only where the kernel's rule for links in shared folders would.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace qelm::platform {

/// Opens `name` in the folder `folder` (AT_FDCWD: the working folder) with `flags`, close-on-exec
/// added, without waiting: the open is made with O_NONBLOCK, which a FIFO would otherwise need to
/// return before its other end is open (a FIFO opened for writing that no process reads fails
/// with the kernel's ENXIO). The descriptor then loses O_NONBLOCK again, unless `flags` asked for
/// it, so that its reads and writes wait as any do. Returns the descriptor, or -1 with errno
/// telling why and nothing left open. `mode` is the new file's mode with O_CREAT.
int openWithoutWaiting(int folder, const std::string& name, int flags, mode_t mode = 0);

/// Opens `name` in the folder `folder` as `openWithoutWaiting` does and keeps the descriptor only
/// when it names a regular file. Opening a folder succeeds on Linux, so the type is checked on the
/// open descriptor: a folder gives EISDIR (what opening one gives elsewhere), any other kind of
/// file EINVAL (a FIFO among them, never waited for). Returns the descriptor, or -1 with errno
/// telling why and nothing left open. `status`, when given, receives the file's status; `mode` is
/// the new file's mode with O_CREAT.
int openRegularFile(int folder, const std::string& name, int flags, struct stat* status = nullptr,
                    mode_t mode = 0);
/// The same for `path` from the working folder.
int openRegularFile(const std::string& path, int flags, struct stat* status = nullptr,
                    mode_t mode = 0);

/// The kernel's rules for what one user's program may trust in a folder that others can write,
/// such as /tmp, where another user may have planted it, at their strictest level whatever the
/// system's setting: a symbolic link may be followed (fs.protected_symlinks) by `follower` when
/// the follower owns it, when the folder holding it (`folder`, its status) is not both sticky
/// and writable by others, or when the link's owner owns that folder; an existing regular file
/// or FIFO may be written into or replaced (fs.protected_regular, fs.protected_fifos, level 2) by
/// `writer` alike, where the folder counts as shared when it is sticky and writable by others or
/// by its group.
bool mayFollowLink(uid_t linkOwner, const struct stat& folder, uid_t follower);
bool mayWriteInto(uid_t fileOwner, const struct stat& folder, uid_t writer);

/// An entry as `resolvePath` finds it: the folder that holds it, open as a path only (O_PATH),
/// and the entry's name there (it may not exist). Owns the folder's descriptor.
class PathEntry {
 public:
  PathEntry() = default;
  ~PathEntry();
  PathEntry(PathEntry&& other) noexcept;
  PathEntry& operator=(PathEntry&& other) noexcept;
  PathEntry(const PathEntry&) = delete;
  PathEntry& operator=(const PathEntry&) = delete;

  /// The folder's descriptor; -1 when none was found.
  int folder() const { return _folder; }
  const std::string& name() const { return _name; }
  /// Hands the folder's descriptor to the caller, who closes it; the entry holds none after.
  int release();
  /// Takes `folder` (closing the one held) and `name`.
  void reset(int folder, std::string name);

 private:
  int _folder = -1;
  std::string _name;
};

/// Walks `path` from the folder `start` (AT_FDCWD: the working folder) as the kernel does, one
/// name at a time, following every symbolic link on the way (relative or absolute, links within
/// links, at most 40) but only where `mayFollowLink` lets the effective user follow it, whatever
/// the system's setting is. A link on /proc (/proc/self, a process's cwd or root, its links to
/// what it has open) is never walked by its text, which is only what the kernel shows of what it
/// leads to: the kernel follows it, and on the way it must lead to a folder (else ENOTDIR). The
/// last name's link is followed too when `followLast` says so; a path ending in "/" names a
/// folder, and its entry is "." in it. Returns 0 and fills `entry` with the folder holding the
/// last name (held open, so that nothing swapped in later leads elsewhere) and that name, which
/// need not exist; or an error number as an open would give it: EACCES for a link that may not be
/// followed, ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG... When the last link followed is one on /proc,
/// `entry` is that link itself, and `procLink`, when given, is set: only an open without
/// O_NOFOLLOW leads where it does.
int resolvePath(int start, const std::string& path, bool followLast, PathEntry& entry,
                bool* procLink = nullptr);

/// What `findPath` found at the end of a path.
struct FoundPath {
  /// The folder that holds the last name (held open) and the name.
  PathEntry entry;
  /// Whether the name holds anything; `status` is then its status, taken without following a
  /// link (a link's own when the link leads nowhere), or what a link on /proc leads to.
  bool exists = false;
  struct stat status {};
  /// For a link that leads nowhere: why, as an open through it would say (ENOENT when its text
  /// names nothing, ELOOP...); 0 otherwise.
  int linkError = 0;
  /// Whether the path ends in one of /proc's links (what /dev/stdout, /dev/fd/N and
  /// /proc/self/fd/N lead to): `entry` is that link in its folder on /proc, and `status` is what
  /// the kernel opens through it, the file a process has open, whatever name that file has now.
  /// Only the kernel follows it: it is opened without O_NOFOLLOW.
  bool procLink = false;
};

/// Walks `path` from the working folder as `resolvePath` does, the last name's link too, and
/// looks at what is there. A last link that leads nowhere stays the entry, with `linkError`; one
/// whose way ends in /proc where no descriptor is open gives ENOENT. So a caller opens `entry`'s
/// name in its folder with O_NOFOLLOW (without it for a `procLink`) and gets what the walk
/// approved, whatever is swapped in elsewhere meanwhile. Returns 0 with `found` filled, or an
/// error number as `resolvePath` gives it (EACCES for any link, the last too, that may not be
/// followed).
int findPath(const std::string& path, FoundPath& found);

/// For a `link` that `findPath` found to be one of /proc's links to a regular file: walks the
/// name the kernel shows for that file (the link's text) as `findPath` does, and fills `named`
/// only when the name leads to that very file (the same device and inode). Returns 0, ESTALE when
/// it leads elsewhere or nowhere (the file deleted, renamed or replaced since it was opened, a
/// file that never had a name), or EINVAL for a `link` that is no such link.
int findShownName(const FoundPath& link, FoundPath& named);

}  // namespace qelm::platform
