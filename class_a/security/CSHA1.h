// SHA-1 as published in FIPS 180-1. A plain value object that takes a message in pieces. `final`
// wipes the context, so after `digest` it needs `reset` before the next message. Copies are
// independent. No lock.
#pragma once

#include "standard/CHexStore.h"

#include <cstdint>

class CSHA1 {
 public:
  static constexpr uint32_t kDigestLength = 20;

  /// Ready for a message.
  CSHA1();

  /// Initial state, bit count zeroed.
  void reset();
  void update(const unsigned char* data, uint32_t length);
  /// Feeds the store's bytes, however many (in pieces, as one update takes a 32-bit length).
  void update(const qelm::CHexStore& data);
  /// Pads the message, feeds its bit count and stores the digest; then wipes buffer, state and
  /// count so that nothing of the message stays behind.
  void final();
  /// `final`, then the 20 digest bytes (separator "-"); no reset.
  qelm::CHexStore digest();
  uint32_t digestLength() const { return kDigestLength; }
  uint32_t blockLength() const;
  /// Compresses one 64-byte block into the state.
  void transform(const unsigned char* block);

 private:
  uint32_t _state[5];
  uint32_t _count[2];  // bits fed, low word first
  unsigned char _buffer[64] = {};
  unsigned char _digest[kDigestLength] = {};
  uint32_t _work[16] =
      {};  // the block being compressed, as big-endian words; each copy has its own
};
