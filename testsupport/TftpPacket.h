// TFTP datagrams (RFC 1350, options of RFC 2347/2348/2349) as tests see them: builders that lay
// out bytes exactly as given, and a reader that takes any datagram apart without trusting it.
// Numbers on the wire are big-endian; texts end with one zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/UdpSocket.h"

namespace testsupport {

/// Option name/value pairs in wire order; names and values are kept exactly as sent.
using OptionList = std::vector<std::pair<std::string, std::string>>;

enum Opcode : uint16_t {
  kRrq = 1,
  kWrq = 2,
  kData = 3,
  kAck = 4,
  kError = 5,
  kOack = 6,
};

/// A received datagram taken apart. Fields the opcode does not carry stay empty or 0.
struct TftpPacket {
  Bytes raw;
  /// Bytes 0-1; 0 when the datagram is shorter than 2 bytes. Unknown values are kept as they are.
  uint16_t opcode = 0;
  /// Every field the opcode calls for is present and zero-terminated, options come in pairs,
  /// nothing trails, and an ACK is exactly 4 bytes. Fields are filled as far as they go anyway.
  bool wellFormed = false;

  std::string fileName;    // RRQ, WRQ
  std::string mode;        // RRQ, WRQ
  OptionList options;      // RRQ, WRQ, OACK
  uint16_t block = 0;      // DATA, ACK
  Bytes data;              // DATA payload
  uint16_t errorCode = 0;  // ERROR
  std::string errorMessage;

  /// Reads any byte sequence; never throws.
  static TftpPacket parse(const uint8_t* bytes, size_t size);
  static TftpPacket parse(const Bytes& bytes) { return parse(bytes.data(), bytes.size()); }

  /// The value of the first option whose name equals name exactly (case included).
  std::optional<std::string> option(const std::string& name) const;
  /// Short text for failure messages: "ACK 3", "DATA 2 (512 bytes)", "RRQ a.bin octet tsize=0".
  std::string describe() const;
};

/// RRQ or WRQ: opcode, name, 0, mode, 0, then name, 0, value, 0 for every option.
Bytes makeRequest(uint16_t opcode, const std::string& fileName, const std::string& mode = "octet",
                  const OptionList& options = {});
Bytes makeData(uint16_t block, const Bytes& payload);
Bytes makeAck(uint16_t block);
Bytes makeError(uint16_t code, const std::string& message);
Bytes makeOack(const OptionList& options);

/// n bytes of content that repeats only after 251 bytes and differs from block to block, so a
/// block written at the wrong offset or twice shows up in a comparison. seed varies the content.
Bytes patternBytes(size_t n, uint8_t seed = 0);

}  // namespace testsupport
