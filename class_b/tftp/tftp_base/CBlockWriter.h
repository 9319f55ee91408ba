// A download's blocks on their way into its local file, in the protocol's order, which this class
// alone keeps: a block is handed over before its ACK goes, and is written only once the ACK has
// gone (`acknowledged`), so that no write keeps the server waiting for the ACK; the last block is
// written, and the file committed under its name, as soon as it is handed over, so that the last
// ACK tells the server only what is true: the file is whole. Blocks are gathered and written one
// buffer at a time. A block the buffer has no room left for is written from where it lies, after
// what is kept: one too large for two, or one larger than the block size in effect, which a
// server should never send (RFC 2348) but whose bytes are taken as they came. One thread; the
// file manager is borrowed.
#pragma once

#include "standard/CFileOffset.h"
#include "tftp_base/CState.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>

class CITFTPFDManager;

class CBlockWriter {
 public:
  /// Nothing gathered; the buffer is made when a download first needs it, then kept.
  explicit CBlockWriter(CITFTPFDManager& files) : _files(files) {}
  CBlockWriter(const CBlockWriter&) = delete;
  CBlockWriter& operator=(const CBlockWriter&) = delete;

  /// Takes the good block of `bytes` at `data` that belongs at the session's offset of the file
  /// its `fd` has open, before the block's ACK goes; any size up to what a datagram carries. A
  /// full block (one of the session's block size or more) is kept for `acknowledged`, or, when
  /// the buffer has no room left for it, left where it lies, so `data` must stay as it is until
  /// then. A short block is the last: what is kept and the block are written, and the file is
  /// committed; the session's `fd` is null afterwards, also when the commit throws. Throws what
  /// the file manager throws (a failed write leaves `fd` open, for the caller to drop), or
  /// std::bad_alloc when the buffer cannot be had.
  void take(CState& session, const unsigned char* data, uint32_t bytes) {
    assert(!_due && "the ACK of the block before, and acknowledged, come before the next block");
    const uint32_t blockSize = session.blksize();
    if (bytes < blockSize) {
      _takeLast(session, data, bytes);
      return;
    }
    if (_used == 0) _begin(session);
    const uint32_t left = _room - _used;
    if (bytes > left) {
      _lying = data;
      _lyingBytes = bytes;
      _due = true;
      return;
    }
    std::memcpy(_data.get() + _used, data, bytes);
    _used += bytes;
    _due = left - bytes < blockSize;
  }
  /// After an ACK has gone: writes what is kept once the buffer has no room for another block,
  /// then the block left where it lay, if any. Throws what the file manager throws; nothing is
  /// kept then.
  void acknowledged(const CState& session) {
    if (_due) _write(session.fd());
  }
  /// Forgets what is kept, which belongs only to the file it was taken for; the buffer stays.
  void discard() {
    _used = 0;
    _lying = nullptr;
    _due = false;
  }

 private:
  /// Starts a buffer at the session's offset, with room for the whole blocks of the session's
  /// block size that fit in one write; no room when fewer than two do.
  void _begin(const CState& session);
  void _takeLast(CState& session, const unsigned char* data, uint32_t bytes);
  /// Writes what is kept, then the block left where it lay, and forgets both.
  void _write(CIDescriptor* descriptor);
  /// The rare case of `_write` that writes twice: what is kept, ahead of a block left where it
  /// lay, which it leaves to be written. Nothing is kept should the write throw.
  void _writeKeptBeforeLying(CIDescriptor* descriptor);

  CITFTPFDManager& _files;                 // borrowed
  std::unique_ptr<unsigned char[]> _data;  // the gathered blocks
  uint32_t _capacity = 0;                  // of _data
  uint32_t _room = 0;                      // whole blocks' bytes that make the buffer full
  uint32_t _used = 0;                      // at most _room
  const unsigned char* _lying = nullptr;   // a block with no room in the buffer, where it lies
  uint32_t _lyingBytes = 0;
  qelm::CFileOffset _offset;  // where the kept bytes go in the file; the lying block follows
  bool _due = false;          // what is kept, and the lying block, are written after the next ACK
};
