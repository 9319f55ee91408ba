#include "tftp_base/CBlockWriter.h"

#include "tftp_base/CITFTPFDManager.h"
#include "tftp_base/CTFTPLimits.h"

#include <cassert>
#include <cstring>

void CBlockWriter::_begin(const CState& session) {
  const uint32_t blockSize = session.blksize();
  const uint32_t blocks = CTFTPLimits::kFileBufferBytes / blockSize;
  _offset = session.offset();
  // A block too large for two is as well written from the packet it came in.
  _room = blocks < 2 ? 0 : blocks * blockSize;
  if (_capacity < _room) {
    // Not zero-filled: a page is touched only once a block lands in it.
    _data.reset(new unsigned char[_room]);
    _capacity = _room;
  }
}

void CBlockWriter::_takeLast(CState& session, const unsigned char* data, uint32_t bytes) {
  assert(!_due && "the ACK of the block before, and acknowledged, come before the last block");
  if (_used != 0 && bytes <= _room - _used) {
    // The usual case: the buffer has a block's room left until it is written.
    std::memcpy(_data.get() + _used, data, bytes);
    _used += bytes;
    _write(session.fd());
  } else {
    _write(session.fd());
    _files.write(data, session.offset(), static_cast<int32_t>(bytes), session.fd());
  }
  // The file takes its name now, in one step.
  CIDescriptor* complete = session.fd();
  session.setFd(nullptr);
  _files.commit(complete);
}

void CBlockWriter::_write(CIDescriptor* descriptor) {
  const uint32_t used = _used;
  const unsigned char* lying = _lying;
  const uint32_t lyingBytes = _lyingBytes;
  const qelm::CFileOffset offset = _offset;
  discard();
  if (used != 0) _files.write(_data.get(), offset, static_cast<int32_t>(used), descriptor);
  if (lying != nullptr) {
    _files.write(lying, offset + qelm::CFileOffset(static_cast<int64_t>(used)),
                 static_cast<int32_t>(lyingBytes), descriptor);
  }
}
