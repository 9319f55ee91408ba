#include "standard/CHexStore.h"

#include <cassert>

#include "standard/CIPAddress.h"
#include "standard/CThrow.h"

namespace qelm {

namespace {
const char* separatorOrDefault(const char* separator) { return separator ? separator : "-"; }
}  // namespace

CHexStore::CHexStore(uint64_t capacity, const std::string& separator)
    : _bytes(capacity), _separator(separator) {}

CHexStore::CHexStore(const std::string& text, const std::string& separator, uint64_t capacity)
    : _bytes(capacity), _separator(separator) {
  _parse(text.c_str());
}

CHexStore::CHexStore(const char* text, const char* separator, uint64_t capacity)
    : _bytes(capacity), _separator(separatorOrDefault(separator)) {
  // A literal 0 meant as a capacity lands here as a null text: it is an empty sequence.
  if (text != nullptr) _parse(text);
}

CHexStore::CHexStore(const unsigned char* bytes, uint64_t count, const char* separator,
                     uint64_t capacity)
    : _bytes(capacity), _separator(separatorOrDefault(separator)) {
  assignRaw(bytes, count);
}

CHexStore::CHexStore(const CHexStore& other)
    : CObject(other), _bytes(other._bytes.capacity()), _separator(other._separator) {
  _bytes.assign(other._bytes);
}

CHexStore& CHexStore::operator=(const CHexStore& other) {
  if (&other == this) return *this;
  // Everything that may fail comes first, so that a failed assignment changes nothing.
  std::string separator = other._separator;
  _bytes.assign(other._bytes);
  _separator.swap(separator);
  return *this;
}

CHexStore::~CHexStore() = default;

void CHexStore::set(const std::string& text) { _parse(text.c_str()); }

std::string CHexStore::string() const {
  const uint64_t count = _bytes.size();
  std::string text;
  if (count == 0) return text;
  text.reserve(2 * count + (count - 1) * _separator.size());
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0) text += _separator;
    char digits[2];
    _byteToHex(*_bytes._itemAt(i), digits);
    text.append(digits, 2);
  }
  return text;
}

void CHexStore::assign(const char* text) {
  // The text may lie in this sequence's own bytes, which the parse clears before it reads: it
  // reads a copy.
  assign(std::string(text != nullptr ? text : ""));
}

void CHexStore::assign(std::string text) {
  _separator = "-";
  _parse(text.c_str());
}

void CHexStore::assign(const CIPAddress& address) {
  clear();
  const unsigned char* raw = address.raw_addr();
  assignRaw(raw, address.length());
}

void CHexStore::assignRaw(const unsigned char* bytes, uint64_t count) {
  _bytes.assign(bytes, bytes != nullptr ? count : 0);
}

void CHexStore::append(const unsigned char* bytes, uint64_t count) {
  if (bytes == nullptr || count == 0) return;
  _bytes.append(bytes, count);
}

CHexStore& CHexStore::operator+=(const CHexStore& other) {
  append(other._bytes.data(), other._bytes.size());
  return *this;
}

CHexStore CHexStore::operator+(const CHexStore& other) const {
  CHexStore sum(*this);
  sum += other;
  return sum;
}

void CHexStore::insert(const Iterator& position, unsigned char byte) {
  // The shared end iterator carries position 0; taken literally it would insert at the front.
  _bytes.insert(position.atEnd() ? _bytes.size() : position.position(), byte);
}

unsigned char CHexStore::_char2Nybble(char c) const {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  QELM_THROW("CHexStore::_char2Nybble", CMessage("Cannot convert character to nybble."),
             CMessage("Invalid hexadecimal character."));
}

bool CHexStore::_parse(const char* text) {
  assert(text != nullptr && "parsing needs a text");
  _bytes.clear();
  const uint64_t separatorLength = _separator.size();
  const char* p = text;
  while (*p != '\0') {
    _bytes.push(_hexToByte(p));
    p += 2;
    // The characters in the separator's place are not examined, but the end of the text is.
    for (uint64_t i = 0; i < separatorLength && *p != '\0'; ++i) ++p;
  }
  return true;
}

void CHexStore::_byteToHex(unsigned char byte, char* out) const {
  static const char digits[] = "0123456789ABCDEF";
  out[0] = digits[byte >> 4];
  out[1] = digits[byte & 0x0F];
}

unsigned char CHexStore::_hexToByte(const char* pair) const {
  const unsigned char high = _char2Nybble(pair[0]);
  return static_cast<unsigned char>(high * 16 + _char2Nybble(pair[1]));
}

}  // namespace qelm
