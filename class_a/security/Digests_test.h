// Test helpers for the digests: feeding text, digests as plain hex without separators, and a
// table of messages checked whole and in pieces.
#pragma once

#include "security/DigestBlocks.h"
#include "standard/CHexStore.h"

#include <gtest/gtest.h>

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

/// A message and its digest as plain hex.
struct Case {
  std::string text;
  const char* digest;
};

/// Each message gives its digest fed whole and fed in pieces of several sizes.
template <class Digest, size_t N>
void expectDigests(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 70) + " (" + std::to_string(c.text.size()) + " bytes)");
    EXPECT_EQ(digestOf<Digest>(c.text), c.digest);
    const qelm::CHexStore store(reinterpret_cast<const unsigned char*>(c.text.data()),
                                c.text.size());
    Digest whole;
    whole.update(store);
    EXPECT_EQ(plainHex(whole.digest()), c.digest) << "a store";
    for (size_t step : {1u, 7u, 64u, 100u}) {
      if (c.text.size() > 1000 && step < 64) continue;  // a million single calls add nothing
      EXPECT_EQ(digestInPieces<Digest>(c.text, step), c.digest) << "pieces up to " << step;
      // A store goes to `update` in pieces of nearly 4 GiB; here they are far smaller.
      Digest digest;
      digest_blocks::feedInPieces(digest, store.data(), store.length(),
                                  static_cast<uint32_t>(step));
      EXPECT_EQ(plainHex(digest.digest()), c.digest) << "a store in pieces of " << step;
    }
  }
}

}  // namespace digest_test
