// The block buffering that MD5 and SHA-1 share (RFC 1321's MD5Update): the bit count modulo 2^64
// in two words, low word first; an incomplete block waits in the buffer; whole blocks lying in
// the data are compressed straight from it.
#pragma once

#include "security/Pieces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace digest_blocks {

constexpr uint32_t kBlockLength = 64;

/// Feeds `length` bytes to `digest`, whose `transform` compresses one 64-byte block.
template <class Digest>
void feed(Digest& digest, uint32_t count[2], unsigned char buffer[kBlockLength],
          const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  uint32_t index = (count[0] >> 3) & (kBlockLength - 1);
  const uint32_t bits = length << 3;
  count[0] += bits;
  if (count[0] < bits) ++count[1];
  count[1] += length >> 29;
  const uint32_t room = kBlockLength - index;
  uint32_t done = 0;
  if (length >= room) {
    std::memcpy(buffer + index, data, room);
    digest.transform(buffer);
    for (done = room; length - done >= kBlockLength; done += kBlockLength) {
      digest.transform(data + done);
    }
    index = 0;
  }
  std::memcpy(buffer + index, data + done, length - done);
}

/// Feeds `length` bytes, however many, to `digest.update` (which takes a 32-bit length) in pieces
/// of at most `maxPiece` bytes.
template <class Digest>
void feedInPieces(Digest& digest, const unsigned char* data, size_t length, uint32_t maxPiece) {
  security_pieces::inPieces(
      length, [&](size_t offset, uint32_t piece) { digest.update(data + offset, piece); },
      maxPiece);
}

}  // namespace digest_blocks
