// Integers between host and network byte order (network order is big-endian). Class operations
// only; the 64-bit forms read a host-is-big-endian flag that is fixed before main runs.
#pragma once

#include <cstdint>

namespace qelm {

class CByteOrderConversion {
 public:
  CByteOrderConversion() = default;
  virtual ~CByteOrderConversion();

  // One byte has no order: these return their argument.
  static char hton8(char value) { return value; }
  static char ntoh8(char value) { return value; }
  static signed char hton8(signed char value) { return value; }
  static signed char ntoh8(signed char value) { return value; }
  static unsigned char hton8(unsigned char value) { return value; }
  static unsigned char ntoh8(unsigned char value) { return value; }

  static uint16_t hton16(uint16_t value);
  static uint16_t ntoh16(uint16_t value);
  static int16_t hton16(int16_t value);
  static int16_t ntoh16(int16_t value);

  static uint32_t hton32(uint32_t value);
  static uint32_t ntoh32(uint32_t value);
  static int32_t hton32(int32_t value);
  static int32_t ntoh32(int32_t value);

  /// All eight bytes reversed on a little-endian host; unchanged on a big-endian one.
  static uint64_t hton64(uint64_t value);
  static uint64_t ntoh64(uint64_t value);
  static int64_t hton64(int64_t value);
  static int64_t ntoh64(int64_t value);

  /// Whether the host stores the most significant byte first (false on the targets we build for).
  static bool isBigEndian();

 protected:
  // Written once during static initialisation (constant-initialised, so conversions made by
  // other static initialisers already see it); only tests change it.
  static bool _hostIsBigEndian;
};

}  // namespace qelm
