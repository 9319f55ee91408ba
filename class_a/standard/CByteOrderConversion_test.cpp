/*
 * Tests that check the bytes in memory after conversion, which are the bytes sent on the wire.
 * They also cover round trips of signed and unsigned values and the 64-bit forms under a flipped
 * host flag. The value checks assume a little-endian host, which the first assertion enforces.
 */
#include "standard/CByteOrderConversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qelm {
namespace {

// Flips the host flag for one scope, as if the program ran on a big-endian host.
class BigEndianHost : public CByteOrderConversion {
 public:
  // Deriving from the class gives access to the protected flag. The saved value is restored on
  // destruction, so later tests see the real host again.
  BigEndianHost() : _saved(_hostIsBigEndian) { _hostIsBigEndian = true; }
  ~BigEndianHost() override { _hostIsBigEndian = _saved; }

 private:
  bool _saved;
};

template <class T>
void expectBytes(T value, const unsigned char (&bytes)[sizeof(T)]) {
  unsigned char memory[sizeof(T)];
  std::memcpy(memory, &value, sizeof value);
  EXPECT_EQ(std::memcmp(memory, bytes, sizeof(T)), 0);
}

TEST(CByteOrderConversion, NetworkOrderIsBigEndianInMemory) {
  // The expected values below, such as the reversed 0x0807060504030201, hold only on a
  // little-endian host.
  ASSERT_FALSE(CByteOrderConversion::isBigEndian());
  expectBytes(CByteOrderConversion::hton16(uint16_t{0x0102}), {1, 2});
  // int16_t −2 is 0xFFFE, so big-endian memory holds FF then FE.
  expectBytes(CByteOrderConversion::hton16(int16_t{-2}), {0xFF, 0xFE});
  expectBytes(CByteOrderConversion::hton32(uint32_t{0x01020304}), {1, 2, 3, 4});
  expectBytes(CByteOrderConversion::hton32(int32_t{-2}), {0xFF, 0xFF, 0xFF, 0xFE});
  expectBytes(CByteOrderConversion::hton64(uint64_t{0x0102030405060708}), {1, 2, 3, 4, 5, 6, 7, 8});
  expectBytes(CByteOrderConversion::hton64(int64_t{-2}),
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});

  EXPECT_EQ(CByteOrderConversion::hton64(uint64_t{0x0102030405060708}), 0x0807060504030201u);
  for (const uint64_t v : {uint64_t{0}, uint64_t{0x0102030405060708}, ~uint64_t{0} - 5}) {
    EXPECT_EQ(CByteOrderConversion::ntoh64(CByteOrderConversion::hton64(v)), v);
  }
  // The signed form must give the same bits as the unsigned form applied to the cast value.
  EXPECT_EQ(CByteOrderConversion::ntoh64(int64_t{-2}),
            static_cast<int64_t>(CByteOrderConversion::ntoh64(static_cast<uint64_t>(-2))));
  EXPECT_EQ(CByteOrderConversion::ntoh32(CByteOrderConversion::hton32(int32_t{-7})), -7);
  EXPECT_EQ(CByteOrderConversion::ntoh16(CByteOrderConversion::hton16(int16_t{-7})), -7);
}

TEST(CByteOrderConversion, SixtyFourBitFormsFollowTheHostFlag) {
  // Only the 64-bit forms read the flag; the shorter forms use the socket library and do not see
  // it.
  const BigEndianHost host;
  EXPECT_EQ(CByteOrderConversion::hton64(uint64_t{0x0102030405060708}), 0x0102030405060708u);
  EXPECT_EQ(CByteOrderConversion::ntoh64(uint64_t{0x0102030405060708}), 0x0102030405060708u);
  EXPECT_EQ(CByteOrderConversion::hton64(int64_t{-2}), -2);
}

TEST(CByteOrderConversion, EightBitFormsReturnTheirArgument) {
  EXPECT_EQ(CByteOrderConversion::hton8('x'), 'x');
  EXPECT_EQ(CByteOrderConversion::ntoh8(static_cast<signed char>(-3)), -3);
  EXPECT_EQ(CByteOrderConversion::hton8(static_cast<unsigned char>(0xAB)), 0xAB);
}

}  // namespace
}  // namespace qelm
