/*
 * Tests `CSHA1` against published digests fed whole, as a store and in pieces, then checks the
 * hyphenated text and the sizes. Further tests show that a reset is needed after `digest` and that
 * copies carry the whole context. The copy test splits a 200-byte message after 70 bytes, so 6
 * bytes wait in the buffer when the object is copied.
 */
#include "security/CSHA1.h"

#include "security/Digests_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using digest_test::Case;
using digest_test::digestOf;
using digest_test::feed;
using digest_test::plainHex;

// FIPS 180-1's examples, and the lengths around the padding boundary (values from Python's
// hashlib).
const Case kCases[] = {
    {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {std::string(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
    {std::string(56, 'a'), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
    {std::string(63, 'a'), "03F09F5B158A7A8CDAD920BDDC29B81C18A551F5"},
    {std::string(64, 'a'), "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
    {std::string(65, 'a'), "11655326C708D70319BE2610E8A57D9A5B959D3B"},
};

TEST(CSHA1, PublishedDigestsWholeAndInPieces) { digest_test::expectDigests<CSHA1>(kCases); }

TEST(CSHA1, DigestTextAndSizes) {
  CSHA1 sha1;
  sha1.update(qelm::CHexStore("616263", ""));
  // Twenty bytes joined by "-", the form `digest` returns.
  EXPECT_EQ(sha1.digest().string(), "A9-99-3E-36-47-06-81-6A-BA-3E-25-71-78-50-C2-6C-9C-D0-D8-9D");
  EXPECT_EQ(sha1.digestLength(), 20u);
  EXPECT_EQ(sha1.blockLength(), 64u);
}

TEST(CSHA1, TheNextMessageNeedsAReset) {
  CSHA1 sha1;
  feed(sha1, "abc");
  EXPECT_EQ(plainHex(sha1.digest()), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  feed(sha1, "abc");
  // Without a reset the wiped state is used, so the same input gives a different digest.
  EXPECT_NE(plainHex(sha1.digest()), "A9993E364706816ABA3E25717850C26C9CD0D89D")
      << "the context was wiped, not reset";
  sha1.reset();
  feed(sha1, "abc");
  EXPECT_EQ(plainHex(sha1.digest()), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(CSHA1, ACopyOutlivesItsSource) {
  const std::string message(200, 'a');
  auto source = std::make_unique<CSHA1>();
  feed(*source, message.substr(0, 70));
  CSHA1 copy(*source);
  CSHA1 assigned;
  assigned = *source;
  // Destroying the source first shows that the copy and the assigned object hold their own buffer
  // and state.
  source.reset();
  feed(copy, message.substr(70));
  feed(assigned, message.substr(70));
  // The reference digest comes from a fresh object fed all 200 bytes at once.
  const std::string expected = digestOf<CSHA1>(message);
  EXPECT_EQ(plainHex(copy.digest()), expected);
  EXPECT_EQ(plainHex(assigned.digest()), expected);
}

}  // namespace
