#include "tftp_base/CTFTPFDManager.h"

#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "standard/CException.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"
#include "tftp_base/CDescriptor.h"

#include <ace/ACE.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_stat.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using qelm::CMessage;

// New data files: read-write for the owner, readable for the rest; the umask applies.
constexpr mode_t kFileMode = 0644;
// A download's hidden file until it is complete.
constexpr mode_t kPrivateFileMode = 0600;
// New directories: the same with search rights.
constexpr mode_t kDirectoryMode = 0755;
// Where the kernel keeps a file's access ACL.
constexpr const char* kAccessAcl = "system.posix_acl_access";
// How many names a temporary file tries before the folder counts as unusable.
constexpr int kTemporaryAttempts = 64;
// What a hidden file's name puts between the file's name and its letters.
constexpr char kPartSuffix[] = ".part-";
// The letters that make a temporary file's name unique.
constexpr size_t kRandomLetters = 6;

ACE_OFF_T fileOffset(const qelm::CFileOffset& offset) {
  const uint64_t high = static_cast<uint32_t>(offset.highPart());
  return static_cast<ACE_OFF_T>(high << 32 | static_cast<uint32_t>(offset.lowPart()));
}

CDescriptor& own(CIDescriptor* descriptor) {
  // Every descriptor this manager hands out is a CDescriptor.
  return *static_cast<CDescriptor*>(descriptor);
}

// The temporary files now open, for a signal handler to remove: a slot's folder and name are
// written before it is marked used and read only while it is, so the handler never sees half a
// name; the folder stays open while the slot is used.
struct TemporarySlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> used{false};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
constexpr int kTemporarySlots = 8;
TemporarySlot temporarySlots[kTemporarySlots];
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the slots");

// The slot now holding `name` in `folder`, or -1 when every slot is taken (the file is then
// removed only by the normal paths).
int rememberTemporary(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    bool expected = false;
    if (!temporarySlots[i].claimed.compare_exchange_strong(expected, true)) continue;
    temporarySlots[i].folder = folder;
    std::memcpy(temporarySlots[i].name, name.c_str(), name.size() + 1);
    temporarySlots[i].used.store(true);
    return i;
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot < 0) return;
  temporarySlots[slot].used.store(false);
  temporarySlots[slot].claimed.store(false);
}

// kRandomLetters letters for a temporary name: from the kernel's random source when it answers, else from
// the clock and the process id. The exclusive create decides; the letters only make a clash rare.
std::string randomLetters() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLetters];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static uint64_t counter = 0;
    uint64_t mix = static_cast<uint64_t>(ACE_OS::gettimeofday().usec()) ^
                   (static_cast<uint64_t>(ACE_OS::getpid()) << 20) ^ (++counter << 40);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  std::string letters;
  for (const unsigned char b : bytes) letters.push_back(kLetters[b % (sizeof kLetters - 1)]);
  return letters;
}

// The path of `name` in `folder` as the kernel names the folder now, for a message; the name alone
// when it cannot tell.
std::string pathIn(int folder, const std::string& name) {
  char text[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text || text[0] != '/') return name;
  std::string path(text, static_cast<size_t>(length));
  if (path.back() != '/') path += '/';
  return path + name;
}

// `headline` with the local name `name` for %1, shown as a server's text is: with its control
// characters as escapes, so that a name chosen by whoever may write in a folder on the way (one
// that /proc shows as it is now among them) forges no log line and moves no terminal.
CMessage aboutFile(const char* headline, const std::string& name) {
  return CMessage(headline) << escape_terminal_controls(name);
}

// A warning in the controller's log: `headline` about the local name `name`, and the system's
// reason for `code`. A line that memory cannot be found for is lost, never the work it tells of.
void warn(CClientController* controller, const char* headline, const std::string& name,
          int code) noexcept {
  if (controller == nullptr || controller->log() == nullptr) return;
  try {
    controller->log()->log(qelm::CException::severityWarning, aboutFile(headline, name), code);
  } catch (...) {
  }
}

// Removes the hidden file `name` from `folder`. One that stays is named in a warning in the
// controller's log, with the system's reason; one gone already (a signal's handler or another
// process came first) leaves nothing to tell of. Allocates only for the warning.
void removeHidden(CClientController* controller, int folder, const std::string& name) noexcept {
  if (::unlinkat(folder, name.c_str(), 0) == 0) return;
  const int code = qelm::platform::lastError();
  if (code == ENOENT) return;
  try {
    warn(controller, "Cannot remove partial file '%1'.", pathIn(folder, name), code);
  } catch (...) {
    // The path's text could not be had: the file stays either way.
  }
}

// Gives the complete hidden file `handle` its final rights: `acl`, which sets the permission bits
// along with what it grants, or without one `mode` alone, once the access ACL that the folder's
// default ACL gave the file at its making is gone (the bits would turn on what it grants). 0, or
// the error number of the call refused, and in `headline` what could not be done: the file then
// keeps the rights it was made with, private to its owner.
int giveRights(ACE_HANDLE handle, mode_t mode, const std::vector<char>& acl,
               const char*& headline) {
  headline = "Cannot set the access ACL of file '%1'.";
  if (!acl.empty()) {
    return ::fsetxattr(handle, kAccessAcl, acl.data(), acl.size(), 0) == 0
               ? 0
               : qelm::platform::lastError();
  }
  if (::fgetxattr(handle, kAccessAcl, nullptr, 0) > 0 && ::fremovexattr(handle, kAccessAcl) != 0) {
    return qelm::platform::lastError();
  }
  headline = "Cannot set the permissions of file '%1'.";
  return ::fchmod(handle, mode) == 0 ? 0 : qelm::platform::lastError();
}

// A file that an open makes in the folder it holds, from its making until a descriptor takes it
// over: unless handed over, it is removed (as a descriptor's hidden file is) when it has a name,
// its slot freed and its handle closed when this goes, so that an open that fails on the way, for
// any reason, leaves nothing in the folder and nothing open.
class MadeFile {
 public:
  MadeFile(int folder, CClientController* controller) : _folder(folder), _controller(controller) {}
  ~MadeFile() {
    // Removed while still open, so that a FUSE file system that counts it open does not keep it
    // under a name of its own (".fuse_hiddenN"), and before its slot is freed, as a descriptor's
    // is.
    if (!_name.empty()) {
      removeHidden(_controller, _folder, _name);
      forgetTemporary(_slot);
    }
    if (_handle != ACE_INVALID_HANDLE) ACE_OS::close(_handle);
  }
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;

  /// Makes ".BASE.part-XXXXXX" with `mode` exclusively, trying other letters while the name is
  /// taken, and makes it known to a signal handler. 0, or the error number of the creation.
  int make(const std::string& base, mode_t mode) {
    int error = 0;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      std::string name = "." + base + kPartSuffix + randomLetters();
      const ACE_HANDLE handle = ::openat(
          _folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (handle != ACE_INVALID_HANDLE) {
        _handle = handle;
        _name = std::move(name);
        _slot = rememberTemporary(_folder, _name);
        return 0;
      }
      error = qelm::platform::lastError();
      if (error != EEXIST) break;
    }
    return error;
  }
  /// Takes a file without a name that `handle` holds open.
  void adopt(ACE_HANDLE handle) { _handle = handle; }
  ACE_HANDLE handle() const { return _handle; }
  const std::string& name() const { return _name; }
  /// The handle, for a descriptor that closes it from now on, also when it cannot be made.
  ACE_HANDLE handOverHandle() { return std::exchange(_handle, ACE_INVALID_HANDLE); }
  /// The name and the slot, for the descriptor that now holds the handle.
  std::string handOverName(int& slot) {
    slot = std::exchange(_slot, -1);
    std::string name = std::move(_name);
    _name.clear();
    return name;
  }

 private:
  const int _folder;
  CClientController* const _controller;  // borrowed; its log takes the warning
  ACE_HANDLE _handle = ACE_INVALID_HANDLE;
  std::string _name;
  int _slot = -1;
};

// An access ACL in the bytes the kernel keeps (empty when the file has none, or the file system
// none at all), as `read` (a getxattr call for it into the buffer and size given) gives it: 0, or
// an error number.
template <typename Read>
int readAcl(const Read& read, std::vector<char>& acl) {
  acl.clear();
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
    acl.resize(static_cast<size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = read(acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<size_t>(got));
      return 0;
    }
    // One that grew meanwhile is asked for again.
    if (errno != ERANGE) return errno;
  }
}

// The access ACL of the open file `handle`, as `readAcl` gives it.
int accessAcl(ACE_HANDLE handle, std::vector<char>& acl) {
  return readAcl(
      [handle](void* bytes, size_t size) { return ::fgetxattr(handle, kAccessAcl, bytes, size); },
      acl);
}

// Opens the entry where the walk found it with `flags`: 0 with the handle in `file` when it is
// the file the walk found, else an error number (EAGAIN for one swapped for another since).
int openFound(const qelm::platform::FoundPath& found, int flags, int& file) {
  file = ::openat(found.entry.folder(), found.entry.name().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return errno;
  struct stat status {};
  int code = ::fstat(file, &status) == 0 ? 0 : errno;
  if (code == 0 && (status.st_dev != found.status.st_dev || status.st_ino != found.status.st_ino)) {
    code = EAGAIN;
  }
  if (code != 0) ::close(file);
  return code;
}

// The access ACL of the regular file that `found` holds, as `readAcl` gives it: read from that
// very file, opened where the walk found it as a path only (which needs no right to read it, and
// opens nothing that another user swapped in), and through /proc, since a path-only descriptor
// has no xattr calls of its own. Where no /proc is mounted (a chroot, a bare container), from the
// file opened for reading without waiting, which the user's right to read it allows. One swapped
// for another since the walk looked gives EAGAIN.
int foundFileAcl(const qelm::platform::FoundPath& found, std::vector<char>& acl) {
  int file = -1;
  int code = openFound(found, O_PATH, file);
  if (code != 0) return code;
  const std::string through = "/proc/self/fd/" + std::to_string(file);
  code = readAcl(
      [&through](void* bytes, size_t size) {
        return ::getxattr(through.c_str(), kAccessAcl, bytes, size);
      },
      acl);
  ::close(file);
  // The descriptor is open, so a link of it that is missing means no /proc.
  if (code != ENOENT) return code;
  code = openFound(found, O_RDONLY | O_NONBLOCK | O_NOCTTY, file);
  if (code != 0) return code;
  code = accessAcl(file, acl);
  ::close(file);
  return code;
}

// Takes every right from the owning group's own entry of an access ACL in the kernel's bytes (a
// 4-byte version, then 8-byte entries: a tag, the rights and an id, little-endian); the entries
// of named users and groups, and the mask, stay.
void withoutOwningGroupRights(std::vector<char>& acl) {
  constexpr size_t kHeader = 4;
  constexpr size_t kEntry = 8;
  constexpr unsigned kOwningGroupTag = 0x04;  // ACL_GROUP_OBJ
  for (size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
    const unsigned tag = static_cast<unsigned char>(acl[at]) |
                         static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
    if (tag != kOwningGroupTag) continue;
    acl[at + 2] = 0;
    acl[at + 3] = 0;
  }
}

// Renames `from` over `to`, both in `folder`; without `mayReplace` an existing `to` stays and
// the rename fails with EEXIST.
int renameOver(int folder, const char* from, const char* to, bool mayReplace) {
  if (mayReplace) return ::renameat(folder, from, folder, to);
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without that flag: a hard link fails as well when the name exists.
  if (::linkat(folder, from, folder, to, 0) == 0) {
    ::unlinkat(folder, from, 0);
    return 0;
  }
  if (errno != EPERM) return -1;
  // Nor hard links (FAT and exFAT through FUSE): the name is taken when a look finds it free, by a
  // plain rename, which replaces a file made under it in the moment between the two.
  struct stat taken {};
  if (::fstatat(folder, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::renameat(folder, from, folder, to);
}

}  // namespace

CTFTPFDManager::CTFTPFDManager(CClientController* controller) : _controller(controller) {}

CTFTPFDManager::~CTFTPFDManager() = default;

CIDescriptor* CTFTPFDManager::open(CStatePtr session) {
  assert(session.isValid() && "open needs a session record");
  const CState& state = *session.get();
  CDescriptor* descriptor = state.transmit() ? _openForSending(state) : _openForReceiving(state);
  ++_openCount;
  return descriptor;
}

void CTFTPFDManager::_cannotOpen(const std::string& path, int code) const {
  QELM_THROW_SYS("CTFTPFDManager::open", code, aboutFile("Cannot open file '%1'.", path),
                 CMessage());
}

CDescriptor* CTFTPFDManager::_openForSending(const CState& state) {
  // Found by the walk that finds a download's file, with its rule for every link. Only a regular
  // file has blocks to send; anything else is refused before it is opened, a FIFO among them,
  // whose open could wait for a writer.
  const std::string& path = state.file();
  qelm::platform::FoundPath found;
  if (const int code = qelm::platform::findPath(path, found); code != 0) _cannotOpen(path, code);
  _openReached(OpenStep::kWalked, found.entry.folder(), found.entry.name());
  if (!found.exists) _cannotOpen(path, ENOENT);
  if (S_ISLNK(found.status.st_mode) && !found.procLink) _cannotOpen(path, found.linkError);
  if (S_ISDIR(found.status.st_mode)) _cannotOpen(path, EISDIR);
  if (!S_ISREG(found.status.st_mode)) {
    QELM_THROW("CTFTPFDManager::open", aboutFile("Cannot open file '%1'.", path),
               CMessage("Not a regular file."));
  }
  return _describe(_openFound(found, O_RDONLY, state), state);
}

CDescriptor* CTFTPFDManager::_openForReceiving(const CState& state) {
  if (createDirectoriesEnabled()) createDirectories(state.file());
  const std::string& path = state.file();

  // The folder that holds the file, reached through the links in the path only where the kernel
  // would let this user follow them, whatever the system's setting: a link that another user
  // planted in a shared folder such as /tmp must not lead the download onto a file of that
  // user's choice. A link at the end leads to the file to replace, so that the link stays (one
  // that leads nowhere is replaced itself). The folder is held open from here to the rename at
  // the end, and what the walk found there is all that counts.
  // A name longer than the folder takes fails here too: the hidden file's own name is cut to
  // fit, so only the rename at the end would find out, after every block had been taken.
  qelm::platform::FoundPath found;
  if (const int code = qelm::platform::findPath(path, found); code != 0) _cannotOpen(path, code);
  _openReached(OpenStep::kWalked, found.entry.folder(), found.entry.name());
  if (found.exists && !state.overwrite()) _cannotOpen(path, EEXIST);
  if (found.procLink) {
    // A file that a process has open. Its name is what the kernel shows now, which says nothing
    // of where that file is once it is deleted or renamed, and whoever may write in its folder
    // decides what the name leads to then: it is replaced as any file only when that name still
    // leads to that very file. The pipe, terminal or device it may be instead is written as it
    // is, never replaced by a file.
    if (!S_ISREG(found.status.st_mode)) return _describe(_openFound(found, O_WRONLY, state), state);
    qelm::platform::FoundPath named;
    if (qelm::platform::findShownName(found, named) != 0) {
      QELM_THROW_SYS("CTFTPFDManager::open", ESTALE, aboutFile("Cannot open file '%1'.", path),
                     CMessage("The file open on this descriptor is no longer at the name the "
                              "system shows for it."));
    }
    found = std::move(named);
  }
  const mode_t kind = found.status.st_mode & S_IFMT;
  if (found.exists && (kind == S_IFREG || kind == S_IFIFO)) {
    // A file or FIFO that another user planted in a shared folder such as /tmp would catch what
    // is written into it, or make the replacement take its permissions: refused as the kernel
    // refuses creating over it there, whatever the system's setting.
    struct stat folder {};
    if (::fstat(found.entry.folder(), &folder) != 0) _cannotOpen(path, qelm::platform::lastError());
    if (!qelm::platform::mayWriteInto(found.status.st_uid, folder, ::geteuid())) {
      _cannotOpen(path, EACCES);
    }
  }
  // A device or a pipe is written as it is: there is nothing to keep, and no rename may replace it.
  if (found.exists && kind != S_IFREG && kind != S_IFLNK) {
    return _describe(_openFound(found, O_WRONLY, state), state);
  }

  // Cut between characters: file systems that keep names as characters (exFAT, NTFS) refuse part
  // of one.
  std::string base = found.entry.name();
  truncate_utf8(base, NAME_MAX - 1 - (sizeof kPartSuffix - 1) - kRandomLetters);

  // What it takes when complete: the permissions and group of the file it replaces (set-ID bits
  // excepted), or what a new file made in this folder gets. Learnt before the hidden file is
  // made, so that what is made to learn it is gone by then: one free inode is all a download
  // needs, as any program's new file does.
  mode_t finalMode = found.status.st_mode & 0777;
  gid_t keptGroup = found.status.st_gid;
  std::vector<char> finalAcl;
  if (found.exists && kind == S_IFREG) {
    // Its access ACL too, which names users and groups that the mode bits cannot.
    if (const int code = foundFileAcl(found, finalAcl); code != 0) _cannotOpen(path, code);
  } else {
    keptGroup = static_cast<gid_t>(-1);
    const int code = _newFileRights(found.entry.folder(), base, finalMode, finalAcl);
    if (code != 0) _cannotOpen(path, code);
  }

  // Private from its making: another user who opened it now could read the blocks as they come.
  MadeFile hidden(found.entry.folder(), _controller);
  if (const int code = hidden.make(base, kPrivateFileMode); code != 0) _cannotOpen(path, code);
  _openReached(OpenStep::kHiddenFileMade, found.entry.folder(), hidden.name());
  std::string target = found.entry.name();
  CDescriptor* descriptor = _describe(hidden.handOverHandle(), state);
  // Nothing from here on can fail: the descriptor takes the hidden file whole.
  descriptor->setFinal(finalMode, keptGroup, std::move(finalAcl));
  int slot = -1;
  std::string temporary = hidden.handOverName(slot);
  descriptor->setTemporary(found.entry.release(), std::move(temporary), std::move(target),
                           state.overwrite(), slot);
  return descriptor;
}

int CTFTPFDManager::_newFileRights(int folder, const std::string& base, mode_t& mode,
                                   std::vector<char>& acl) {
  // Learnt from the kernel, which alone knows its rule: where the folder has a default ACL, that
  // ACL, not the umask, decides what a new file grants. A file without a name, which no one else
  // can reach and which goes when closed however the process ends, asks with the mode that a new
  // file asks for.
  MadeFile probe(folder, _controller);
  const ACE_HANDLE unnamed = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  if (unnamed != ACE_INVALID_HANDLE) {
    probe.adopt(unnamed);
  } else {
    const int error = qelm::platform::lastError();
    // A file system (or kernel) without such files: a named one, known to a signal handler until
    // it goes a moment later, when this returns (and a warning names it where it stays).
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return error;
    if (const int code = probe.make(base, kFileMode); code != 0) return code;
    _openReached(OpenStep::kProbeMade, folder, probe.name());
  }
  struct stat status {};
  if (::fstat(probe.handle(), &status) != 0) return qelm::platform::lastError();
  mode = status.st_mode & 07777;
  return accessAcl(probe.handle(), acl);
}

ACE_HANDLE CTFTPFDManager::_openFound(const qelm::platform::FoundPath& found, int flags,
                                      const CState& state) {
  // Without waiting: a FIFO that no process reads would hold the open until one came. Without
  // O_TRUNC, which a device or pipe ignores and which would cut a file swapped in for it before
  // the check below could tell. The blocks are then written as to any file: a full pipe waits
  // for its reader.
  const ACE_HANDLE handle = qelm::platform::openWithoutWaiting(
      found.entry.folder(), found.entry.name(), flags | (found.procLink ? 0 : O_NOFOLLOW));
  if (handle == ACE_INVALID_HANDLE) {
    const int code = qelm::platform::lastError();
    if (code == ENXIO && S_ISFIFO(found.status.st_mode)) {
      QELM_THROW_SYS("CTFTPFDManager::open", code,
                     aboutFile("Cannot open file '%1'.", state.file()),
                     CMessage("No process reads from this FIFO."));
    }
    _cannotOpen(state.file(), code);
  }
  // Only what the walk looked at is used: whatever was swapped in for it since is left alone.
  struct stat opened {};
  int code = ::fstat(handle, &opened) == 0 ? 0 : qelm::platform::lastError();
  if (code == 0 && (opened.st_dev != found.status.st_dev || opened.st_ino != found.status.st_ino)) {
    code = EAGAIN;
  }
  if (code != 0) {
    ACE_OS::close(handle);
    _cannotOpen(state.file(), code);
  }
  return handle;
}

CDescriptor* CTFTPFDManager::_describe(ACE_HANDLE handle, const CState& state) {
  auto* descriptor = new (std::nothrow) CDescriptor();
  std::string name;
  try {
    if (descriptor != nullptr) name = state.file();
  } catch (const std::bad_alloc&) {
    delete descriptor;
    descriptor = nullptr;
  }
  if (descriptor == nullptr) {
    ACE_OS::close(handle);
    QELM_THROW("CTFTPFDManager::open", aboutFile("Cannot open file '%1'.", state.file()),
               CMessage("Not enough memory."));
  }
  descriptor->setHandle(handle);
  descriptor->setBinary(state.binary());
  descriptor->setName(std::move(name));
  descriptor->setSpareFlag(false);
  descriptor->setPosition(0);
  return descriptor;
}

void CTFTPFDManager::close(CIDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  CDescriptor& file = own(descriptor);
  // Removed before its slot is freed: a signal in between removes it once more, harmlessly.
  if (!file.temporaryName().empty()) removeHidden(_controller, file.folder(), file.temporaryName());
  _release(&file);
}

void CTFTPFDManager::commit(CIDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  CDescriptor& file = own(descriptor);
  if (file.temporaryName().empty()) {
    _release(&file);
    return;
  }
  // Its final permissions only now that it is complete. Root may give it any group, another user
  // only one of theirs: where the replaced file's group cannot be kept, the group it has gets
  // none of the rights that the old file gave its own.
  mode_t mode = file.finalMode();
  std::vector<char>& acl = file.finalAcl();
  if (file.keptGroup() != static_cast<gid_t>(-1) &&
      ::fchown(file.handle(), static_cast<uid_t>(-1), file.keptGroup()) != 0) {
    mode &= ~static_cast<mode_t>(S_IRWXG);
    withoutOwningGroupRights(acl);
  }
  // A file system that refuses them (an sftp server without "setstat") leaves the file as it was
  // made, private: complete, stricter than meant and never exposed, it arrives, and a warning
  // says so.
  const char* rightsRefused = nullptr;
  const int rightsCode = giveRights(file.handle(), mode, acl, rightsRefused);
  // Every block is in the kernel's hands already (the writes are not buffered here); the close
  // reports what a file system defers to it. No fsync: on a busy disk it held the last ACK back
  // for seconds, and the rename already keeps a crash from showing half a file under the name
  // on file systems that order a replacing rename after its data (ext4's default).
  int code = 0;
  const char* headline = "Cannot write to file '%1'.";
  if (ACE_OS::close(file.handle()) != 0) code = qelm::platform::lastError();
  file.setHandle(ACE_INVALID_HANDLE);
  if (code == 0 && renameOver(file.folder(), file.temporaryName().c_str(),
                              file.targetName().c_str(), file.mayReplace()) != 0) {
    code = qelm::platform::lastError();
    // Said of the name as it is now: "replace" only where a file holds it.
    struct stat target {};
    headline =
        ::fstatat(file.folder(), file.targetName().c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0
            ? "Cannot replace file '%1'."
            : "Cannot create file '%1'.";
  }
  if (code != 0) removeHidden(_controller, file.folder(), file.temporaryName());
  const std::string name = file.name();
  _release(&file);
  if (code != 0) {
    QELM_THROW_SYS("CTFTPFDManager::commit", code, aboutFile(headline, name), CMessage());
  }
  if (rightsCode != 0) warn(_controller, rightsRefused, name, rightsCode);
}

void CTFTPFDManager::_release(CDescriptor* descriptor) {
  if (descriptor->handle() != ACE_INVALID_HANDLE) ACE_OS::close(descriptor->handle());
  // The slot goes before its folder: a signal handler never uses a closed descriptor.
  forgetTemporary(descriptor->temporarySlot());
  if (descriptor->folder() >= 0) ::close(descriptor->folder());
  delete descriptor;
  --_openCount;
}

void CTFTPFDManager::removeTemporaryFilesNow() {
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.used.load()) ::unlinkat(slot.folder, slot.name, 0);
  }
}

std::vector<std::string> CTFTPFDManager::protocols() { return {"", "file"}; }

void CTFTPFDManager::_seek(CDescriptor& descriptor, const qelm::CFileOffset& offset,
                           const char* function) {
  if (offset == descriptor.position()) return;
  // An absolute seek: any distance fits, where a relative 32-bit one would not.
  if (ACE_OS::lseek(descriptor.handle(), fileOffset(offset), SEEK_SET) == -1) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS(function, code, aboutFile("Cannot seek in file '%1'.", descriptor.name()),
                   CMessage());
  }
  descriptor.setPosition(offset);
}

void CTFTPFDManager::write(const unsigned char* data, qelm::CFileOffset offset, int32_t length,
                           CIDescriptor* descriptor) {
  assert(length >= 0 && "a negative byte count is the caller's bug");
  if (descriptor == nullptr) {
    QELM_THROW("CTFTPFDManager::write", CMessage("Cannot write file."),
               CMessage("Invalid descriptor."));
  }
  CDescriptor& file = own(descriptor);
  _seek(file, offset, "CTFTPFDManager::write");
  // A regular file takes a whole block in one write unless the disk is full; the loop turns that
  // short write into the error that says so.
  size_t written = 0;
  if (ACE::write_n(file.handle(), data, static_cast<size_t>(length), &written) !=
      static_cast<ssize_t>(length)) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CTFTPFDManager::write", code,
                   aboutFile("Cannot write to file '%1'.", file.name()), CMessage());
  }
  file.setPosition(file.position() + qelm::CFileOffset(length));
}

uint32_t CTFTPFDManager::read(unsigned char* buffer, qelm::CFileOffset offset, int32_t length,
                              CIDescriptor* descriptor) {
  assert(length >= 0 && "a negative byte count is the caller's bug");
  if (descriptor == nullptr) {
    QELM_THROW("CTFTPFDManager::read", CMessage("Cannot read from file."),
               CMessage("Invalid descriptor."));
  }
  CDescriptor& file = own(descriptor);
  _seek(file, offset, "CTFTPFDManager::read");
  size_t got = 0;
  if (ACE::read_n(file.handle(), buffer, static_cast<size_t>(length), &got) < 0) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CTFTPFDManager::read", code, aboutFile("Cannot read file '%1'.", file.name()),
                   CMessage());
  }
  file.setPosition(file.position() + qelm::CFileOffset(static_cast<int64_t>(got)));
  return static_cast<uint32_t>(got);
}

qelm::CFileOffset CTFTPFDManager::stat(CIDescriptor* descriptor) {
  if (descriptor == nullptr) return 0;
  CDescriptor& file = own(descriptor);
  // The status of 64-bit Linux holds every size a file can have.
  ACE_stat status;
  if (ACE_OS::fstat(file.handle(), &status) == 0) return static_cast<int64_t>(status.st_size);
  warn(_controller, "Cannot stat file '%1'.", file.name(), qelm::platform::lastError());
  // Not 0, which an empty file has: a size announced must be the file's.
  return -1;
}

bool CTFTPFDManager::massageReqFileName(const qelm::CEndpoint& peer, std::string& name) {
  if (!checkNames()) return false;
  if (trim_path_separators(name)) return true;
  qelm::throwException(QELM_SITE("CTFTPFDManager::massageReqFileName"), qelm::originOf(this), this,
                       0, qelm::CException::severityWarning,
                       CMessage("Refusing connection from %1.") << peer,
                       CMessage("File name '%1' looks suspicious.") << name);
}

void CTFTPFDManager::createDirectories(std::string path) {
  // Linux paths: "/" separates, and a backslash is an ordinary character of a name.
  trim_right(path, ' ');
  trim_right(path, '/');
  const size_t last = path.rfind('/');
  if (last == std::string::npos) return;
  std::string current = path.substr(0, last);

  std::vector<std::string> missing;  // components with their leading "/", deepest first
  while (!current.empty()) {
    ACE_stat status;
    if (ACE_OS::stat(current.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) break;
      QELM_THROW("CTFTPFDManager::write", aboutFile("Cannot create directory '%1'.", current),
                 CMessage("Part of this path specification already exists and refers to a file."));
    }
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) {
      // A relative path's first directory is created too: on Linux it is no drive.
      missing.push_back(current);
      current.clear();
      break;
    }
    missing.push_back(current.substr(slash));
    current.erase(slash);
  }
  if (missing.empty()) return;

  for (auto component = missing.rbegin(); component != missing.rend(); ++component) {
    current += *component;
    if (ACE_OS::mkdir(current.c_str(), kDirectoryMode) != 0) {
      const int code = qelm::platform::lastError();
      QELM_THROW_SYS("CTFTPFDManager::write", code,
                     aboutFile("Failed to create directory '%1'.", current), CMessage());
    }
  }
  if (_controller != nullptr && _controller->log() != nullptr) {
    _controller->log()->log(qelm::CException::severityDebug,
                            aboutFile("Created directory '%1' for receiving upload.", current), 0);
  }
}
