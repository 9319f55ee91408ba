/*
 * Computes MD5 digests. `update` hands bytes to the block buffering in `digest_blocks`, which
 * calls `transform` on each complete 64-byte block, and `final` pads the message and writes the
 * four state words out little-endian. `_state`, `_count` and `_buffer` carry the message between
 * these calls, so `final` must follow every update of a message. `digest` runs `final`, copies the
 * 16 bytes into a store and calls `reset`, which leaves the object ready for the next message.
 * `transform` drives all 64 steps from one loop, taking each round's function, word order and
 * shifts from `kRounds`.
 */
#include "security/CMD5.h"

#include "security/DigestBlocks.h"

#include <cstring>

namespace {

// Callers pass n from 1 to 31 only, the shifts in `kRounds`; a shift by 32 would be undefined in
// C++.
uint32_t rotateLeft(uint32_t x, int n) { return x << n | x >> (32 - n); }

// The four auxiliary functions of RFC 1321, section 3.4.
uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

using Function = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// Per round: its function, the word index of step 0 and its stride, and the four shifts.
struct Round {
  Function function;
  int first;
  int stride;
  int shifts[4];
};

// The word for step s is (first + stride * s) modulo 16. For example, round 1 (g) starts at word 1
// with stride 5 and reads 1, 6, 11, 0, 5 and so on.
const Round kRounds[4] = {
    {f, 0, 1, {7, 12, 17, 22}},
    {g, 1, 5, {5, 9, 14, 20}},
    {h, 5, 3, {4, 11, 16, 23}},
    {i, 0, 7, {6, 10, 15, 21}},
};

// T[i] = floor(2^32 * abs(sin(i + 1))), RFC 1321 section 3.4.
const uint32_t kSines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Writes the low byte first, as MD5 stores its bit count and digest little-endian.
void storeLittleEndian(uint32_t word, unsigned char* bytes) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<unsigned char>(word >> (8 * k));
}

// The inverse of `storeLittleEndian`: byte 0 becomes bits 0 to 7 of the word.
uint32_t loadLittleEndian(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

CMD5::CMD5() { reset(); }

void CMD5::reset() {
  // `_count` must start at zero because `feed` takes the buffer offset from it; buffer and digest
  // are cleared so nothing of an earlier message remains.
  std::memset(_count, 0, sizeof _count);
  std::memset(_buffer, 0, sizeof _buffer);
  std::memset(_digest, 0, sizeof _digest);
  _state[0] = 0x67452301;
  _state[1] = 0xEFCDAB89;
  _state[2] = 0x98BADCFE;
  _state[3] = 0x10325476;
}

void CMD5::update(const unsigned char* data, uint32_t length) {
  digest_blocks::feed(*this, _count, _buffer, data, length);
}

void CMD5::update(const qelm::CHexStore& data) {
  // A store too long for one 32-bit length reaches `update` in several calls, and `feed` carries
  // any partial block from one call to the next.
  digest_blocks::feedInPieces(*this, data.data(), data.length(), security_pieces::kMaxPieceLength);
}

void CMD5::final() {
  unsigned char bits[8];
  // The bit count is taken before padding, because the padding updates below advance `_count` as
  // well.
  storeLittleEndian(_count[0], bits);
  storeLittleEndian(_count[1], bits + 4);
  // One 0x80 byte, then zeros up to 56 modulo 64, then the bit count.
  static const unsigned char kPadding[64] = {0x80};
  // The byte offset within the current block: `_count[0]` counts bits, so shift right by 3 and
  // keep 6 bits.
  const uint32_t index = (_count[0] >> 3) & 0x3F;
  // After 3 bytes the index is 3, so 53 padding bytes reach 56 and the 8 count bytes complete the
  // block. After 60 bytes, 60 padding bytes reach 120, which is 56 in the next block. Index 56
  // takes 64 bytes, so the 0x80 byte is always written.
  update(kPadding, index < 56 ? 56 - index : 120 - index);
  update(bits, sizeof bits);
  for (int k = 0; k < 4; ++k) storeLittleEndian(_state[k], _digest + 4 * k);
}

qelm::CHexStore CMD5::digest() {
  final();
  // Copies the digest out before `reset` zeroes `_digest`.
  qelm::CHexStore result(_digest, kDigestLength, "-", 16);
  reset();
  return result;
}

uint32_t CMD5::blockLength() const { return digest_blocks::kBlockLength; }

void CMD5::transform(const unsigned char* block) {
  uint32_t x[16];
  for (int k = 0; k < 16; ++k) x[k] = loadLittleEndian(block + 4 * k);
  uint32_t a = _state[0];
  uint32_t b = _state[1];
  uint32_t c = _state[2];
  uint32_t d = _state[3];
  for (int round = 0; round < 4; ++round) {
    const Round& r = kRounds[round];
    for (int step = 0; step < 16; ++step) {
      // The `& 15` keeps the index within the 16 words of the block.
      const int index = (r.first + r.stride * step) & 15;
      // `kSines` is indexed by the overall step number, 0 to 63.
      const uint32_t sum = a + r.function(b, c, d) + x[index] + kSines[16 * round + step];
      // (a, b, c, d) turn by one word a step: the step's result is the new b.
      a = d;
      d = c;
      c = b;
      // The `b` on the right is still the step's old `b`, because `b` is assigned last.
      b = b + rotateLeft(sum, r.shifts[step & 3]);
    }
  }
  // Adding the incoming state to the result chains the blocks together; without it each block
  // would be digested on its own.
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
}
