/*
 * Checks the TFTP test helpers against hand-written wire bytes. The builders must produce exact
 * layouts, and parse must read back what they build. For each malformed datagram in a table, parse
 * must flag it without reading past its end, while still keeping its opcode and raw bytes.
 * patternBytes must give neighbouring blocks different content. Each test stands alone and uses
 * only what TftpPacket.h declares.
 */
#include "testsupport/TftpPacket.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(TftpPacket, BuildersLayOutTheWireBytes) {
  // The read request of the engine's own example: a.bin, octet, blksize 1024, timeout 3, tsize 0.
  const Bytes request = makeRequest(kRrq, "a.bin", "octet",
                                    {{"blksize", "1024"}, {"timeout", "3"}, {"tsize", "0"}});
  const Bytes expected{0x00, 0x01, 0x61, 0x2e, 0x62, 0x69, 0x6e, 0x00, 0x6f, 0x63, 0x74, 0x65,
                       0x74, 0x00, 0x62, 0x6c, 0x6b, 0x73, 0x69, 0x7a, 0x65, 0x00, 0x31, 0x30,
                       0x32, 0x34, 0x00, 0x74, 0x69, 0x6d, 0x65, 0x6f, 0x75, 0x74, 0x00, 0x33,
                       0x00, 0x74, 0x73, 0x69, 0x7a, 0x65, 0x00, 0x30, 0x00};
  // The whole request is compared byte for byte, so a missing or extra zero terminator anywhere
  // shifts every later byte and fails here.
  EXPECT_EQ(request, expected);
  // Block numbers go big-endian into bytes 2-3: 7 gives 0x00 0x07 and 0xfffe gives 0xff 0xfe,
  // which shows the high byte comes first.
  EXPECT_EQ(makeAck(7), (Bytes{0x00, 0x04, 0x00, 0x07}));
  EXPECT_EQ(makeAck(0xfffe), (Bytes{0x00, 0x04, 0xff, 0xfe}));
  EXPECT_EQ(makeData(0x0102, {0xaa, 0xbb}), (Bytes{0x00, 0x03, 0x01, 0x02, 0xaa, 0xbb}));
  // An empty payload leaves only the 4-byte header, the shape of the final DATA block when a
  // file's length is a multiple of the block size.
  EXPECT_EQ(makeData(1, {}), (Bytes{0x00, 0x03, 0x00, 0x01}));
  // An empty message still gets its terminating zero, so the smallest ERROR is 5 bytes.
  EXPECT_EQ(makeError(0, ""), (Bytes{0x00, 0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(makeError(1, "No"), (Bytes{0x00, 0x05, 0x00, 0x01, 'N', 'o', 0x00}));
  // OACK carries no file name or mode, so the option pairs follow the opcode directly.
  EXPECT_EQ(makeOack({{"tsize", "5"}}), (Bytes{0x00, 0x06, 't', 's', 'i', 'z', 'e', 0, '5', 0}));
}

TEST(TftpPacket, ParsesWhatTheBuildersMake) {
  const TftpPacket request = TftpPacket::parse(
      makeRequest(kWrq, "dir/x.bin", "netascii", {{"BlkSize", "1428"}, {"tsize", "70000"}}));
  EXPECT_TRUE(request.wellFormed);
  EXPECT_EQ(request.opcode, kWrq);
  EXPECT_EQ(request.fileName, "dir/x.bin");
  EXPECT_EQ(request.mode, "netascii");
  const OptionList options{{"BlkSize", "1428"}, {"tsize", "70000"}};
  EXPECT_EQ(request.options, options);
  EXPECT_EQ(request.option("tsize"), "70000");
  EXPECT_EQ(request.option("blksize"), std::nullopt) << "names are matched exactly";

  // 65535 is the largest 16-bit block number, so it reads back only if both bytes are combined
  // without sign or width loss.
  const TftpPacket data = TftpPacket::parse(makeData(65535, {1, 2, 3}));
  EXPECT_TRUE(data.wellFormed);
  EXPECT_EQ(data.block, 65535);
  EXPECT_EQ(data.data, (Bytes{1, 2, 3}));

  const TftpPacket error = TftpPacket::parse(makeError(2, "Access violation"));
  EXPECT_TRUE(error.wellFormed);
  EXPECT_EQ(error.errorCode, 2);
  EXPECT_EQ(error.errorMessage, "Access violation");

  const TftpPacket oack = TftpPacket::parse(makeOack({{"blksize", "512"}, {"timeout", "1"}}));
  EXPECT_TRUE(oack.wellFormed);
  EXPECT_EQ(oack.options, (OptionList{{"blksize", "512"}, {"timeout", "1"}}));
}

TEST(TftpPacket, FlagsMalformedDatagramsWithoutReadingPastThem) {
  // Each case pairs a malformed datagram with the opcode parse must still report; that is 0 when
  // fewer than 2 bytes arrive.
  struct Case {
    const char* name;
    Bytes bytes;
    uint16_t opcode;
  };
  // The cases cover missing or unterminated strings, an option without a value, ACK lengths other
  // than 4, DATA shorter than its block field, an ERROR with text after its message, and an opcode
  // parse does not know.
  const Case cases[] = {
      {"empty", {}, 0},
      {"one byte", {0x00}, 0},
      {"request without mode", {0x00, 0x01, 'a', 0x00}, kRrq},
      {"request name not terminated", {0x00, 0x01, 'a', 'b'}, kRrq},
      {"request option without value",
       {0x00, 0x01, 'a', 0x00, 'o', 'c', 't', 'e', 't', 0x00, 'b', 0x00},
       kRrq},
      {"ack too short", {0x00, 0x04, 0x00}, kAck},
      {"ack too long", {0x00, 0x04, 0x00, 0x01, 0x00}, kAck},
      {"data without block", {0x00, 0x03, 0x01}, kData},
      {"error message not terminated", {0x00, 0x05, 0x00, 0x01, 'x'}, kError},
      {"error with trailing string", {0x00, 0x05, 0x00, 0x01, 'x', 0x00, 'y', 0x00}, kError},
      {"oack value not terminated", {0x00, 0x06, 'a', 0x00, 'b'}, kOack},
      {"unknown opcode", {0x00, 0x07, 0x00, 0x00}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TftpPacket packet = TftpPacket::parse(c.bytes);
    EXPECT_FALSE(packet.wellFormed);
    EXPECT_EQ(packet.opcode, c.opcode);
    // raw must hold the input unchanged even when nothing else could be read, so a failure message
    // can still show the bytes.
    EXPECT_EQ(packet.raw, c.bytes);
  }
  // Fields are still filled as far as they go, for failure messages.
  const TftpPacket cut = TftpPacket::parse(Bytes{0x00, 0x05, 0x00, 0x03, 'd', 'i', 's', 'k'});
  // The message lacks its zero byte, so wellFormed is false, yet the code and the text up to the
  // end are still filled in.
  EXPECT_EQ(cut.errorCode, 3);
  EXPECT_EQ(cut.errorMessage, "disk");
  EXPECT_EQ(cut.describe(), "ERROR 3 'disk' [malformed]");
}

TEST(TftpPacket, PatternDiffersBetweenBlocks) {
  const Bytes bytes = patternBytes(4096);
  ASSERT_EQ(bytes.size(), 4096u);
  // 8 lies far below the 251-byte period, while 512 and 1024 lie above it; for each size, every
  // pair of adjacent blocks must differ.
  for (const size_t blockSize : {8u, 512u, 1024u}) {
    SCOPED_TRACE(blockSize);
    // at is the start of the second block of each pair: for 512 over 4096 bytes it runs 512, 1024,
    // ... 3584, so 7 pairs are compared.
    for (size_t at = blockSize; at + blockSize <= bytes.size(); at += blockSize) {
      EXPECT_NE(Bytes(bytes.begin() + at - blockSize, bytes.begin() + at),
                Bytes(bytes.begin() + at, bytes.begin() + at + blockSize));
    }
  }
  // Different seeds must give different content for the same length.
  EXPECT_NE(patternBytes(64, 1), patternBytes(64, 2));
}

}  // namespace
}  // namespace testsupport
