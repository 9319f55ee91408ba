// The configuration: a case-sensitive string map of dotted keys with the path of its file, a
// version, a build and a table of key renames. No lock of its own; the controller hands it out
// through a pointer whose method lock makes each single call atomic.
#pragma once

#include <string>

#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"
#include "standard/CStringMap.h"

namespace qelm {

class CConfig : public CStringMap {
 public:
  /// Empty entries and renames. A null version or build reads as the empty text.
  CConfig(const char* version, const char* build, const std::string& path);
  ~CConfig() override;

  std::string fileName() const { return _path; }
  void setFileName(const std::string& path) { _path = path; }
  std::string version() const { return _version; }
  /// A null pointer empties it.
  void setVersion(const char* version);
  std::string build() const { return _build; }
  /// A null pointer empties it.
  void setBuild(const char* build);

  /// Entries under `oldKey` move to `newKey` at the next `read` or `merge`; a second rename of
  /// the same old key replaces the first. Throws "Cannot rename configuration key '%1' to '%2'."
  /// when the new key equals the old one or the renames would lead back to the old key (the
  /// renames then stay as they were).
  void addRename(const std::string& oldKey, const std::string& newKey);

  /// Replaces the entries by the lines of the file: every non-empty line is one key=value entry,
  /// then the renames apply. A line ends at LF or CR LF. A non-empty `path` becomes the file
  /// path first. Returns false, with the entries unchanged, when there is no path, the path is
  /// not a regular file, or it cannot be opened or read whole; errno then tells why (EISDIR for a
  /// folder, EINVAL for another kind of file that is not regular, a FIFO refused without waiting
  /// for its writer; ENOMEM when memory ran out before the whole file was taken).
  virtual bool read(const std::string& path);

  /// Replaces the content of the existing configuration file by the entries, one key=value line
  /// each in key order. A non-empty `path` becomes the file path first. The text goes to a new
  /// file beside the target, which then takes the target's place and mode (not its owner, and
  /// other hard links keep the old content), so a failure leaves the old content whole. Returns
  /// false when there is no path; with errno EINVAL and nothing written when `read` would not give
  /// every entry back as it is: a key or value that holds a line end (CR or LF), a key with "=",
  /// a key or value with blanks or tabs at its ends, or anything else the reader's trimming
  /// changes; when the target is missing or not a regular file, memory runs out (ENOMEM, and no
  /// new file is left behind), or any step fails. Never creates a configuration file.
  virtual bool write(const std::string& path);

  /// Applies the set/add/del lines of `directory`/merge.conf (LF or CR LF line ends; a value is
  /// all that follows the key's "="), then the renames, then writes the configuration file; the
  /// merge file is removed only when that write succeeded. A merge file that is missing or not a
  /// regular file (not waited for when a FIFO) changes nothing; a failed write leaves the merged
  /// values in memory only. Memory that runs out while the lines are applied throws
  /// std::bad_alloc before anything is written, with the merge file in place.
  virtual void merge(const std::string& directory);

 protected:
  /// Moves the value of every entry whose key has a rename to the new key (its first entry, or a
  /// new one) and removes the entries under the old key, following chains of renames.
  void _applyRenames();

 private:
  void _applyMergeLine(const std::string& line);

  std::string _path;
  std::string _build;
  std::string _version;
  CStringMap _renames;  // old key -> new key; never holds a circle (addRename refuses one)
};

/// The configuration as the controller hands it out: shared across threads, one call at a time
/// through the method lock, never deleted through the pointer (the controller deletes it).
using CConfigPtr = CGeneralPtr<CConfig, CMTNotOwnerPolicy, CMethodLockPolicy, CNoObjectLockPolicy,
                               CConstructorDeepCopyPolicy, CLockProxy, CWordExtended>;

}  // namespace qelm
