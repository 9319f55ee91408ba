#include "tftp_client/CTFTPPacket.h"

#include "standard/CByteOrderConversion.h"
#include "standard/qelm_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

using qelm::CByteOrderConversion;

constexpr const char* kBlksize = CTFTPOptions::kBlksizeName;
constexpr const char* kTimeout = CTFTPOptions::kTimeoutName;
constexpr const char* kTsize = CTFTPOptions::kTsizeName;

// The longest option name the scan compares.
constexpr size_t kLongestName = std::max({std::char_traits<char>::length(kBlksize),
                                          std::char_traits<char>::length(kTimeout),
                                          std::char_traits<char>::length(kTsize)});

// atoi's grammar, read only between p and end: leading blanks, a sign, then digits up to the
// first other byte; no digits give 0. A number beyond 32 bits (below -2^31 or above 2^32 - 1)
// gives false, so that an option's value is never wrapped into something else.
bool readNumber(const unsigned char* p, const unsigned char* end, int64_t& value) {
  bool negative = false;
  const unsigned long long magnitude = read_leading_decimal(
      reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end), negative);
  if (magnitude > (negative ? 1ULL << 31 : 0xFFFFFFFFULL)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A size, read as readNumber reads, in 64 bits: one beyond them is unknown (0). A size only feeds
// the progress display; RFC 2349 sets it no limit, so a server's OACK is not refused for it.
int64_t readSize(const unsigned char* p, const unsigned char* end) {
  bool negative = false;
  const unsigned long long magnitude = read_leading_decimal(
      reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end), negative);
  if (magnitude > (negative ? 1ULL << 63 : static_cast<unsigned long long>(INT64_MAX))) return 0;
  // -2^63 too, by the unsigned negation.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// The text of a std::string as the wire sees it: up to its first zero byte.
size_t wireLength(const std::string& text) { return std::strlen(text.c_str()); }

void appendString(std::string& body, const char* text) {
  body.append(text);
  body.push_back('\0');
}

void appendOption(std::string& body, const char* name, const char* digits) {
  appendString(body, name);
  appendString(body, digits);
}

struct Digits {
  char text[21];  // "-9223372036854775808" and the zero byte
};

Digits unsignedDigits(uint32_t value) {
  Digits d;
  std::snprintf(d.text, sizeof d.text, "%" PRIu32, value);
  return d;
}

Digits signedDigits(int32_t value) {
  Digits d;
  std::snprintf(d.text, sizeof d.text, "%" PRIi32, value);
  return d;
}

Digits sizeDigits(int64_t value) {
  Digits d;
  std::snprintf(d.text, sizeof d.text, "%" PRIi64, value);
  return d;
}

struct FoundOption {
  bool present = false;
  int64_t value = 0;
};

}  // namespace

CTFTPPacket::CTFTPPacket(int32_t capacity) { alloc(capacity); }

// After a datagram's last byte the scan needs one zero to end the string that runs there and then
// its allowance of empty strings; a name compared at the datagram's last bytes reaches at most the
// name's length beyond them.
static_assert(CTFTPPacket::kTailZeroes >= 1 + CTFTPPacket::kEmptyStringAllowance,
              "the zeroes after a datagram must end the option scan");
static_assert(CTFTPPacket::kTailZeroes >= kLongestName,
              "the zeroes after a datagram must cover a name compared at its end");

CTFTPPacket::CTFTPPacket(unsigned char* data, uint32_t size)
    : _buffer(data), _size(data != nullptr ? size : 0), _length(_size) {}

CTFTPPacket::~CTFTPPacket() { free(); }

bool CTFTPPacket::alloc(int32_t capacity) {
  if (capacity < kMinCapacity) return false;
  const size_t size = static_cast<size_t>(capacity) + kHeaderSize;
  auto* buffer = new (std::nothrow) unsigned char[size];
  if (buffer == nullptr) return false;
  std::memset(buffer, 0, size);
  delete[] _buffer;
  _buffer = buffer;
  _size = static_cast<uint32_t>(size);
  _length = 0;
  return true;
}

void CTFTPPacket::free() {
  delete[] _buffer;
  _buffer = nullptr;
  _size = 0;
  _length = 0;
}

void CTFTPPacket::swap(CTFTPPacket& other) {
  std::swap(_buffer, other._buffer);
  std::swap(_size, other._size);
  std::swap(_length, other._length);
}

void CTFTPPacket::clear() {
  _length = 0;
  if (_buffer == nullptr) return;
  std::memset(_buffer, 0, _size);
}

void CTFTPPacket::received(uint32_t n) {
  _length = std::min(n, _size);
  const uint32_t end = _size - _length > kTailZeroes ? _length + kTailZeroes : _size;
  if (_buffer != nullptr) std::memset(_buffer + _length, 0, end - _length);
}

uint32_t CTFTPPacket::_built(uint32_t length) {
  _length = length;
  return length;
}

unsigned char* CTFTPPacket::payload() {
  if (_buffer == nullptr || _size < kHeaderSize) return nullptr;
  return _buffer + kHeaderSize;
}

const unsigned char* CTFTPPacket::payload() const {
  if (_buffer == nullptr || _size < kHeaderSize) return nullptr;
  return _buffer + kHeaderSize;
}

CTFTPOpcode CTFTPPacket::opcode() const {
  if (_buffer == nullptr || _size < 2) return CTFTPOpcode::kNone;
  uint16_t wire;
  std::memcpy(&wire, _buffer, 2);
  const uint16_t value = CByteOrderConversion::ntoh16(wire);
  return value <= CTFTPOpcode::kOack ? value : CTFTPOpcode::kNone;
}

void CTFTPPacket::setOpcode(int opcode) {
  if (_buffer == nullptr || _size < 2) return;
  const uint16_t wire = CByteOrderConversion::hton16(static_cast<uint16_t>(opcode));
  std::memcpy(_buffer, &wire, 2);
}

uint16_t CTFTPPacket::block() const {
  if (_buffer == nullptr || _size < kHeaderSize) return 0;
  uint16_t wire;
  std::memcpy(&wire, _buffer + 2, 2);
  return CByteOrderConversion::ntoh16(wire);
}

void CTFTPPacket::setBlock(uint16_t block) {
  if (_buffer == nullptr || _size < kHeaderSize) return;
  const uint16_t wire = CByteOrderConversion::hton16(block);
  std::memcpy(_buffer + 2, &wire, 2);
}

CTFTPErrorCode CTFTPPacket::errorCode() const {
  if (_buffer == nullptr || _size < kHeaderSize) return CTFTPErrorCode::kNotDefined;
  return block();
}

void CTFTPPacket::setErrorCode(int code) { setBlock(static_cast<uint16_t>(code)); }

void CTFTPPacket::setFileName(const std::string& name) {
  if (_buffer == nullptr || _size < 3) return;
  const size_t length = std::min<size_t>(wireLength(name), _size - 3);
  std::memcpy(_buffer + 2, name.data(), length);
  _buffer[2 + length] = 0;
}

void CTFTPPacket::setErrorMessage(const std::string& message) {
  if (_buffer == nullptr || _size < 5) return;
  const size_t length = std::min<size_t>(wireLength(message), _size - 5);
  std::memcpy(_buffer + kHeaderSize, message.data(), length);
  _buffer[kHeaderSize + length] = 0;
}

std::string CTFTPPacket::fileName() const {
  if (_buffer == nullptr || _size <= 2) return std::string();
  const char* text = reinterpret_cast<const char*>(_buffer + 2);
  return std::string(text, strnlen(text, _size - 2));
}

std::string CTFTPPacket::errorMessage() const {
  if (_buffer == nullptr || _size <= kHeaderSize) return std::string();
  const char* text = reinterpret_cast<const char*>(_buffer + kHeaderSize);
  return std::string(text, strnlen(text, _size - kHeaderSize));
}

uint32_t CTFTPPacket::makeAck(uint16_t block) {
  if (_buffer == nullptr || _size < kHeaderSize) return 0;
  setOpcode(CTFTPOpcode::kAck);
  setBlock(block);
  return _built(kHeaderSize);
}

uint32_t CTFTPPacket::buildRequest(const CTFTPOptions& options) {
  if (_buffer == nullptr || _size < 3) return 0;
  const int opcode = this->opcode();
  if (opcode != CTFTPOpcode::kRrq && opcode != CTFTPOpcode::kWrq) return 0;

  std::string body;
  appendString(body, options.fileName().c_str());
  appendString(body, options.binary() ? "octet" : "netascii");
  // The block size goes out unsigned, as RFC 2348 defines it, whatever the option set's signed
  // field; the size as its 64 bits hold it, for RFC 2349 sets it no limit.
  if (options.hasBlksize()) {
    appendOption(body, kBlksize, unsignedDigits(static_cast<uint32_t>(options.blksize())).text);
  }
  if (options.hasTimeout()) {
    appendOption(body, kTimeout, signedDigits(static_cast<int32_t>(options.timeoutSeconds())).text);
  }
  if (options.hasTsize()) appendOption(body, kTsize, sizeDigits(options.tsize()).text);
  // A remote name of any length may come from the user; it is refused rather than cut.
  if (body.size() > _size - 2) return 0;
  std::memcpy(_buffer + 2, body.data(), body.size());
  return _built(static_cast<uint32_t>(2 + body.size()));
}

uint32_t CTFTPPacket::buildError(int code, const std::string& message) {
  if (_buffer == nullptr || _size < 5) return 0;
  clear();
  setOpcode(CTFTPOpcode::kError);
  setErrorCode(code);
  const size_t length = std::min<size_t>(wireLength(message), _size - 5);
  std::memcpy(_buffer + kHeaderSize, message.data(), length);
  return _built(static_cast<uint32_t>(length + 5));
}

uint32_t CTFTPPacket::buildOack(const CTFTPOptions& options) {
  if (_buffer == nullptr || _size < 2) return 0;
  std::string body;
  if (options.hasBlksize()) appendOption(body, kBlksize, signedDigits(options.blksize()).text);
  if (options.hasTsize()) appendOption(body, kTsize, sizeDigits(options.tsize()).text);
  if (options.hasTimeout()) {
    appendOption(body, kTimeout, signedDigits(static_cast<int32_t>(options.timeoutSeconds())).text);
  }
  if (body.size() > _size - 2) return 0;
  clear();
  setOpcode(CTFTPOpcode::kOack);
  std::memcpy(_buffer + 2, body.data(), body.size());
  return _built(static_cast<uint32_t>(2 + body.size()));
}

bool CTFTPPacket::parseOack(CTFTPOptions& options) {
  if (_buffer == nullptr || _size <= 2) return false;
  if (opcode() != CTFTPOpcode::kOack) return false;
  _buffer[_size - 1] = 0;
  return _parseOptions(2, options);
}

bool CTFTPPacket::parseRequest(CTFTPOptions& options) {
  if (_buffer == nullptr || _size < 3) return false;
  const int opcode = this->opcode();
  if (opcode != CTFTPOpcode::kRrq && opcode != CTFTPOpcode::kWrq) return false;
  _buffer[_size - 1] = 0;
  const std::string name = fileName();

  // The last byte is 0, so the name's and the mode's zero bytes are always found.
  const uint32_t mode = static_cast<uint32_t>(2 + name.size() + 1);
  for (uint32_t i = mode; i + 1 < _size; ++i) {
    const unsigned char c = _buffer[i];
    if (c >= 'A' && c <= 'Z') _buffer[i] = static_cast<unsigned char>(c + ('a' - 'A'));
  }
  const bool binary = mode >= _size || _buffer[mode] != 'n';
  uint32_t afterMode = _size;
  if (mode < _size) {
    const void* zero = std::memchr(_buffer + mode, 0, _size - mode);
    afterMode = static_cast<uint32_t>(static_cast<const unsigned char*>(zero) - _buffer + 1);
  }

  if (!_parseOptions(afterMode, options)) return false;
  options.setOpcode(opcode);
  options.setFileName(name);
  options.setBinary(binary);
  return true;
}

const unsigned char* CTFTPPacket::findOption(const unsigned char* data, uint32_t n,
                                             const char* name) {
  if (data == nullptr || name == nullptr || n == 0) return nullptr;
  const size_t nameLength = std::strlen(name);
  const size_t endMark = n - 1;
  int allowance = kEmptyStringAllowance;
  size_t pos = 0;
  while (pos + nameLength <= endMark && allowance > 0) {
    if (data[pos] == 0) {
      ++pos;
      --allowance;
      continue;
    }
    // RFC 2347: option names are case-insensitive, and a name is the whole string, so that
    // "BLKSIZE" is the block size and "blksizeX" an option of its own. Folded by hand: a locale
    // such as Turkish folds "I" elsewhere.
    if (data[pos + nameLength] == 0 &&
        equal_nocase(reinterpret_cast<const char*>(data + pos), name)) {
      return data + pos;
    }
    const void* zero = std::memchr(data + pos, 0, n - pos);
    if (zero == nullptr) return nullptr;
    pos = static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) + 1;
  }
  return nullptr;
}

std::string CTFTPPacket::optionValue(const char* name) const {
  const unsigned char* value = _valueOf(2, name);
  const unsigned char* end = _buffer + _length;
  if (value == nullptr || value >= end) return std::string();
  const auto* zero =
      static_cast<const unsigned char*>(std::memchr(value, 0, static_cast<size_t>(end - value)));
  return std::string(reinterpret_cast<const char*>(value),
                     reinterpret_cast<const char*>(zero != nullptr ? zero : end));
}

// The string after the one that `findOption` finds for `name` from byte `from` on: the start of
// the option's value, at or past the datagram's end when it has none. Null when the name is not
// there.
const unsigned char* CTFTPPacket::_valueOf(uint32_t from, const char* name) const {
  if (_buffer == nullptr || from >= _size) return nullptr;
  const unsigned char* at = findOption(_buffer + from, _size - from, name);
  if (at == nullptr) return nullptr;
  const size_t rest = static_cast<size_t>(_buffer + _size - at);
  const auto* zero = static_cast<const unsigned char*>(std::memchr(at, 0, rest));
  return zero != nullptr ? zero + 1 : _buffer + _length;
}

// Finds the three options among the strings from byte `from` to the end of the buffer; values
// are read up to the end of the datagram only, so a buffer-filling datagram that ends in an
// option name reads no byte beyond it. Sets `options` only when every value is well-formed.
bool CTFTPPacket::_parseOptions(uint32_t from, CTFTPOptions& options) const {
  const unsigned char* end = _buffer + _length;
  const char* names[] = {kTimeout, kBlksize, kTsize};
  FoundOption found[3];
  for (size_t i = 0; i < 3; ++i) {
    const unsigned char* value = _valueOf(from, names[i]);
    if (value == nullptr) continue;
    found[i].present = true;
    if (i == 2) {  // "tsize"
      found[i].value = readSize(value, end);
    } else if (!readNumber(value, end, found[i].value)) {
      return false;
    }
  }
  const FoundOption& timeout = found[0];
  if (timeout.present &&
      (timeout.value < 0 || timeout.value > CTFTPLimits::kMaxStorableTimeoutSeconds)) {
    return false;
  }

  options.setHasTimeout(false);
  options.setHasBlksize(false);
  options.setHasTsize(false);
  if (timeout.present) options.setTimeoutSeconds(static_cast<uint32_t>(timeout.value));
  // The block size's field is signed 32-bit; an unsigned wire value above 2^31 - 1 keeps its bits.
  if (found[1].present) {
    options.setBlksize(static_cast<int32_t>(static_cast<uint32_t>(found[1].value)));
  }
  if (found[2].present) options.setTsize(found[2].value);
  return true;
}
