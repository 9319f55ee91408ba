/*
 * Computes SHA-1 digests with the same block buffering as MD5. `update` passes bytes to
 * `digest_blocks`, which calls `transform` for each 64-byte block. `final` pads, appends the
 * big-endian bit count and writes five state words big-endian into `_digest`, then zeroes buffer,
 * state and count, so the next message needs `reset`, which `digest` does not call. `transform`
 * keeps only 16 schedule words in `_work` and extends them in place.
 */
#include "security/CSHA1.h"

#include "security/DigestBlocks.h"

#include <cstring>

namespace {

uint32_t rotateLeft(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Most significant byte first, as SHA-1 encodes its words and its length.
void storeBigEndian(uint32_t word, unsigned char* bytes) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<unsigned char>(word >> (24 - 8 * k));
}

}  // namespace

CSHA1::CSHA1() { reset(); }

void CSHA1::reset() {
  _state[0] = 0x67452301;
  _state[1] = 0xEFCDAB89;
  _state[2] = 0x98BADCFE;
  _state[3] = 0x10325476;
  _state[4] = 0xC3D2E1F0;
  _count[0] = 0;
  _count[1] = 0;
}

void CSHA1::update(const unsigned char* data, uint32_t length) {
  digest_blocks::feed(*this, _count, _buffer, data, length);
}

void CSHA1::update(const qelm::CHexStore& data) {
  digest_blocks::feedInPieces(*this, data.data(), data.length(), security_pieces::kMaxPieceLength);
}

void CSHA1::final() {
  unsigned char bits[8];
  // The high word comes first, since the 64-bit count is stored big-endian, the reverse of
  // `_count`'s order; it is taken before padding changes `_count`.
  storeBigEndian(_count[1], bits);
  storeBigEndian(_count[0], bits + 4);
  static const unsigned char kMark = 0x80;
  static const unsigned char kZero = 0;
  update(&kMark, 1);
  while ((_count[0] & 511) != 448) update(&kZero, 1);
  update(bits, sizeof bits);
  for (int k = 0; k < 5; ++k) storeBigEndian(_state[k], _digest + 4 * k);
  // Leave nothing of the message behind.
  std::memset(_buffer, 0, sizeof _buffer);
  std::memset(_state, 0, sizeof _state);
  std::memset(_count, 0, sizeof _count);
  transform(_buffer);
}

qelm::CHexStore CSHA1::digest() {
  final();
  return qelm::CHexStore(_digest, kDigestLength, "-", 20);
}

uint32_t CSHA1::blockLength() const { return digest_blocks::kBlockLength; }

void CSHA1::transform(const unsigned char* block) {
  for (int t = 0; t < 16; ++t) {
    const unsigned char* bytes = block + 4 * t;
    _work[t] = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
  }
  uint32_t a = _state[0];
  uint32_t b = _state[1];
  uint32_t c = _state[2];
  uint32_t d = _state[3];
  uint32_t e = _state[4];
  for (int t = 0; t < 80; ++t) {
    // W[t] for t >= 16 in a ring of 16 words (FIPS 180-1, method 2).
    if (t >= 16) {
      // Slot t & 15 still holds W[t-16] when it is read here, so W[t] can overwrite it in place.
      _work[t & 15] = rotateLeft(
          _work[(t - 3) & 15] ^ _work[(t - 8) & 15] ^ _work[(t - 14) & 15] ^ _work[t & 15], 1);
    }
    uint32_t function;
    uint32_t constant;
    if (t < 20) {
      function = (b & c) | (~b & d);
      constant = 0x5A827999;
    } else if (t < 40) {
      function = b ^ c ^ d;
      constant = 0x6ED9EBA1;
    } else if (t < 60) {
      function = (b & c) | (b & d) | (c & d);
      constant = 0x8F1BBCDC;
    } else {
      function = b ^ c ^ d;
      constant = 0xCA62C1D6;
    }
    // Reads the slot that was just filled, W[t].
    const uint32_t temp = rotateLeft(a, 5) + function + e + _work[t & 15] + constant;
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = temp;
  }
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
  _state[4] += e;
}
