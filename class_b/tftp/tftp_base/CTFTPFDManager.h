// The local-file manager of the TFTP engine: Linux files through ACE's operating-system layer.
// Files are opened close-on-exec. A received file is written into a new hidden file beside the
// one it is to replace and takes that file's name in one rename when committed, so an unfinished
// download never shows under the name and never harms the file it was replacing. Both transfer
// modes move the bytes unchanged. It writes its warnings to the controller's log; every local name
// in its messages and lines shows its control characters as escapes. One thread; no lock. The
// controller is borrowed.
#pragma once

#include "tftp_base/CITFTPFDManager.h"

#include <ace/config-lite.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class CDescriptor;

namespace qelm::platform {
struct FoundPath;
}

class CTFTPFDManager : public CITFTPFDManager {
 public:
  /// No directory creation, permissions 0660 (kept, not applied), no open descriptor.
  explicit CTFTPFDManager(CClientController* controller);
  ~CTFTPFDManager() override;
  CTFTPFDManager(const CTFTPFDManager&) = delete;
  CTFTPFDManager& operator=(const CTFTPFDManager&) = delete;

  void spareHook1() override {}
  /// Either way the file is found by one walk of its path that follows every symbolic link, in
  /// the folders of the path or at its end, only where the kernel's rule for links in shared
  /// folders lets this user follow it (whatever the system's setting; one it forbids fails the
  /// open with EACCES), and what the walk found is what is opened, in the folder the walk holds:
  /// nothing is looked up by its name again.
  /// A transmitting session's file is opened for reading and must be a regular file; the open
  /// never waits (a FIFO is refused at once), and one swapped for another since the walk looked
  /// fails with EAGAIN.
  /// A path that ends in one of /proc's links to what this process has open (/dev/stdout,
  /// /dev/fd/N, /proc/self/fd/N) names that open file, whatever its name now: an upload reads it,
  /// and a download writes a pipe, terminal or device there as it is; a regular file is replaced
  /// only when the name the system shows for it still leads to it, and otherwise refused (ESTALE,
  /// with the reason "The file open on this descriptor is no longer at the name the system shows
  /// for it.").
  /// A receiving session's file is refused when it exists and may not be overwritten (EEXIST, as
  /// before any byte came), and so is a regular file or FIFO that the kernel's rule for shared
  /// folders would not let this user write into at its strictest level (EACCES: another user's
  /// in a sticky folder that anyone or its group may write, whatever the system's setting).
  /// Otherwise, when it is a regular file (through a symbolic link: the file the link leads to) or
  /// missing, a new temporary file ".NAME.part-XXXXXX" (NAME cut between UTF-8 characters to fit)
  /// is created exclusively in its folder, private (0600) until `commit`, once what it is to take
  /// then is known: a regular file's permissions and access ACL, read from the file the walk
  /// found where it found it (one swapped for another since fails with EAGAIN), or a new file's,
  /// from a file made and gone before. The file itself stays untouched until then. Anything else
  /// that exists there (a device, a pipe) is opened for writing as it is, without waiting: a FIFO
  /// that no process reads fails at once (ENXIO, with the reason "No process reads from this
  /// FIFO."), and one swapped for something else since the walk looked fails with EAGAIN. With
  /// directory creation enabled, a receiving session first creates the file's missing directories
  /// (and throws as `createDirectories`). Throws "Cannot open file '%1'." (%1 the session's file)
  /// with the system error (or the reason "Not a regular file." for a device or the like); nothing
  /// stays open or created then.
  CIDescriptor* open(CStatePtr session) override;
  void spareHook2() override {}
  /// Closes the handle (its result is not checked) and deletes the descriptor; a temporary file
  /// not committed is removed first (where it stays, a warning "Cannot remove partial file '%1'."
  /// in the log names it, %1 its path as the system shows it now, with the system error; one that
  /// is gone already is not told of). Null does nothing.
  void close(CIDescriptor* descriptor) override;
  void spareHook3() override {}
  /// "" and "file".
  std::vector<std::string> protocols() override;
  bool spareQuery1() override { return true; }
  bool spareQuery2() override { return true; }
  bool spareQuery3() override { return true; }
  bool spareQuery4() override { return true; }
  bool createDirectoriesEnabled() override { return _createDirectories; }
  void setCreateDirectoriesEnabled(bool enabled) override { _createDirectories = enabled; }
  void setPermissions(uint16_t permissions) override { _permissions = permissions; }
  uint16_t permissions() const { return _permissions; }
  CClientController* controller() override { return _controller; }
  /// Seeks only when `offset` is not where the last transfer left the file. Throws "Cannot write
  /// file." / "Invalid descriptor." for null, "Cannot seek in file '%1'." or "Cannot write to file
  /// '%1'." with the system error; the descriptor stays open and its position is that of the
  /// failed call's offset when the seek succeeded.
  void write(const unsigned char* data, qelm::CFileOffset offset, int32_t length,
             CIDescriptor* descriptor) override;
  /// Reads until `length` bytes are in or the file ends. Throws "Cannot read from file." /
  /// "Invalid descriptor." for null, "Cannot seek in file '%1'." or "Cannot read file '%1'." with
  /// the system error, as `write` does.
  uint32_t read(unsigned char* buffer, qelm::CFileOffset offset, int32_t length,
                CIDescriptor* descriptor) override;
  /// The open file's size, whatever it is; 0 for null. A failure is logged as a warning "Cannot
  /// stat file '%1'." with the system error and gives -1; never throws.
  qelm::CFileOffset stat(CIDescriptor* descriptor) override;
  int64_t openCount() override { return _openCount; }
  /// With `checkNames` false: false, the name unchanged. Otherwise strips leading and trailing
  /// ".", "/" and "\" and returns true; a name that is then empty or holds ".." throws (severity
  /// warning) "Refusing connection from %1." / "File name '%1' looks suspicious.".
  bool massageReqFileName(const qelm::CEndpoint& peer, std::string& name) override;
  /// A temporary file takes its final permissions and access ACL (the replaced file's as the walk
  /// found it, set-ID bits excepted, and no ACL where it had none; or those that a file made in
  /// its folder with mode 0644 gets, through the umask or the folder's default ACL) and keeps the
  /// replaced file's group where this user may give it that group; where not, its own group gets
  /// none of the permissions (nor of the ACL's entry for the owning group). Where the file system
  /// refuses them, it stays private (0600, as made) and, once it has its name, a warning "Cannot
  /// set the permissions of file '%1'." or "Cannot set the access ACL of file '%1'." in the log
  /// gives the system's reason; nothing is thrown for that. Then it is closed and renamed over its
  /// target in one step (an existing target is kept when the session might not overwrite it; where
  /// the file system has neither such a rename nor hard links, the target is taken when a look
  /// finds it free). Throws "Cannot write to file '%1'." when the close fails,
  /// and when the rename does "Cannot replace file '%1'." where a file holds the name, else
  /// "Cannot create file '%1'." (with the system error; %1 the session's file); the temporary file
  /// is removed then (or named in the log, as `close` does) and the target stays as it was.
  /// Either way the descriptor is gone.
  void commit(CIDescriptor* descriptor) override;

  /// Removes the temporary files that the process's managers hold open, for a signal handler that
  /// ends the process at once: async-signal-safe, it only unlinks.
  static void removeTemporaryFilesNow();

  /// Creates the missing directories above the file `path` names, nearest the root first (mode
  /// 0755 less the umask), and logs the deepest one at debug severity. A path without "/" has
  /// nothing to create. Throws "Cannot create directory '%1'." when a part of the path is a file,
  /// "Failed to create directory '%1'." with the system error when a creation fails; the
  /// directories made before stay.
  void createDirectories(std::string path);

 protected:
  /// The points of an open after which another user of a shared folder could change what the
  /// open finds next.
  enum class OpenStep {
    kWalked,          // the path is walked: `folder` holds the file's name `name`
    kProbeMade,       // a new file's named probe `name` is made in `folder`, not yet removed
    kHiddenFileMade,  // a download's hidden file `name` is made in `folder`, nothing written yet
  };
  /// Called at each of those points; does nothing. A test's manager changes the folder there, so
  /// that what the open does next shows without any timing.
  virtual void _openReached(OpenStep /*step*/, int /*folder*/, const std::string& /*name*/) {}

 private:
  // Moves the file pointer to `offset` when the descriptor's position is elsewhere.
  void _seek(CDescriptor& descriptor, const qelm::CFileOffset& offset, const char* function);
  /// Throws "Cannot open file '%1'." for `path` with the system error `code`.
  [[noreturn]] void _cannotOpen(const std::string& path, int code) const;
  CDescriptor* _openForSending(const CState& state);
  CDescriptor* _openForReceiving(const CState& state);
  // Opens what the walk found, where it found it, with `flags` and without waiting, and keeps it
  // only when it is what the walk looked at (its device and inode); throws otherwise.
  ACE_HANDLE _openFound(const qelm::platform::FoundPath& found, int flags, const CState& state);
  // What a new file made in `folder` with mode 0644 gets from the kernel: its permission bits and
  // its access ACL (empty for none), learnt from a file made there without a name (where the file
  // system makes none, from a named one of the hidden file's shape, removed at once). 0, or the
  // error number of the creation that tells.
  int _newFileRights(int folder, const std::string& base, mode_t& mode, std::vector<char>& acl);
  // A descriptor for an open handle; closes the handle and throws when memory is short.
  CDescriptor* _describe(ACE_HANDLE handle, const CState& state);
  // Closes the handle, forgets a temporary file's slot and deletes the descriptor.
  void _release(CDescriptor* descriptor);

  bool _createDirectories = false;
  uint16_t _permissions = 0660;
  int64_t _openCount = 0;
  CClientController* _controller;  // borrowed
};
