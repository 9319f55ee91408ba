// The local-file manager's interface: opens, reads, writes, sizes and closes the local file of a
// TFTP session through descriptors it hands out and takes back. Reads and writes name the file
// offset they work at. One thread; no lock.
#pragma once

#include "standard/CEndpoint.h"
#include "standard/CFileOffset.h"
#include "tftp_base/CState.h"

#include <cstdint>
#include <string>
#include <vector>

class CClientController;
class CIDescriptor;

class CITFTPFDManager {
 public:
  /// Names are checked (`checkNames` true).
  CITFTPFDManager();
  virtual ~CITFTPFDManager();

  bool checkNames() const { return _checkNames; }
  void setCheckNames(bool check) { _checkNames = check; }

  virtual void spareHook1() = 0;
  /// Opens the session's local file: for reading when it transmits, else for writing. Returns a
  /// descriptor that the caller gives back to `commit` or `close`. Throws when the file cannot be
  /// opened.
  virtual CIDescriptor* open(CStatePtr session) = 0;
  virtual void spareHook2() = 0;
  /// Closes and deletes the descriptor; a received file that was not committed is dropped and
  /// the file it was to replace stays as it was. Null does nothing.
  virtual void close(CIDescriptor* descriptor) = 0;
  virtual void spareHook3() = 0;
  virtual std::vector<std::string> protocols() = 0;
  virtual bool spareQuery1() = 0;
  virtual bool spareQuery2() = 0;
  virtual bool spareQuery3() = 0;
  virtual bool spareQuery4() = 0;
  virtual bool createDirectoriesEnabled() = 0;
  virtual void setCreateDirectoriesEnabled(bool enabled) = 0;
  virtual void setPermissions(uint16_t permissions) = 0;
  virtual CClientController* controller() = 0;
  /// Writes `length` bytes at `offset`. Throws when the descriptor is null or the seek or the
  /// write fails.
  virtual void write(const unsigned char* data, qelm::CFileOffset offset, int32_t length,
                     CIDescriptor* descriptor) = 0;
  /// Reads up to `length` bytes at `offset`; returns the count (short only at the end of the
  /// file). Throws when the descriptor is null or the seek or the read fails.
  virtual uint32_t read(unsigned char* buffer, qelm::CFileOffset offset, int32_t length,
                        CIDescriptor* descriptor) = 0;
  /// The open file's size; 0 for a null descriptor, -1 when the size cannot be had.
  virtual qelm::CFileOffset stat(CIDescriptor* descriptor) = 0;
  virtual int64_t openCount() = 0;
  /// For a serving side: trims a requested name in place and says whether it was checked; throws
  /// for a name that looks suspicious.
  virtual bool massageReqFileName(const qelm::CEndpoint& peer, std::string& name) = 0;
  /// Ends a received file that is complete: it takes its name, and the descriptor is closed and
  /// deleted, also when this throws. Closes a file opened for reading. Null does nothing.
  virtual void commit(CIDescriptor* descriptor) = 0;

 private:
  bool _checkNames = true;
};
