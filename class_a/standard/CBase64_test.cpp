/*
 * Checks CBase64 against the RFC 4648 test vectors in both directions, the top of the alphabet,
 * the separator of decoded sequences and how stray padding decodes. It also checks both kinds of
 * decode error and the fields of the exceptions they raise.
 */
#include "standard/CBase64.h"

#include <gtest/gtest.h>

#include <string>

#include "standard/CException.h"

namespace {

using qelm::CException;
using qelm::CHexStore;

CHexStore bytesOfText(const std::string& text) {
  // Wraps the characters of text as bytes with separator "-", the same separator that decode gives
  // its results.
  return CHexStore(reinterpret_cast<const unsigned char*>(text.data()), text.size(), "-");
}

std::string formatted(qelm::CMessage m) { return m.format(); }

TEST(CBase64, RfcVectorsBothWays) {
  struct Case {
    const char* plain;
    const char* encoded;
  };
  // RFC 4648 section 10.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(CBase64::encode(bytesOfText(c.plain)), c.encoded);
    const CHexStore decoded = CBase64::decode(c.encoded);
    EXPECT_EQ(decoded, bytesOfText(c.plain));
  }
}

TEST(CBase64, UpperEndOfTheAlphabet) {
  const unsigned char high[] = {0xFB, 0xEF, 0xFF, 0x00};
  // FB EF FF split into the 6-bit values 62, 62, 63, 63, which are the last two alphabet
  // characters, + and /. The extra 00 in a second group gives AA plus two pads.
  EXPECT_EQ(CBase64::encode(CHexStore(high, 3)), "++//");
  EXPECT_EQ(CBase64::encode(CHexStore(high, 4)), "++//AA==");
  EXPECT_EQ(CBase64::decode("++//AA==").string(), "FB-EF-FF-00");

  unsigned char all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  const CHexStore every(all, sizeof all);
  // A round trip over every byte value catches any wrong entry in the reverse table.
  EXPECT_EQ(CBase64::decode(CBase64::encode(every)), every);
}

TEST(CBase64, DecodedSequenceUsesTheDashSeparator) {
  CHexStore empty = CBase64::decode("");
  EXPECT_TRUE(empty.empty());
  empty.push_back(1);
  empty.push_back(2);
  // Even an empty result keeps the dash separator, which shows once bytes are added.
  EXPECT_EQ(empty.string(), "01-02");
}

TEST(CBase64, PaddingOutsideTheLastPlacesCountsAsValue64) {
  struct Case {
    const char* name;
    const char* text;
    const char* bytes;
  };
  // Two pads end the first group and drop two of its bytes, but the group after it is still
  // decoded into its own two bytes.
  const Case cases[] = {
      // Z=25, m=38, "="=64, v=47: 25<<2|38>>4, (38<<4|64>>2&15)&255, (64<<6|47)&255.
      {"third place, letter after it", "Zm=v", "66-60-2F"},
      {"padded group followed by more", "Zg==Zm8=", "66-66-6F"},
      {"first place", "=AAA", "00-00-00"},  // 64<<2 keeps only zero low bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CBase64::decode(c.text).string(), c.bytes);
  }
}

TEST(CBase64, DecodeRefusesBadLength) {
  // Lengths 5, 1 and 7: a pad character does not change the rule that the total must be a multiple
  // of 4.
  for (const char* text : {"Zm9vY", "Z", "Zm9vYg="}) {
    SCOPED_TRACE(text);
    try {
      CBase64::decode(text);
      FAIL() << "decoded";
    } catch (const CException& e) {
      EXPECT_EQ(formatted(e.message()),
                std::string("Cannot decode input '") + text + "' from base 64.");
      EXPECT_EQ(formatted(e.reason()), "Invalid length.");
      EXPECT_EQ(e.function(), "CBase64::decode");
      // A class operation throws with origin static and no object.
      EXPECT_EQ(e.origin(), "static");
      EXPECT_EQ(e.object(), nullptr);
      EXPECT_EQ(e.module(), "standard");
      EXPECT_EQ(e.file(), "class_a/standard/CBase64");
    }
  }
}

TEST(CBase64, DecodeRefusesCharactersOutsideTheAlphabet) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"blank", "Zm9 "},
      {"line break", "Zm9\n"},
      {"code 128", "Zm9\x80"},
      {"code 255", "Zm9\xFF"},
      {"zero byte", std::string("Zm9\0", 4)},
      {"dash", "Zm9-"},
      {"underscore", "Zm9_"},
      {"before A", "@AAA"},
      {"after Z", "[AAA"},
      {"before a", "`AAA"},
      {"after z", "{AAA"},
      {"before /", "AA.A"},
      {"after +", "AA,A"},
      {"after 9", "AA:A"},
      {"bad character in a later group", "Zm9vZm9*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CBase64::decode(c.text);
      FAIL() << "decoded";
    } catch (const CException& e) {
      EXPECT_EQ(formatted(e.message()), "Error decoding base 64.");
      EXPECT_EQ(formatted(e.reason()), "Invalid data.");
      EXPECT_EQ(e.function(), "CBase64::decode");
      EXPECT_EQ(e.origin(), "static");
    }
  }
}

}  // namespace
