// MD5 as published in RFC 1321. A plain value object that takes a message in pieces; `digest`
// resets it, so one object digests any number of messages in turn. No lock.
#pragma once

#include "standard/CHexStore.h"

#include <cstdint>

class CMD5 {
 public:
  static constexpr uint32_t kDigestLength = 16;

  /// Ready for a message.
  CMD5();

  /// Forgets the message: initial state, bit count and buffers zeroed.
  void reset();
  void update(const unsigned char* data, uint32_t length);
  /// Feeds the store's bytes, however many (in pieces, as one update takes a 32-bit length).
  void update(const qelm::CHexStore& data);
  /// Pads the message, feeds its bit count and stores the digest.
  void final();
  /// `final`, then the 16 digest bytes (separator "-"), then `reset`.
  qelm::CHexStore digest();
  uint32_t digestLength() const { return kDigestLength; }
  uint32_t blockLength() const;
  /// Compresses one 64-byte block into the state.
  void transform(const unsigned char* block);

 private:
  uint32_t _state[4];
  uint32_t _count[2];  // bits fed, low word first
  unsigned char _buffer[64];
  unsigned char _digest[kDigestLength];
};
