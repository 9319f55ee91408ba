// Shifts of a big-endian byte array (index 0 most significant) in place, by any number of bits.
// Class operations only; the caller owns the array.
#pragma once

#include <cstdint>

class CBitShift {
 public:
  /// Moves every bit `count` places towards index 0; bits leaving index 0 are lost and zero bits
  /// enter at the last byte, so a count of 8 × `length` or more clears the array. A negative count
  /// throws "Cannot left shift by %1 bits." / "Negative shift is not supported." and leaves the
  /// array unchanged.
  static void left(unsigned char* data, uint64_t length, int64_t count);
  /// The same towards the last byte: bits leaving the last byte are lost and zero bits enter at
  /// index 0. A negative count throws "Cannot right shift by %1 bits.".
  static void right(unsigned char* data, uint64_t length, int64_t count);
};
