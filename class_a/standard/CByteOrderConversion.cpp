/*
 * Integer conversions between host and network order. The 16- and 32-bit forms forward to the
 * socket library's htons/htonl family. Each signed form casts through its unsigned type, so the
 * bit pattern is what gets swapped. The 64-bit forms are built from two 32-bit swaps unless the
 * host flag says big-endian. isBigEndian probes memory at run time and does not read the flag.
 */
#include "standard/CByteOrderConversion.h"

#include <arpa/inet.h>

#include <cstring>

namespace qelm {

// Set from the compiler's predefined byte-order macros, a constant expression, so no run-time code
// is needed to set it.
bool CByteOrderConversion::_hostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

CByteOrderConversion::~CByteOrderConversion() = default;

uint16_t CByteOrderConversion::hton16(uint16_t value) { return htons(value); }
uint16_t CByteOrderConversion::ntoh16(uint16_t value) { return ntohs(value); }
int16_t CByteOrderConversion::hton16(int16_t value) {
  return static_cast<int16_t>(htons(static_cast<uint16_t>(value)));
}
int16_t CByteOrderConversion::ntoh16(int16_t value) {
  return static_cast<int16_t>(ntohs(static_cast<uint16_t>(value)));
}

uint32_t CByteOrderConversion::hton32(uint32_t value) { return htonl(value); }
uint32_t CByteOrderConversion::ntoh32(uint32_t value) { return ntohl(value); }
int32_t CByteOrderConversion::hton32(int32_t value) {
  return static_cast<int32_t>(htonl(static_cast<uint32_t>(value)));
}
int32_t CByteOrderConversion::ntoh32(int32_t value) {
  return static_cast<int32_t>(ntohl(static_cast<uint32_t>(value)));
}

uint64_t CByteOrderConversion::hton64(uint64_t value) {
  if (_hostIsBigEndian) return value;
  // Each 32-bit half is swapped and the halves trade places. On a little-endian host,
  // 0x0102030405060708 has low half 0x05060708 → 0x08070605, which moves to the top, and high half
  // 0x01020304 → 0x04030201, which moves to the bottom; the result is 0x0807060504030201.
  return (static_cast<uint64_t>(htonl(static_cast<uint32_t>(value))) << 32) |
         htonl(static_cast<uint32_t>(value >> 32));
}

uint64_t CByteOrderConversion::ntoh64(uint64_t value) {
  // Reversing the byte order is its own inverse, so this is the same swap as hton64.
  if (_hostIsBigEndian) return value;
  return (static_cast<uint64_t>(ntohl(static_cast<uint32_t>(value))) << 32) |
         ntohl(static_cast<uint32_t>(value >> 32));
}

int64_t CByteOrderConversion::hton64(int64_t value) {
  // The cast keeps the bits: −2 is treated as 0xFFFFFFFFFFFFFFFE and swapped as that.
  return static_cast<int64_t>(hton64(static_cast<uint64_t>(value)));
}

int64_t CByteOrderConversion::ntoh64(int64_t value) {
  return static_cast<int64_t>(ntoh64(static_cast<uint64_t>(value)));
}

bool CByteOrderConversion::isBigEndian() {
  // Reads the first byte in memory of a 16-bit 1. On a little-endian host that byte is 1 and the
  // result is false; on a big-endian host it is 0.
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

}  // namespace qelm
