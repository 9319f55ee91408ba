#include "tftp_base/CBlockWriter.h"

#include "tftp_base/CITFTPFDManager.h"
#include "tftp_base/CTFTPLimits.h"

#include <algorithm>
#include <cstring>

bool CBlockWriter::_begin(const CState& session, const unsigned char* data, uint32_t bytes) {
  const uint32_t blockSize = session.blksize();
  const uint32_t blocks = std::max<uint32_t>(1, CTFTPLimits::kFileBufferBytes / blockSize);
  _room = blocks * blockSize;
  _offset = session.offset();
  if (blocks == 1) {
    _lying = data;
    _lyingBytes = bytes;
    _due = true;
    return false;
  }
  if (_capacity < _room) {
    // Not zero-filled: a page is touched only once a block lands in it.
    _data.reset(new unsigned char[_room]);
    _capacity = _room;
  }
  return true;
}

void CBlockWriter::_takeLast(CState& session, const unsigned char* data, uint32_t bytes) {
  if (_used == 0) {
    _files.write(data, session.offset(), static_cast<int32_t>(bytes), session.fd());
  } else {
    // The buffer always has a block's room left: it is written once it has no more.
    std::memcpy(_data.get() + _used, data, bytes);
    _used += bytes;
    _write(session.fd());
  }
  // The file takes its name now, in one step.
  CIDescriptor* complete = session.fd();
  session.setFd(nullptr);
  _files.commit(complete);
}

void CBlockWriter::_write(CIDescriptor* descriptor) {
  const unsigned char* bytes = _lying != nullptr ? _lying : _data.get();
  const uint32_t length = _lying != nullptr ? _lyingBytes : _used;
  discard();
  _files.write(bytes, _offset, static_cast<int32_t>(length), descriptor);
}
