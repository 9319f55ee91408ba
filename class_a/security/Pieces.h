// Data of any length handed, in order, to operations that take a 32-bit length (the cipher's
// buffer operations, the digests' update).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace security_pieces {

/// The longest piece: the largest 32-bit length of whole 64-byte blocks, so a piece never splits
/// a cipher block or a digest block.
constexpr uint32_t kMaxPieceLength = 0xFFFFFFC0;

/// Calls `take(offset, length)` for consecutive pieces of at most `maxPiece` bytes that together
/// cover `length` bytes from offset 0; nothing when `length` is 0.
template <class Take>
void inPieces(size_t length, Take take, uint32_t maxPiece = kMaxPieceLength) {
  assert(maxPiece > 0 && "a piece must hold a byte");
  for (size_t offset = 0; offset < length;) {
    const size_t left = length - offset;
    const uint32_t piece = left < maxPiece ? static_cast<uint32_t>(left) : maxPiece;
    take(offset, piece);
    offset += piece;
  }
}

}  // namespace security_pieces
