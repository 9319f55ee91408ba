/*
 * Shifts a big-endian byte array in place in two stages: whole bytes first, then the remaining 0
 * to 7 bits, with each byte taking the bits that cross in from its neighbour.
 */
#include "standard/CBitShift.h"

#include <cassert>
#include <cstring>

#include "standard/CThrow.h"

// Whole bytes move with memmove and the rest takes one pass, so the cost is one pass over the
// array whatever the count; a count of 8 × length or more (also a huge one) just clears it.

void CBitShift::left(unsigned char* data, uint64_t length, int64_t count) {
  if (count < 0) {
    QELM_THROW_STATIC("CBitShift::left", qelm::CMessage("Cannot left shift by %1 bits.") << count,
                      qelm::CMessage("Negative shift is not supported."));
  }
  if (length == 0 || count == 0) return;
  assert(data != nullptr && "a shifted array of some length needs its bytes");
  // The cast comes after the negative check, so it cannot wrap.
  const uint64_t bytes = static_cast<uint64_t>(count) / 8;
  if (bytes >= length) {
    std::memset(data, 0, length);
    return;
  }
  const unsigned bits = static_cast<unsigned>(count % 8);
  if (bytes != 0) {
    // memmove, because source and destination overlap.
    std::memmove(data, data + bytes, length - bytes);
    std::memset(data + length - bytes, 0, bytes);
  }
  if (bits == 0) return;
  // Runs forward so data[i + 1] is read before it changes. For 01 80 shifted by 1, byte 0 becomes
  // 02 | 01 = 03 and byte 1 becomes 00.
  for (uint64_t i = 0; i < length; ++i) {
    const unsigned next = i + 1 < length ? data[i + 1] : 0;
    data[i] = static_cast<unsigned char>((data[i] << bits) | (next >> (8 - bits)));
  }
}

void CBitShift::right(unsigned char* data, uint64_t length, int64_t count) {
  if (count < 0) {
    QELM_THROW_STATIC("CBitShift::right", qelm::CMessage("Cannot right shift by %1 bits.") << count,
                      qelm::CMessage("Negative shift is not supported."));
  }
  if (length == 0 || count == 0) return;
  assert(data != nullptr && "a shifted array of some length needs its bytes");
  const uint64_t bytes = static_cast<uint64_t>(count) / 8;
  if (bytes >= length) {
    std::memset(data, 0, length);
    return;
  }
  const unsigned bits = static_cast<unsigned>(count % 8);
  if (bytes != 0) {
    std::memmove(data + bytes, data, length - bytes);
    std::memset(data, 0, bytes);
  }
  if (bits == 0) return;
  // Runs backward so data[i - 1] is still unshifted when read.
  for (uint64_t i = length; i-- > 0;) {
    const unsigned previous = i > 0 ? data[i - 1] : 0;
    data[i] = static_cast<unsigned char>((data[i] >> bits) | (previous << (8 - bits)));
  }
}
