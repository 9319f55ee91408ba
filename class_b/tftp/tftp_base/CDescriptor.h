// The file manager's open file: the operating-system handle and the position the manager knows
// it to be at, so that consecutive blocks need no seek. A received file is written under a
// temporary name beside the file it is to replace, which it takes when the manager commits it.
// The descriptor never closes its handle or folder nor removes a file; CTFTPFDManager does.
#pragma once

#include "standard/CFileOffset.h"
#include "tftp_base/CIDescriptor.h"

#include <ace/config-lite.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CDescriptor : public CIDescriptor {
 public:
  /// Invalid handle, binary, position 0, empty name.
  CDescriptor();
  /// Leaves the handle open.
  ~CDescriptor() override;
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;

  const std::string& name() const override { return _name; }
  void setName(std::string name) { _name = std::move(name); }

  ACE_HANDLE handle() const { return _handle; }
  void setHandle(ACE_HANDLE handle) { _handle = handle; }

  /// The session's mode ("octet" when true); it travels with the file and converts nothing.
  bool binary() const { return _binary; }
  void setBinary(bool binary) { _binary = binary; }

  bool spareFlag() const { return _spareFlag; }
  void setSpareFlag(bool flag) { _spareFlag = flag; }

  /// Where the handle's file pointer stands as far as the manager knows.
  const qelm::CFileOffset& position() const { return _position; }
  void setPosition(const qelm::CFileOffset& position) { _position = position; }

  int32_t spareValue() const { return _spareValue; }
  void setSpareValue(int32_t value) { _spareValue = value; }

  /// The temporary file the handle writes, by its name in `folder`; empty when it writes its
  /// file directly.
  const std::string& temporaryName() const { return _temporaryName; }
  /// The folder that holds the temporary file and the file it replaces, open as a path (-1 for
  /// none; the manager closes it), so that the rename at the end lands where the open looked.
  int folder() const { return _folder; }
  /// The name the temporary file takes in `folder` when committed (the file `name` leads to),
  /// whether an existing file there may be replaced, and the slot that makes it known to a signal
  /// handler (-1 for none).
  const std::string& targetName() const { return _targetName; }
  bool mayReplace() const { return _mayReplace; }
  int temporarySlot() const { return _temporarySlot; }
  void setTemporary(int folder, std::string temporaryName, std::string targetName, bool mayReplace,
                    int slot) {
    _folder = folder;
    _temporaryName = std::move(temporaryName);
    _targetName = std::move(targetName);
    _mayReplace = mayReplace;
    _temporarySlot = slot;
  }
  /// The permission bits the temporary file takes when it is complete (private until then), the
  /// group it keeps from the file it replaces ((gid_t)-1: the one it got when made), and the
  /// access ACL it takes (the replaced file's, or a new file's), in the bytes the kernel keeps,
  /// which sets those bits along with what it grants (empty: none).
  mode_t finalMode() const { return _finalMode; }
  gid_t keptGroup() const { return _keptGroup; }
  const std::vector<char>& finalAcl() const { return _finalAcl; }
  std::vector<char>& finalAcl() { return _finalAcl; }
  void setFinal(mode_t mode, gid_t group, std::vector<char> acl = {}) {
    _finalMode = mode;
    _keptGroup = group;
    _finalAcl = std::move(acl);
  }

 private:
  ACE_HANDLE _handle = ACE_INVALID_HANDLE;
  bool _binary = true;
  bool _spareFlag = false;
  std::string _name;
  qelm::CFileOffset _position;
  int32_t _spareValue = 0;
  int _folder = -1;
  std::string _temporaryName;
  std::string _targetName;
  bool _mayReplace = false;
  int _temporarySlot = -1;
  mode_t _finalMode = 0600;
  gid_t _keptGroup = static_cast<gid_t>(-1);
  std::vector<char> _finalAcl;
};
