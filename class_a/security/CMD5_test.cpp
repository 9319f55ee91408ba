/*
 * Tests `CMD5` against published digests, checking each message fed whole, as a store and in
 * pieces through the shared helpers. It then checks the hyphenated text, the sizes and reuse of
 * one object. The last test relies on `digest` resetting the object, so three digests in a row
 * give two messages and then the empty one.
 */
#include "security/CMD5.h"

#include "security/Digests_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using digest_test::Case;
using digest_test::feed;
using digest_test::plainHex;

// Builds the 80-byte RFC input as eight copies of the ten digits.
std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// RFC 1321's test suite, and the lengths around the padding boundary (values from Python's
// hashlib).
const Case kCases[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {repeated("1234567890", 8), "57EDF4A22BE3C955AC49DA2E2107B67A"},
    {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
    {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
    {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
    {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
    {std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
};

TEST(CMD5, PublishedDigestsWholeAndInPieces) { digest_test::expectDigests<CMD5>(kCases); }

TEST(CMD5, DigestTextAndSizes) {
  CMD5 md5;
  // A new object's digest is that of the empty message, with "-" between the bytes.
  EXPECT_EQ(md5.digest().string(), "D4-1D-8C-D9-8F-00-B2-04-E9-80-09-98-EC-F8-42-7E");
  EXPECT_EQ(md5.digestLength(), 16u);
  EXPECT_EQ(md5.blockLength(), 64u);
  md5.update(qelm::CHexStore("616263", ""));
  EXPECT_EQ(plainHex(md5.digest()), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(CMD5, OneObjectDigestsMessagesInTurn) {
  CMD5 md5;
  feed(md5, "message digest");
  EXPECT_EQ(plainHex(md5.digest()), "F96B697D7CB7938D525A2F31AAF161D0");
  feed(md5, "abc");
  EXPECT_EQ(plainHex(md5.digest()), "900150983CD24FB0D6963F7D28E17F72");
  // Nothing is fed before this digest, so after the previous reset the object holds the empty
  // message.
  EXPECT_EQ(plainHex(md5.digest()), "D41D8CD98F00B204E9800998ECF8427E");
}

}  // namespace
