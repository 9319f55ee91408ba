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
    if (_used != 0) _write(session.fd());
    _files.write(data, session.offset(), static_cast<int32_t>(bytes), session.fd());
  }
  // The file takes its name now, in one step.
  CIDescriptor* complete = session.fd();
  session.setFd(nullptr);
  _files.commit(complete);
}

void CBlockWriter::_write(CIDescriptor* descriptor) {
  if (_lying != nullptr && _used != 0) _writeKeptBeforeLying(descriptor);
  const unsigned char* bytes = _lying != nullptr ? _lying : _data.get();
  const uint32_t length = _lying != nullptr ? _lyingBytes : _used;
  discard();
  _files.write(bytes, _offset, static_cast<int32_t>(length), descriptor);
}

void CBlockWriter::_writeKeptBeforeLying(CIDescriptor* descriptor) {
  const uint32_t used = _used;
  const unsigned char* lying = _lying;
  discard();
  _files.write(_data.get(), _offset, static_cast<int32_t>(used), descriptor);
  // The lying block follows in the file, for the write that comes next.
  _offset += static_cast<int32_t>(used);
  _lying = lying;
  _due = true;
}
