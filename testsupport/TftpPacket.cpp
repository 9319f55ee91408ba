/*
 * Builds TFTP packets and reads them back: 16-bit big-endian opcodes and numbers, and
 * zero-terminated strings. parse never throws. It keeps the raw bytes, fills in whatever fields
 * the bytes allow, and sets wellFormed only when the layout of the opcode is complete. describe
 * renders a one-line text that tests compare against, with "[malformed]" added when the layout is
 * not complete.
 */
#include "testsupport/TftpPacket.h"

#include <cstring>

namespace testsupport {
namespace {

// High byte first: 0x0102 becomes 01 02.
void put16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xff));
}

void putText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// The caller must make sure two bytes are available.
uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

// Reads the zero-terminated strings from bytes[from, size). Returns false when the last one has
// no terminator (it is still returned, cut at the end).
bool splitStrings(const uint8_t* bytes, size_t from, size_t size, std::vector<std::string>& out) {
  // For example, "a\0b" gives "a" and then "b", and the result is false because "b" has no
  // terminator; an empty range gives no strings and true.
  size_t at = from;
  while (at < size) {
    const void* zero = std::memchr(bytes + at, 0, size - at);
    if (zero == nullptr) {
      out.emplace_back(reinterpret_cast<const char*>(bytes + at), size - at);
      return false;
    }
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
    out.emplace_back(reinterpret_cast<const char*>(bytes + at), end - at);
    at = end + 1;
  }
  return true;
}

// Pairs up strings[first...]; an odd one out becomes a name with an empty value.
bool pairOptions(const std::vector<std::string>& strings, size_t first, OptionList& out) {
  for (size_t i = first; i < strings.size(); i += 2) {
    out.emplace_back(strings[i], i + 1 < strings.size() ? strings[i + 1] : std::string());
  }
  // Fewer strings than first counts as paired, so a request with only a file name is flagged by
  // the size check in parse instead; a lone ["blksize"] becomes ("blksize", "") and gives false.
  return strings.size() < first || (strings.size() - first) % 2 == 0;
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes outside 0x20..0x7e become \x with two lowercase hex digits; a newline prints as \x0a.
    if (u >= 0x20 && u < 0x7f) {
      out += c;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

}  // namespace

TftpPacket TftpPacket::parse(const uint8_t* bytes, size_t size) {
  TftpPacket packet;
  // raw is kept even for input under two bytes, whose opcode then keeps its default value.
  packet.raw.assign(bytes, bytes + size);
  if (size < 2) return packet;
  packet.opcode = get16(bytes);

  std::vector<std::string> strings;
  switch (packet.opcode) {
    case kRrq:
    case kWrq: {
      const bool terminated = splitStrings(bytes, 2, size, strings);
      if (!strings.empty()) packet.fileName = strings[0];
      if (strings.size() > 1) packet.mode = strings[1];
      const bool paired = pairOptions(strings, 2, packet.options);
      // "f\0octet\0" is well formed, with no options; a missing mode, a missing terminator or an
      // option without a value makes the request malformed.
      packet.wellFormed = terminated && strings.size() >= 2 && paired;
      return packet;
    }
    case kOack: {
      const bool terminated = splitStrings(bytes, 2, size, strings);
      // An OACK has no file name or mode, so its options start at the first string.
      const bool paired = pairOptions(strings, 0, packet.options);
      packet.wellFormed = terminated && paired;
      return packet;
    }
    case kData:
      if (size < 4) return packet;
      packet.block = get16(bytes + 2);
      // The payload can be any length, including zero, which is how a file ending on a block
      // boundary ends.
      packet.data.assign(bytes + 4, bytes + size);
      packet.wellFormed = true;
      return packet;
    case kAck:
      if (size < 4) return packet;
      packet.block = get16(bytes + 2);
      // A longer ACK still gives its block number but is flagged as malformed.
      packet.wellFormed = size == 4;
      return packet;
    case kError: {
      if (size < 4) return packet;
      packet.errorCode = get16(bytes + 2);
      const bool terminated = splitStrings(bytes, 4, size, strings);
      if (!strings.empty()) packet.errorMessage = strings[0];
      // Well formed only with exactly one terminated message after the code.
      packet.wellFormed = terminated && strings.size() == 1;
      return packet;
    }
    default:
      return packet;
  }
}

// Returns the first match, compared case-sensitively; an option with an empty value gives "",
// while an option that is not there gives nullopt.
std::optional<std::string> TftpPacket::option(const std::string& name) const {
  for (const auto& [key, value] : options) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string TftpPacket::describe() const {
  std::string text;
  switch (opcode) {
    case kRrq:
    case kWrq:
      text = (opcode == kRrq ? "RRQ " : "WRQ ") + printable(fileName) + " " + printable(mode);
      for (const auto& [key, value] : options)
        text += " " + printable(key) + "=" + printable(value);
      break;
    case kData:
      text = "DATA " + std::to_string(block) + " (" + std::to_string(data.size()) + " bytes)";
      break;
    case kAck:
      text = "ACK " + std::to_string(block);
      break;
    case kError:
      text = "ERROR " + std::to_string(errorCode) + " '" + printable(errorMessage) + "'";
      break;
    case kOack:
      text = "OACK";
      for (const auto& [key, value] : options)
        text += " " + printable(key) + "=" + printable(value);
      break;
    default:
      // Returns here so that an unknown opcode never carries the "[malformed]" tag.
      text = "opcode " + std::to_string(opcode) + " (" + std::to_string(raw.size()) + " bytes)";
      return text;
  }
  if (!wellFormed) text += " [malformed]";
  return text;
}

// Nothing is checked: makeRequest(kRrq, "f", "octet") takes 2 + 2 + 6 = 10 bytes, and options are
// added as name and value pairs.
Bytes makeRequest(uint16_t opcode, const std::string& fileName, const std::string& mode,
                  const OptionList& options) {
  Bytes out;
  put16(out, opcode);
  putText(out, fileName);
  putText(out, mode);
  for (const auto& [key, value] : options) {
    putText(out, key);
    putText(out, value);
  }
  return out;
}

Bytes makeData(uint16_t block, const Bytes& payload) {
  Bytes out;
  put16(out, kData);
  put16(out, block);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes makeAck(uint16_t block) {
  Bytes out;
  put16(out, kAck);
  put16(out, block);
  return out;
}

Bytes makeError(uint16_t code, const std::string& message) {
  Bytes out;
  put16(out, kError);
  put16(out, code);
  putText(out, message);
  return out;
}

Bytes makeOack(const OptionList& options) {
  Bytes out;
  put16(out, kOack);
  for (const auto& [key, value] : options) {
    putText(out, key);
    putText(out, value);
  }
  return out;
}

Bytes patternBytes(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    // Each byte is (i % 251) + (i / 512) * 7 + seed, wrapping at 256. Since 251 does not divide
    // 512, and each 512-byte block is shifted by 7, blocks do not repeat one another: byte 0 is
    // seed, and byte 512 is 10 + 7 + seed.
    out[i] = static_cast<uint8_t>((i % 251) + (i / 512) * 7 + seed);
  }
  return out;
}

}  // namespace testsupport
