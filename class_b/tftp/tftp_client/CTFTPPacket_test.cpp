/*
 * Checks the TFTP packet buffer byte for byte: requests, ACK, ERROR and OACK packets are built and
 * compared with literal datagrams, and received datagrams are parsed back into CTFTPOptions.
 * Received datagrams go in one of two ways. `receive` copies one into a zero-filled 512-capacity
 * packet and calls `received`, as the engine does. `ExactPacket` adopts a heap array of exactly
 * the datagram's size, so the sanitizer build reports any read past it. Parse tests start from
 * `preset`, with every option present, so an option the datagram lacks shows as cleared and a
 * refused parse as the presets unchanged.
 */
#include "tftp_client/CTFTPPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Byte strings written as literals: adjacent literals keep "\0" apart from the digits after it.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  // N - 1 drops only the literal's own final zero and keeps every embedded one, so bytes("\0\1")
  // is two bytes; a std::string built from a plain const char* would stop at the first zero and be
  // empty.
  return std::string(literal, N - 1);
}

// The first `length` bytes of the buffer, zeros included, so a builder's return value can be
// compared with an expected datagram; some tests pass length + 1 to see the byte after the packet
// too.
std::string sent(const CTFTPPacket& packet, uint32_t length) {
  return std::string(reinterpret_cast<const char*>(packet.data()), length);
}

// A received datagram as the engine leaves it: a zero-filled buffer with the datagram in front.
void receive(CTFTPPacket& packet, const std::string& datagram) {
  // An ASSERT in a void helper returns only from the helper; the failure is still recorded for the
  // calling test.
  ASSERT_LE(datagram.size(), packet.size());
  // Zeroing the whole buffer first leaves every byte after the datagram zero, not just the
  // kTailZeroes that `received` writes.
  packet.clear();
  std::memcpy(packet.data(), datagram.data(), datagram.size());
  // Records the datagram's length; option values are read only within it.
  packet.received(static_cast<uint32_t>(datagram.size()));
}

// A packet over a heap array of exactly `datagram.size()` bytes, so that the sanitizer build
// sees every read past the datagram.
struct ExactPacket {
  // The two-argument constructor takes the new[] array as its own, so the packet's size equals the
  // datagram's and no zero byte follows it in memory.
  explicit ExactPacket(const std::string& datagram)
      : packet(new unsigned char[datagram.size()], static_cast<uint32_t>(datagram.size())) {
    std::memcpy(packet.data(), datagram.data(), datagram.size());
  }
  CTFTPPacket packet;
};

// A fresh CTFTPOptions has none of the three options present, so a request built from this carries
// only the file name and mode.
CTFTPOptions requestOptions(const char* name, bool binary) {
  CTFTPOptions options;
  options.setFileName(name);
  options.setBinary(binary);
  return options;
}

TEST(CTFTPPacket, BuildsRequestsByteForByte) {
  CTFTPOptions example = requestOptions("a.bin", true);
  example.setBlksize(1024);
  // setTimeout takes microseconds, as the readers' "5" coming back as 5000000 shows; the request
  // carries whole seconds.
  example.setTimeout(3000000);
  example.setTsize(0);

  CTFTPOptions withdrawn = requestOptions("a.bin", true);
  withdrawn.setBlksize(1024);
  // Clearing the flag keeps the value 1024, but the builder writes only present options, so this
  // request has none.
  withdrawn.setHasBlksize(false);

  CTFTPOptions largeSizes = requestOptions("b", false);
  largeSizes.setBlksize(100000);
  // 5 << 30 is 5368709120, beyond 32 bits, so this case checks that tsize goes out as a full
  // 64-bit decimal.
  largeSizes.setTsize(int64_t{5} << 30);
  // 4294 seconds is the largest time-out the readers accept; 4295 is refused in a later test.
  largeSizes.setTimeoutSeconds(4294);

  struct Case {
    const char* name;
    int opcode;
    CTFTPOptions options;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"read request with every option", 1, example,
       bytes("\x00\x01\x61\x2e\x62\x69\x6e\x00\x6f\x63\x74\x65\x74\x00\x62\x6c\x6b\x73\x69\x7a\x65"
             "\x00\x31\x30\x32\x34\x00\x74\x69\x6d\x65\x6f\x75\x74\x00\x33\x00\x74\x73\x69\x7a\x65"
             "\x00\x30\x00")},
      {"a new option set sends no option", 2, requestOptions("a.bin", true),
       bytes("\0\2a.bin\0octet\0")},
      {"text mode", 1, requestOptions("notes.txt", false), bytes("\0\1notes.txt\0netascii\0")},
      {"a withdrawn option keeps its value off the wire", 1, withdrawn,
       bytes("\0\1a.bin\0octet\0")},
      {"sizes go out whole, a file past 4 GiB too", 2, largeSizes,
       bytes("\0\2b\0netascii\0blksize\0" "100000\0timeout\0" "4294\0tsize\0" "5368709120\0")},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTFTPPacket packet(512);
    // buildRequest writes after the opcode already in the buffer and refuses any opcode but 1 and
    // 2, so it is set first.
    packet.setOpcode(c.opcode);
    const uint32_t length = packet.buildRequest(c.options);
    EXPECT_EQ(sent(packet, length), c.expected);
  }
  // The first case's expected datagram must be 45 bytes; a hex escape takes every hex digit after
  // it, so this count shows the literal holds the bytes it was written with.
  EXPECT_EQ(bytes("\x00\x01\x61\x2e\x62\x69\x6e\x00\x6f\x63\x74\x65\x74\x00\x62\x6c\x6b\x73\x69"
                  "\x7a\x65\x00\x31\x30\x32\x34\x00\x74\x69\x6d\x65\x6f\x75\x74\x00\x33\x00\x74"
                  "\x73\x69\x7a\x65\x00\x30\x00")
                .size(),
            45u);
}

TEST(CTFTPPacket, RequestNeedsARequestOpcode) {
  // 0 reads as no opcode, 3 is DATA and 6 is OACK, the highest opcode that reads back; none of
  // them is a request.
  for (int opcode : {0, 3, 6}) {
    SCOPED_TRACE(opcode);
    CTFTPPacket packet(512);
    packet.setOpcode(opcode);
    EXPECT_EQ(packet.buildRequest(requestOptions("a.bin", true)), 0u);
    // fileName reads from byte 2, so an empty text there shows nothing was written after the
    // opcode.
    EXPECT_EQ(packet.fileName(), "") << "nothing written";
  }
}

TEST(CTFTPPacket, RequestThatDoesNotFitIsRefusedUnwritten) {
  CTFTPOptions options;
  options.setBinary(true);
  options.setBlksize(1024);
  options.setTimeoutSeconds(3);
  options.setTsize(0);
  // opcode, name and zero, "octet" and zero, "blksize" "1024" "timeout" "3" "tsize" "0" with zeros
  const size_t overhead = 2 + 1 + 6 + 8 + 5 + 8 + 2 + 6 + 2;

  CTFTPPacket packet(512);
  options.setFileName(std::string(packet.size() - overhead, 'n'));
  packet.setOpcode(1);
  // 476 + 40 = 516: a request whose final zero is the buffer's last byte is accepted.
  EXPECT_EQ(packet.buildRequest(options), packet.size()) << "fills the buffer exactly";
  EXPECT_EQ(packet.data()[packet.size() - 1], 0);

  // 477 is one byte too many; 600 and 70000 go far past the buffer, 70000 also beyond 16 bits.
  for (size_t nameLength : {packet.size() - overhead + 1, size_t{600}, size_t{70000}}) {
    SCOPED_TRACE(nameLength);
    // A fresh packet each time, so an empty fileName shows that this refused build wrote nothing.
    CTFTPPacket fresh(512);
    fresh.setOpcode(1);
    options.setFileName(std::string(nameLength, 'n'));
    EXPECT_EQ(fresh.buildRequest(options), 0u);
    EXPECT_EQ(fresh.fileName(), "") << "nothing written";
  }
}

TEST(CTFTPPacket, AckAndErrorPackets) {
  CTFTPPacket packet(512);
  // Marks byte 4 to show that makeAck writes only the 4-byte header.
  packet.data()[4] = 0x55;
  EXPECT_EQ(packet.makeAck(7), 4u);
  EXPECT_EQ(sent(packet, 5), bytes("\0\4\0\7\x55")) << "the bytes after the header stay";
  EXPECT_EQ(packet.block(), 7);

  // "Locally aborted" is 15 bytes: 4 header + 15 + its zero = 20.
  EXPECT_EQ(packet.buildError(0, "Locally aborted"), 20u);
  EXPECT_EQ(sent(packet, 20), bytes("\0\5\0\0Locally aborted\0"));
  EXPECT_EQ(packet.buildError(0, ""), 5u);
  // Byte 5 held 'o' from the previous message, so its zero here comes from the zero-fill, not from
  // the empty message.
  EXPECT_EQ(sent(packet, 6), bytes("\0\5\0\0\0\0")) << "zero-filled first";

  const std::string longMessage(1000, 'm');
  // The 1000-byte message is cut to 516 - 5 = 511 bytes so that its zero lands on the buffer's
  // last byte, and the returned length is the whole 516.
  EXPECT_EQ(packet.buildError(3, longMessage), packet.size());
  EXPECT_EQ(int(packet.errorCode()), 3);
  EXPECT_EQ(packet.errorMessage(), std::string(packet.size() - 5, 'm'));
  EXPECT_EQ(packet.data()[packet.size() - 1], 0);
}

TEST(CTFTPPacket, AllocKeepsTheOldBufferWhenRefused) {
  CTFTPPacket packet(1024);
  unsigned char* before = packet.data();
  before[100] = 0x42;
  // 511 is one below kMinCapacity and -1 is negative; both are refused before anything is
  // released, so pointer, size (1028 = 1024 + header) and contents remain.
  EXPECT_FALSE(packet.alloc(511));
  EXPECT_FALSE(packet.alloc(-1));
  EXPECT_EQ(packet.data(), before);
  EXPECT_EQ(packet.size(), 1028u);
  EXPECT_EQ(packet.data()[100], 0x42);

  // An accepted capacity replaces the buffer with a zero-filled one of 512 + 4 bytes, the payload
  // right after the header.
  ASSERT_TRUE(packet.alloc(512));
  EXPECT_EQ(packet.size(), 516u);
  EXPECT_EQ(packet.dataCapacity(), 512u);
  EXPECT_EQ(packet.payload(), packet.data() + 4);
  EXPECT_EQ(std::vector<unsigned char>(packet.data(), packet.data() + packet.size()),
            std::vector<unsigned char>(516, 0));

  // Below 512, the constructor's alloc fails and the packet has no buffer at all, so size is 0 and
  // payload null.
  const CTFTPPacket refused(100);
  EXPECT_FALSE(refused.isValid());
  EXPECT_EQ(refused.size(), 0u);
  EXPECT_EQ(refused.payload(), nullptr);
}

TEST(CTFTPPacket, HeaderFieldsNeedTheirBytes) {
  struct Case {
    const char* name;
    std::string buffer;
    int opcode;
    uint16_t block;
  };
  // Each buffer becomes an exact-size array. 7 is above 6 and 0x0103 far above it, so both read as
  // no opcode; three bytes hold an opcode but no block, and one byte holds neither.
  const Case cases[] = {
      {"oack", bytes("\0\6\1\2"), 6, 0x0102},
      {"opcode 7 reads as none", bytes("\0\7\0\1"), 0, 1},
      {"opcode 0x0103 reads as none", bytes("\1\3\0\1"), 0, 1},
      {"no room for a block", bytes("\0\3\0"), 3, 0},
      {"no room for an opcode", bytes("\0"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactPacket exact(c.buffer);
    CTFTPPacket& packet = exact.packet;
    EXPECT_EQ(int(packet.opcode()), c.opcode);
    EXPECT_EQ(packet.block(), c.block);
    // Each writer runs on every buffer; those lacking the bytes they need must leave the array
    // alone.
    packet.setBlock(9);
    packet.setErrorCode(9);
    packet.setOpcode(4);
    if (c.buffer.size() < 2) {
      EXPECT_EQ(packet.data()[0], 0) << "setOpcode left the byte alone";
    }
    if (c.buffer.size() >= 4) {
      // With all 4 bytes, setErrorCode(9) writes bytes 2-3 after setBlock(9) did, so the block
      // still reads 9.
      EXPECT_EQ(packet.block(), 9);
    } else {
      // Under 4 bytes there is no payload or data capacity, and makeAck refuses with 0.
      EXPECT_EQ(packet.payload(), nullptr);
      EXPECT_EQ(packet.dataCapacity(), 0u);
      EXPECT_EQ(packet.makeAck(1), 0u);
    }
  }
}

// Expected options after parseOack; an absent option keeps its preset value, since clearing the
// flag leaves the value as it was.
struct OackCase {
  const char* name;
  std::string datagram;
  bool hasBlksize;
  int32_t blksize;
  bool hasTimeout;
  uint32_t timeout;
  bool hasTsize;
  int64_t tsize;
};

// Every option present beforehand, so that a missing one shows as cleared.
CTFTPOptions preset() {
  CTFTPOptions options;
  // 111, 2 s in microseconds and 333 appear in no case's datagram, so a kept value cannot pass for
  // one read from the packet.
  options.setBlksize(111);
  options.setTimeout(2000000);
  options.setTsize(333);
  return options;
}

// In "a value that names an option", the value string "timeout" is matched as that option, so
// tsize has an empty value (0) and timeout reads 5. Five zero bytes after the opcode are five
// empty strings, which end the scan before tsize; four do not.
TEST(CTFTPPacket, ReadsOptionAcknowledgements) {
  // clang-format off
  const OackCase cases[] = {
      {"tftpd-hpa order", bytes("\0\6blksize\0" "1428\0timeout\0" "5\0tsize\0" "70000\0"), true,
       1428, true, 5000000, true, 70000},
      {"atftpd order", bytes("\0\6tsize\0" "70000\0timeout\0" "5\0blksize\0" "1428\0"), true,
       1428, true, 5000000, true, 70000},
      {"blksize only", bytes("\0\6blksize\0" "1428\0"), true, 1428, false, 2000000, false, 333},
      {"no option", bytes("\0\6"), false, 111, false, 2000000, false, 333},
      // RFC 2347: names are case-insensitive; a longer name is another option.
      {"names in capitals", bytes("\0\6BLKSIZE\0" "1428\0TIMEOUT\0" "5\0TSIZE\0" "9\0"), true,
       1428, true, 5000000, true, 9},
      {"names in mixed case", bytes("\0\6tSize\0" "9\0BlkSize\0" "1428\0timeOut\0" "5\0"), true,
       1428, true, 5000000, true, 9},
      {"a name that begins with an option's", bytes("\0\6blksizeX\0" "1024\0timeouts\0" "5\0"), false,
       111, false, 2000000, false, 333},
      {"the option after a longer name", bytes("\0\6blksizeX\0" "1024\0BLKSIZE\0" "512\0"), true,
       512, false, 2000000, false, 333},
      {"unknown options are skipped", bytes("\0\6windowsize\0" "4\0tsize\0" "9\0"), false, 111,
       false, 2000000, true, 9},
      {"a value that names an option is found as one",
       bytes("\0\6tsize\0timeout\0" "5\0"), false, 111, true, 5000000, true, 0},
      {"five empty strings end the scan", bytes("\0\6\0\0\0\0\0tsize\0" "9\0"), false, 111, false,
       2000000, false, 333},
      {"four do not", bytes("\0\6\0\0\0\0tsize\0" "9\0"), false, 111, false, 2000000, true, 9},
      {"values read like atoi", bytes("\0\6blksize\0 +1024xyz\0tsize\0-1\0"), true, 1024, false,
       2000000, true, -1},
      {"a name without value reads 0", bytes("\0\6blksize\0"), true, 0, false, 2000000, false, 333},
      {"largest values", bytes("\0\6tsize\0" "9223372036854775807\0timeout\0" "4294\0blksize\0-2147483648\0"),
       true, INT32_MIN, true, 4294000000u, true, INT64_MAX},
      // RFC 2349 sets a size no limit: one too large to keep is unknown, and the rest is read.
      {"tsize of 2^32 - 1", bytes("\0\6tsize\0" "4294967295\0"), false, 111, false, 2000000, true,
       4294967295},
      {"tsize of 2^32", bytes("\0\6blksize\0" "1428\0tsize\0" "4294967296\0"), true, 1428, false,
       2000000, true, 4294967296},
      {"tsize past 64 bits", bytes("\0\6blksize\0" "1428\0tsize\0" "9223372036854775808\0timeout\0" "5\0"),
       true, 1428, true, 5000000, true, 0},
      {"tsize of twenty-five digits", bytes("\0\6tsize\0" "9999999999999999999999999\0"), false, 111,
       false, 2000000, true, 0},
  };
  // clang-format on
  for (const OackCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTFTPPacket packet(512);
    // receive leaves zeros after the datagram; the option scan ends in them.
    receive(packet, c.datagram);
    CTFTPOptions options = preset();
    // Every case here is a well-formed OACK and must parse; out-of-range values are checked in the
    // next test.
    ASSERT_TRUE(packet.parseOack(options));
    EXPECT_EQ(options.hasBlksize(), c.hasBlksize);
    EXPECT_EQ(options.blksize(), c.blksize);
    EXPECT_EQ(options.hasTimeout(), c.hasTimeout);
    EXPECT_EQ(options.timeout(), c.timeout);
    EXPECT_EQ(options.hasTsize(), c.hasTsize);
    EXPECT_EQ(options.tsize(), c.tsize);
  }
}

TEST(CTFTPPacket, RefusesOtherPacketsAndValuesBeyondThirtyTwoBits) {
  // clang-format off
  const struct {
    const char* name;
    std::string datagram;
  } cases[] = {
      {"data", bytes("\0\3\0\1blksize\0" "1428\0")},
      {"request", bytes("\0\1blksize\0" "1428\0")},
      {"blksize of 2^32", bytes("\0\6blksize\0" "4294967296\0tsize\0" "1\0")},
      {"blksize below -2^31", bytes("\0\6blksize\0-2147483649\0")},
      {"twenty digits", bytes("\0\6blksize\0" "99999999999999999999\0")},
      {"time-out of 4295 s", bytes("\0\6timeout\0" "4295\0")},
      {"negative time-out", bytes("\0\6timeout\0-1\0")},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTFTPPacket packet(512);
    receive(packet, c.datagram);
    CTFTPOptions options = preset();
    EXPECT_FALSE(packet.parseOack(options));
    // A refused parse sets no option: all three stay present with their presets, even where the
    // datagram also held a valid option, as in "blksize of 2^32" followed by tsize 1.
    EXPECT_TRUE(options.hasBlksize() && options.hasTimeout() && options.hasTsize());
    EXPECT_EQ(options.blksize(), 111);
    EXPECT_EQ(options.timeout(), 2000000u);
    EXPECT_EQ(options.tsize(), 333);
  }
  // An OACK of just its opcode is refused, since parseOack needs more than 2 bytes.
  ExactPacket tiny(bytes("\0\6"));
  CTFTPOptions options = preset();
  EXPECT_FALSE(tiny.packet.parseOack(options));
  EXPECT_TRUE(options.hasBlksize());
}

// A datagram that fills the buffer and ends in an option name leaves its value outside the
// buffer; it must read as no digits rather than whatever the heap holds next.
TEST(CTFTPPacket, ReadsOptionValuesInsideTheDatagramOnly) {
  std::string endsInName = bytes(
      "\0\6tsize\0"
      "5\0");
  endsInName += std::string(500, 'x') + '\0';
  endsInName += bytes("blksize\0");
  {
    // The array ends with blksize's zero, so its value would start just past the array; it must
    // read as no digits, giving blksize present with 0 while tsize still reads 5.
    ExactPacket exact(endsInName);
    CTFTPOptions options = preset();
    ASSERT_TRUE(exact.packet.parseOack(options));
    EXPECT_TRUE(options.hasBlksize());
    EXPECT_EQ(options.blksize(), 0);
    EXPECT_EQ(options.tsize(), 5);
    EXPECT_EQ(exact.packet.optionValue("blksize"), "") << "no value";
    EXPECT_EQ(exact.packet.optionValue("tsize"), "5");
  }

  // Digits up to the buffer's end: its last byte becomes the strings' end mark.
  const std::string endsInDigits = bytes(
      "\0\6blksize\0"
      "1234");
  {
    ExactPacket exact(endsInDigits);
    CTFTPOptions options = preset();
    ASSERT_TRUE(exact.packet.parseOack(options));
    // The reader sets the buffer's last byte to 0 first, so "1234" loses its 4 and reads 123.
    EXPECT_EQ(options.blksize(), 123);
  }

  // Bytes behind a shorter datagram are not part of its value.
  CTFTPPacket packet(512);
  // Every byte is '7'; the value reads 12 only because received zeroes the bytes after the
  // datagram and the readers keep within its length.
  std::memset(packet.data(), '7', packet.size());
  const std::string datagram = bytes(
      "\0\6blksize\0"
      "12");
  std::memcpy(packet.data(), datagram.data(), datagram.size());
  packet.received(static_cast<uint32_t>(datagram.size()));
  CTFTPOptions options = preset();
  ASSERT_TRUE(packet.parseOack(options));
  EXPECT_EQ(options.blksize(), 12);
  EXPECT_EQ(packet.optionValue("blksize"), "12");
}

TEST(CTFTPPacket, OackListsBlksizeTsizeTimeoutAndReadsBack) {
  CTFTPPacket packet(512);
  // Fills the buffer with 0x7f so that any byte buildOack leaves unwritten shows in the
  // comparison.
  std::memset(packet.data(), 0x7f, packet.size());
  CTFTPOptions granted;
  granted.setBlksize(1428);
  granted.setTimeoutSeconds(5);
  granted.setTsize(70000);
  const uint32_t length = packet.buildOack(granted);
  // length + 1 shows a zero after the OACK, which comes from the zero-fill before building; the
  // order is blksize, tsize, timeout.
  EXPECT_EQ(sent(packet, length + 1), bytes("\0\6blksize\0"
                                            "1428\0tsize\0"
                                            "70000\0timeout\0"
                                            "5\0\0"));

  CTFTPOptions read;
  // A builder sets length(), so the built OACK is the datagram the readers parse.
  ASSERT_TRUE(packet.parseOack(read));
  EXPECT_EQ(read.blksize(), 1428);
  EXPECT_EQ(read.timeout(), 5000000u);
  EXPECT_EQ(read.tsize(), 70000);

  CTFTPOptions none;
  // With no option present the OACK is its 2-byte opcode alone.
  EXPECT_EQ(packet.buildOack(none), 2u);
}

// The mode and option names are lower-cased in place but the file name keeps its case. "mail" does
// not begin with "n", so it counts as binary. A datagram with no mode reads the name up to the
// datagram's end and stays binary.
TEST(CTFTPPacket, ReadsRequestsWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::string datagram;
    int opcode;
    const char* fileName;
    bool binary;
    bool hasBlksize;
    int32_t blksize;
    bool hasTimeout;
    uint32_t timeout;
    bool hasTsize;
  };
  // clang-format off
  const Case cases[] = {
      {"read request in capitals",
       bytes("\0\1Dir/File.BIN\0OCTET\0BLKSIZE\0" "1024\0TimeOut\0" "3\0TSIZE\0" "0\0"), 1,
       "Dir/File.BIN", true, true, 1024, true, 3000000, true},
      {"netascii write request", bytes("\0\2notes.txt\0NetAscii\0"), 2, "notes.txt", false, false,
       111, false, 2000000, false},
      {"any other mode is binary", bytes("\0\2m\0mail\0tsize\0" "7\0"), 2, "m", true, false, 111,
       false, 2000000, true},
      {"no mode", bytes("\0\1name"), 1, "name", true, false, 111, false, 2000000, false},
      {"a name that begins with an option's", bytes("\0\1f\0octet\0BLKSIZEX\0" "1024\0"), 1, "f",
       true, false, 111, false, 2000000, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTFTPPacket packet(512);
    receive(packet, c.datagram);
    CTFTPOptions options = preset();
    ASSERT_TRUE(packet.parseRequest(options));
    EXPECT_EQ(int(options.opcode()), c.opcode);
    EXPECT_EQ(options.fileName(), c.fileName);
    EXPECT_EQ(options.binary(), c.binary);
    EXPECT_EQ(options.hasBlksize(), c.hasBlksize);
    EXPECT_EQ(options.blksize(), c.blksize);
    EXPECT_EQ(options.hasTimeout(), c.hasTimeout);
    EXPECT_EQ(options.timeout(), c.timeout);
    EXPECT_EQ(options.hasTsize(), c.hasTsize);
  }

  // An OACK, a DATA packet and a request with a blksize of 2^32 are each refused.
  for (const std::string& datagram : {bytes("\0\6blksize\0"
                                            "1\0"),
                                      bytes("\0\3x\0octet\0"),
                                      bytes("\0\1x\0octet\0blksize\0"
                                            "4294967296\0")}) {
    CTFTPPacket packet(512);
    receive(packet, datagram);
    CTFTPOptions options = preset();
    EXPECT_FALSE(packet.parseRequest(options));
    // The presets have no file name, so an empty one shows parseRequest set none.
    EXPECT_EQ(options.fileName(), "");
    EXPECT_TRUE(options.hasBlksize());
  }
  // Two bytes is below the 3 that parseRequest needs.
  ExactPacket tiny(bytes("\0\1"));
  CTFTPOptions options;
  EXPECT_FALSE(tiny.packet.parseRequest(options));
}

// The engine's receive writes the datagram over whatever an earlier, longer one left; the packet
// then owns the datagram's length and ends it with zeroes, so that no reader takes older bytes
// for this datagram's.
TEST(CTFTPPacket, ReceivedDatagramKeepsItsLengthAndEndsInZeroes) {
  CTFTPPacket packet(512);
  std::memset(packet.data(), 'x', packet.size());
  // Eight bytes with the 'x' fill behind them; received must supply the zero that ends "abc".
  const std::string error = bytes("\0\5\0\1abc");  // its message has no zero byte of its own
  std::memcpy(packet.data(), error.data(), error.size());
  packet.received(static_cast<uint32_t>(error.size()));
  EXPECT_EQ(packet.length(), error.size());
  EXPECT_EQ(packet.errorMessage(), "abc");
  for (uint32_t i = 0; i < CTFTPPacket::kTailZeroes; ++i) {
    EXPECT_EQ(packet.data()[error.size() + i], 0) << i;
  }
  // Exactly kTailZeroes bytes are zeroed; the byte after them keeps the old fill.
  EXPECT_EQ(packet.data()[error.size() + CTFTPPacket::kTailZeroes], 'x') << "no further";

  // A count beyond the buffer is the buffer; a datagram that fills it has no room for zeroes
  // (the sanitizer build sees any write past the array).
  packet.received(100000);
  EXPECT_EQ(packet.length(), packet.size());
  ExactPacket exact(bytes("\0\4\0\1"));
  EXPECT_EQ(exact.packet.length(), 4u) << "an adopted array holds a datagram of its size";
  // Byte 3 is inside the 4-byte array, so only that one tail zero is written before the buffer
  // ends.
  exact.packet.received(3);
  EXPECT_EQ(exact.packet.length(), 3u);
  EXPECT_EQ(exact.packet.data()[3], 0);

  // What a builder makes is the datagram held; a refused build keeps the length.
  ASSERT_EQ(packet.makeAck(1), 4u);
  EXPECT_EQ(packet.length(), 4u);
  ASSERT_EQ(packet.buildError(0, "x"), 6u);
  EXPECT_EQ(packet.length(), 6u);
  packet.setOpcode(3);
  // Opcode 3 makes buildRequest refuse, so length keeps the ERROR's 6 bytes.
  EXPECT_EQ(packet.buildRequest(requestOptions("a", true)), 0u);
  EXPECT_EQ(packet.length(), 6u);
  // A new buffer holds no datagram, so length returns to 0.
  ASSERT_TRUE(packet.alloc(512));
  EXPECT_EQ(packet.length(), 0u);
}

TEST(CTFTPPacket, TextFieldsStopAtTheBuffersEnd) {
  // Neither text has a zero byte in its exact array, so both readers stop at the array's end.
  ExactPacket error(bytes("\0\5\0\1abc"));
  EXPECT_EQ(error.packet.errorMessage(), "abc");
  ExactPacket request(bytes("\0\1abc"));
  EXPECT_EQ(request.packet.fileName(), "abc");

  CTFTPPacket packet(512);
  packet.setFileName(std::string(600, 'f'));
  // The 600-byte name is cut to 516 - 3 = 513 bytes: bytes 2 to 514, with the zero at 515.
  EXPECT_EQ(packet.fileName(), std::string(packet.size() - 3, 'f'));
  packet.setErrorMessage("short");
  // "short" starts at byte 4 over the earlier 'f's, and its own zero ends it there.
  EXPECT_EQ(packet.errorMessage(), "short");
}

}  // namespace
