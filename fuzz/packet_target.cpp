// Fuzz target "packet": any datagram into the engine's packet buffer, then every reader, and the
// builders fed with what was read. Each input is taken four ways, each recorded with `received`
// as the engine's receive does: in a zero-filled buffer of at least 516 bytes; in a heap array of
// exactly the datagram's size, where AddressSanitizer sees any read past the last byte; and in two
// buffers with room behind the datagram, one zero-filled and one holding stale digits there, which
// must read the same, since the packet ends a datagram with zeroes and reads values within it.
// The same datagram with its letters in lower case, and in upper case, must read as the same OACK.
#include "fuzz/fuzz_check.h"
#include "standard/qelm_text.h"
#include "tftp_client/CTFTPPacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What every read starts from: no parse produces these values, so a refused read that touched
// the set shows.
CTFTPOptions sentinelOptions() {
  CTFTPOptions options;
  options.setFileName("untouched");
  options.setBinary(true);
  options.setOpcode(77);
  options.setBlksize(-7);
  options.setTsize(-9);
  options.setTimeout(123);
  return options;
}

bool sameOptions(const CTFTPOptions& a, const CTFTPOptions& b) {
  return a.fileName() == b.fileName() && a.binary() == b.binary() &&
         static_cast<int>(a.opcode()) == static_cast<int>(b.opcode()) &&
         a.hasBlksize() == b.hasBlksize() && a.blksize() == b.blksize() &&
         a.hasTsize() == b.hasTsize() && a.tsize() == b.tsize() &&
         a.hasTimeout() == b.hasTimeout() && a.timeout() == b.timeout();
}

// The three options as the wire carries them: presence, and the value of each present one.
bool sameWireOptions(const CTFTPOptions& a, const CTFTPOptions& b) {
  if (a.hasBlksize() != b.hasBlksize() || a.hasTsize() != b.hasTsize() ||
      a.hasTimeout() != b.hasTimeout()) {
    return false;
  }
  if (a.hasBlksize() && a.blksize() != b.blksize()) return false;
  if (a.hasTsize() && a.tsize() != b.tsize()) return false;
  return !a.hasTimeout() || a.timeoutSeconds() == b.timeoutSeconds();
}

Bytes contents(const CTFTPPacket& packet) {
  return Bytes(packet.data(), packet.data() + packet.size());
}

// One way of holding the datagram; `load` puts it into a fresh state before each reader, since
// the readers write into the buffer.
class Holder {
 public:
  virtual ~Holder() = default;
  virtual CTFTPPacket& load() = 0;
};

// The engine's receive: the buffer is zero-filled and the datagram copied in front. A datagram
// longer than 512 data bytes gets the buffer a negotiated block size would have made for it.
class EngineBuffer : public Holder {
 public:
  EngineBuffer(const uint8_t* data, size_t size)
      : _packet(static_cast<int32_t>(
            std::max<size_t>(CTFTPPacket::kMinCapacity, size > 4 ? size - 4 : 0))),
        _data(data),
        _size(size) {
    FUZZ_CHECK(_packet.isValid() && _packet.size() >= size);
  }
  CTFTPPacket& load() override {
    _packet.clear();
    if (_size > 0) std::memcpy(_packet.data(), _data, _size);
    _packet.received(static_cast<uint32_t>(_size));
    return _packet;
  }

 private:
  CTFTPPacket _packet;
  const uint8_t* _data;
  size_t _size;
};

// A buffer with room behind the datagram, filled with `fill` first: 0 as the engine's receive
// leaves it, or '9' as a longer earlier packet would without the zero-fill.
class TailBuffer : public Holder {
 public:
  TailBuffer(const uint8_t* data, size_t size, unsigned char fill)
      : _packet(static_cast<int32_t>(std::max<size_t>(CTFTPPacket::kMinCapacity, size + 16))),
        _data(data),
        _size(size),
        _fill(fill) {}
  CTFTPPacket& load() override {
    std::memset(_packet.data(), _fill, _packet.size());
    if (_size > 0) std::memcpy(_packet.data(), _data, _size);
    _packet.received(static_cast<uint32_t>(_size));
    return _packet;
  }

 private:
  CTFTPPacket _packet;
  const uint8_t* _data;
  size_t _size;
  unsigned char _fill;
};

// The datagram alone in an array of its own size, recorded with a length beyond it (taken as the
// size).
class ExactBuffer : public Holder {
 public:
  ExactBuffer(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  CTFTPPacket& load() override {
    _packet.reset();
    auto* array = new unsigned char[_size];
    if (_size > 0) std::memcpy(array, _data, _size);
    _packet.reset(new CTFTPPacket(array, static_cast<uint32_t>(_size)));
    _packet->received(UINT32_MAX);
    return *_packet;
  }

 private:
  std::unique_ptr<CTFTPPacket> _packet;
  const uint8_t* _data;
  size_t _size;
};

void checkText(const CTFTPPacket& packet, const std::string& text, uint32_t offset) {
  if (packet.size() <= offset) {
    FUZZ_CHECK(text.empty());
    return;
  }
  FUZZ_CHECK(text.size() <= packet.size() - offset);
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(std::memcmp(text.data(), packet.data() + offset, text.size()) == 0);
  FUZZ_CHECK(offset + text.size() == packet.size() || packet.data()[offset + text.size()] == 0);
}

void checkHeader(Holder& holder) {
  const CTFTPPacket& packet = holder.load();
  const uint32_t size = packet.size();
  const int opcode = packet.opcode();
  FUZZ_CHECK(opcode >= 0 && opcode <= CTFTPOpcode::kOack);
  if (size >= 2) {
    const int wire = packet.data()[0] << 8 | packet.data()[1];
    FUZZ_CHECK(opcode == (wire <= CTFTPOpcode::kOack ? wire : 0));
  }
  if (size >= 4) {
    FUZZ_CHECK(packet.block() == (packet.data()[2] << 8 | packet.data()[3]));
    FUZZ_CHECK(static_cast<int>(packet.errorCode()) == packet.block());
    FUZZ_CHECK(packet.payload() == packet.data() + 4);
  } else {
    FUZZ_CHECK(packet.block() == 0 && packet.payload() == nullptr);
  }
  checkText(packet, packet.fileName(), 2);
  checkText(packet, packet.errorMessage(), 4);
}

// Over a copy of exactly the buffer's bytes, so that a scan past the end is seen.
void checkFindOption(Holder& holder) {
  const CTFTPPacket& packet = holder.load();
  if (packet.size() <= 2) return;
  const Bytes strings(packet.data() + 2, packet.data() + packet.size());
  const uint32_t n = static_cast<uint32_t>(strings.size());
  const std::string fromDatagram = packet.fileName().substr(0, 8);
  for (const char* name : {"timeout", "blksize", "tsize", "", fromDatagram.c_str()}) {
    const unsigned char* found = CTFTPPacket::findOption(strings.data(), n, name);
    if (found == nullptr) continue;
    const size_t at = static_cast<size_t>(found - strings.data());
    const size_t nameLength = std::strlen(name);
    FUZZ_CHECK(at < n);
    FUZZ_CHECK(at == 0 || strings[at - 1] == 0);  // the start of a string
    FUZZ_CHECK(at + nameLength <= n - 1);         // the name ends before the last byte
    // The whole string is the name, in any case of A-Z.
    FUZZ_CHECK(found[nameLength] == 0);
    for (size_t i = 0; i < nameLength; ++i) {
      FUZZ_CHECK(ascii_lower(static_cast<char>(found[i])) == ascii_lower(name[i]));
    }
  }
}

struct Reading {
  bool parsed = false;
  CTFTPOptions options;
};

bool sameReading(const Reading& a, const Reading& b) {
  return a.parsed == b.parsed && a.options.binary() == b.options.binary() &&
         sameWireOptions(a.options, b.options);
}

Reading checkOack(Holder& holder) {
  CTFTPPacket& packet = holder.load();
  const int opcode = packet.opcode();
  CTFTPOptions options = sentinelOptions();
  const bool parsed = packet.parseOack(options);
  if (!parsed) {
    FUZZ_CHECK(sameOptions(options, sentinelOptions()));
    return Reading{false, options};
  }
  FUZZ_CHECK(opcode == CTFTPOpcode::kOack);
  // A value's text lies within the datagram; an option not read has none.
  const std::pair<const char*, bool> names[] = {{CTFTPOptions::kBlksizeName, options.hasBlksize()},
                                                {CTFTPOptions::kTimeoutName, options.hasTimeout()},
                                                {CTFTPOptions::kTsizeName, options.hasTsize()}};
  for (const auto& [name, present] : names) {
    const std::string value = packet.optionValue(name);
    FUZZ_CHECK(value.size() <= packet.length() && value.find('\0') == std::string::npos);
    FUZZ_CHECK(present || value.empty());
  }
  // An OACK carries no name, mode or opcode for the set.
  FUZZ_CHECK(options.fileName() == "untouched" && options.binary() &&
             static_cast<int>(options.opcode()) == 77);

  // What was read, built again, reads back the same.
  CTFTPPacket rebuilt(CTFTPPacket::kMinCapacity);
  const uint32_t length = rebuilt.buildOack(options);
  FUZZ_CHECK(length >= 2 && length <= rebuilt.size());
  CTFTPOptions again = sentinelOptions();
  FUZZ_CHECK(rebuilt.length() == length);
  FUZZ_CHECK(rebuilt.parseOack(again));
  FUZZ_CHECK(sameWireOptions(options, again));
  return Reading{true, options};
}

Reading checkRequest(Holder& holder) {
  CTFTPPacket& packet = holder.load();
  const int opcode = packet.opcode();
  const Bytes before = contents(packet);
  CTFTPOptions options = sentinelOptions();
  const bool parsed = packet.parseRequest(options);
  const bool request = opcode == CTFTPOpcode::kRrq || opcode == CTFTPOpcode::kWrq;
  if (!request || packet.size() < 3) {
    FUZZ_CHECK(!parsed);
    FUZZ_CHECK(contents(packet) == before);
  }
  if (!parsed) {
    FUZZ_CHECK(sameOptions(options, sentinelOptions()));
    return Reading{false, options};
  }
  const std::string name = packet.fileName();
  FUZZ_CHECK(options.fileName() == name);
  FUZZ_CHECK(static_cast<int>(options.opcode()) == opcode);

  // Only the last byte and the letters A-Z from the mode on may have changed, each to its
  // lower case; the opcode and the name keep theirs.
  const Bytes after = contents(packet);
  const size_t mode = 2 + name.size() + 1;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    if (i + 1 == after.size() && after[i] == 0) continue;
    FUZZ_CHECK(i >= mode && before[i] >= 'A' && before[i] <= 'Z' && after[i] == before[i] + 32);
  }
  FUZZ_CHECK(options.binary() == (mode >= after.size() || after[mode] != 'n'));

  // The request built from what was read reads back the same.
  CTFTPPacket rebuilt(
      static_cast<int32_t>(std::max<size_t>(CTFTPPacket::kMinCapacity, name.size() + 128)));
  rebuilt.setOpcode(opcode);
  const uint32_t length = rebuilt.buildRequest(options);
  FUZZ_CHECK(length > 0 && length <= rebuilt.size());
  CTFTPOptions again = sentinelOptions();
  FUZZ_CHECK(rebuilt.length() == length);
  FUZZ_CHECK(rebuilt.parseRequest(again));
  FUZZ_CHECK(again.fileName() == options.fileName());
  FUZZ_CHECK(static_cast<int>(again.opcode()) == opcode);
  FUZZ_CHECK(again.binary() == options.binary());
  FUZZ_CHECK(sameWireOptions(options, again));
  return Reading{true, options};
}

// An ERROR built from the received code and message, in a buffer of the same size.
void checkError(Holder& holder) {
  const CTFTPPacket& packet = holder.load();
  const uint32_t size = packet.size();
  const int code = packet.errorCode();
  const std::string message = packet.errorMessage();

  CTFTPPacket built(new unsigned char[size], size);
  const uint32_t length = built.buildError(code, message);
  if (size < 5) {
    FUZZ_CHECK(length == 0);
    return;
  }
  const size_t kept = std::min<size_t>(message.size(), size - 5);
  FUZZ_CHECK(length == kept + 5);
  FUZZ_CHECK(built.opcode() == CTFTPOpcode::kError);
  FUZZ_CHECK(static_cast<int>(built.errorCode()) == code);
  FUZZ_CHECK(built.data()[length - 1] == 0);
  FUZZ_CHECK(built.errorMessage() == message.substr(0, kept));
}

struct Readings {
  Reading oack;
  Reading request;
};

// The datagram with every letter from byte 2 on made lower case, or upper case: option names are
// read in any case, and no value's number has a letter in it, so its OACK reads the same.
Bytes folded(const uint8_t* data, size_t size, bool upper) {
  Bytes bytes(data, data + size);
  for (size_t i = 2; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    bytes[i] = static_cast<unsigned char>(upper ? ascii_upper(c) : ascii_lower(c));
  }
  return bytes;
}

Readings checkAll(Holder& holder) {
  checkHeader(holder);
  checkFindOption(holder);
  Readings readings;
  readings.oack = checkOack(holder);
  readings.request = checkRequest(holder);
  checkError(holder);
  return readings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A UDP datagram carries at most 65507 bytes.
  if (size > 65507) return -1;
  EngineBuffer engine(data, size);
  const Readings asSent = checkAll(engine);
  for (const bool upper : {false, true}) {
    const Bytes other = folded(data, size, upper);
    EngineBuffer otherCase(other.data(), other.size());
    FUZZ_CHECK(sameReading(checkOack(otherCase), asSent.oack));
  }
  ExactBuffer exact(data, size);
  checkAll(exact);
  TailBuffer zeros(data, size, 0);
  const Readings zeroTail = checkAll(zeros);
  TailBuffer digits(data, size, '9');
  const Readings staleTail = checkAll(digits);
  FUZZ_CHECK(sameReading(zeroTail.oack, staleTail.oack));
  FUZZ_CHECK(sameReading(zeroTail.request, staleTail.request));
  return 0;
}
