// Test helpers for the digests: feeding text, and digests as plain hex without separators.
#pragma once

#include "standard/CHexStore.h"

#include <string>

namespace digest_test {

template <class Digest>
void feed(Digest& digest, const std::string& text) {
  digest.update(reinterpret_cast<const unsigned char*>(text.data()),
                static_cast<uint32_t>(text.size()));
}

inline std::string plainHex(qelm::CHexStore store) {
  store.setSeparator("");
  return store.string();
}

template <class Digest>
std::string digestOf(const std::string& text) {
  Digest digest;
  feed(digest, text);
  return plainHex(digest.digest());
}

/// The message fed in pieces of the sizes 1, 2, ... `step`, over and over.
template <class Digest>
std::string digestInPieces(const std::string& text, size_t step) {
  Digest digest;
  size_t size = 1;
  for (size_t at = 0; at < text.size(); at += size, size = size % step + 1) {
    feed(digest, text.substr(at, size));
  }
  return plainHex(digest.digest());
}

}  // namespace digest_test
