// An upload's blocks from its local file. Once a block has gone out, what follows it is read
// while the server takes the block (`readAhead`), so that the block's ACK is answered without
// waiting for the file: small blocks many at a time, one read per buffer; a block too large for
// two alone, into a buffer like the packet's, which changes places with the packet's when that
// block goes out, so that it is never copied. What was read ahead serves only the block size and
// the offsets it was read for, until `restart`. `Packet` is the engine's packet buffer: `payload`,
// `size`, `dataCapacity`, `alloc` and `swap`, and made empty from 0. One thread; the file manager
// is borrowed.
#pragma once

#include "standard/CException.h"
#include "standard/CFileOffset.h"
#include "tftp_base/CITFTPFDManager.h"
#include "tftp_base/CState.h"
#include "tftp_base/CTFTPLimits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

template <class Packet>
class CBlockReader {
 public:
  /// Nothing read ahead; the buffers are made when an upload first needs them, then kept.
  explicit CBlockReader(CITFTPFDManager& files) : _files(files) {}
  CBlockReader(const CBlockReader&) = delete;
  CBlockReader& operator=(const CBlockReader&) = delete;

  /// Forgets what was read ahead, and the block given last: another file, or the same one anew.
  void restart() {
    _valid = false;
    _lastBytes = 0;
    _lastRead = false;
  }

  /// Puts the block at the session's offset of the file its `fd` has open into the packet's
  /// payload, from what was read ahead when the block is whole there, else read now. Returns its
  /// byte count: the session's block size, or less for the last block (0 when the file ends with
  /// a whole block). Throws what the file manager throws.
  uint32_t read(const CState& session, Packet& packet);

  /// Once the block that `read` gave last has gone out, the session's offset still that block's:
  /// reads what follows it, unless that is read already or the block was the last. A failure is
  /// left for `read` to meet and report.
  void readAhead(const CState& session, const Packet& packet);

  /// The byte count of the block `read` gave last (0 before the first since `restart`).
  uint32_t lastBytes() const { return _lastBytes; }
  /// Whether that block was the file's last: shorter than a block.
  bool lastWasShort() const { return _lastRead; }

 private:
  static constexpr uint32_t kNotHeld = UINT32_MAX;

  /// Where the block at `from` begins in what is read ahead, or kNotHeld when it is not there
  /// whole.
  uint32_t _holds(const qelm::CFileOffset& from, uint32_t blockSize) const;

  CITFTPFDManager& _files;                 // borrowed
  Packet _single{0};                       // one large block; no buffer until first needed
  std::unique_ptr<unsigned char[]> _data;  // several small blocks, made when first needed
  uint32_t _capacity = 0;                  // of _data
  qelm::CFileOffset _offset;               // where in the file the bytes read ahead begin
  uint32_t _length = 0;                    // the block size they were read for
  uint32_t _bytes = 0;                     // what the read gave
  bool _atEnd = false;                     // the read reached the end of the file
  bool _isSingle = false;                  // one block, in _single
  bool _valid = false;
  uint32_t _lastBytes = 0;  // of the block `read` gave last
  bool _lastRead = false;   // that block was the file's last
};

template <class Packet>
uint32_t CBlockReader<Packet>::read(const CState& session, Packet& packet) {
  const uint32_t blockSize = session.blksize();
  const uint32_t at = _holds(session.offset(), blockSize);
  uint32_t bytes = 0;
  if (at == kNotHeld) {
    bytes = _files.read(packet.payload(), session.offset(), static_cast<int32_t>(blockSize),
                        session.fd());
  } else if (_isSingle) {
    // The block read ahead becomes the packet; the packet's buffer takes the next one.
    bytes = std::min(_bytes, blockSize);
    packet.swap(_single);
    _valid = false;
  } else {
    bytes = std::min(_bytes - at, blockSize);
    std::memcpy(packet.payload(), _data.get() + at, bytes);
  }
  _lastBytes = bytes;
  _lastRead = bytes < blockSize;
  return bytes;
}

template <class Packet>
void CBlockReader<Packet>::readAhead(const CState& session, const Packet& packet) {
  if (_lastRead) return;
  const uint32_t blockSize = session.blksize();
  const qelm::CFileOffset next =
      session.offset() + qelm::CFileOffset(static_cast<int64_t>(_lastBytes));
  if (_holds(next, blockSize) != kNotHeld) return;
  _valid = false;
  const uint32_t blocks = CTFTPLimits::kFileBufferBytes / blockSize;
  _isSingle = blocks < 2;
  unsigned char* into = nullptr;
  uint32_t length = blockSize;
  if (_isSingle) {
    if (_single.size() != packet.size() &&
        !_single.alloc(static_cast<int32_t>(packet.dataCapacity()))) {
      return;  // read takes the block from the file when it is due
    }
    into = _single.payload();
  } else {
    length = blocks * blockSize;
    if (_capacity < length) {
      _data.reset(new (std::nothrow) unsigned char[length]);
      _capacity = _data != nullptr ? length : 0;
      if (_data == nullptr) return;
    }
    into = _data.get();
  }
  try {
    _bytes = _files.read(into, next, static_cast<int32_t>(length), session.fd());
  } catch (const qelm::CException&) {
    return;  // read meets the failure again when the block is due
  }
  _offset = next;
  _length = blockSize;
  _atEnd = _bytes < length;
  _valid = true;
}

template <class Packet>
inline uint32_t CBlockReader<Packet>::_holds(const qelm::CFileOffset& from,
                                             uint32_t blockSize) const {
  if (!_valid || _length != blockSize || from < _offset) return kNotHeld;
  const qelm::CFileOffset into = from - _offset;
  if (into > qelm::CFileOffset(static_cast<int64_t>(_bytes))) return kNotHeld;
  const uint32_t at = static_cast<uint32_t>(into.lowPart());
  // One block read alone is taken whole or not at all.
  if (_isSingle && at != 0) return kNotHeld;
  // A block cut short by the buffer's end is whole only where the file ends.
  if (_bytes - at < blockSize && !_atEnd) return kNotHeld;
  return at;
}
