/*
 * Keeps each pushed argument as raw bytes in the message's fixed store, with a table entry giving
 * its offset and kind, and turns them into text only when the template is formatted. Every push
 * checks the table and the store before writing anything, so an overflow throws with the message
 * unchanged. Texts too long for the store become heap copies whose length and address sit in an
 * aligned slot; _releaseLongTexts frees them on clear, copy and destruction, and copying
 * duplicates them before touching the target. format reads the entries back through argumentText
 * in one pass over the template.
 */
#include "standard/CMessage.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "standard/CObject.h"
#include "standard/c_locale_numbers.h"
#include "standard/CThrow.h"

namespace qelm {
namespace {

// The uint64_t length (terminator included) followed by the char* of the heap copy: 16 bytes with
// 8-byte pointers.
constexpr size_t kLongTextSlot = sizeof(uint64_t) + sizeof(char*);
// A long text's slot (length, then the heap copy's address) starts on this boundary, so that
// the address is a word a leak checker reads; unaligned, the copy looks leaked while the message
// holds it.
constexpr size_t kLongTextAlignment = 8;
static_assert(kLongTextAlignment >= alignof(char*) && kLongTextAlignment >= alignof(uint64_t),
              "the slot's fields sit aligned");

// Copies rather than casts, because _pushBytes packs values with no alignment and a value can
// start at any offset.
template <class T>
T readAt(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// An explicit ASCII range check, independent of locale and of whether char is signed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CMessage::CMessage() : _module("standard") {
  std::memset(_store, 0, sizeof _store);
  std::memset(_entries, 0, sizeof _entries);
}

CMessage::CMessage(const std::string& templateText, const char* module)
    : _template(templateText), _module(module) {
  std::memset(_store, 0, sizeof _store);
  std::memset(_entries, 0, sizeof _entries);
}

// _count starts at 0 from its initializer, so the _releaseLongTexts inside _copyFrom frees nothing
// here; both arrays are overwritten whole, so no zeroing is needed.
CMessage::CMessage(const CMessage& other) { _copyFrom(other); }

CMessage& CMessage::operator=(const CMessage& other) { return assign(other); }

CMessage::~CMessage() { _releaseLongTexts(); }

CMessage& CMessage::assign(const CMessage& other) {
  // Returning early avoids duplicating every long text only to release the originals.
  if (this == &other) return *this;
  _copyFrom(other);
  return *this;
}

// Everything that allocates comes before this message changes, so that memory running out
// leaves it as it was, its long texts its own (a half copy would free the other's blocks).
void CMessage::_copyFrom(const CMessage& other) {
  std::string output = other._output;
  std::string templateText = other._template;
  std::string module = other._module;
  // The other's long texts point at its own heap blocks: this message gets copies.
  std::unique_ptr<char[]> copies[kMaxArguments];
  // copies[i] stays null for every entry that is not a long text; the loop below relies on that to
  // find the slots it must patch.
  for (size_t i = 0; i < other._count; ++i) {
    if (other._entries[i].kind != kLongText) continue;
    const unsigned char* slot = other._store + other._entries[i].offset;
    const auto size = readAt<uint64_t>(slot);
    copies[i].reset(new char[size]);
    std::memcpy(copies[i].get(), readAt<const char*>(slot + sizeof(uint64_t)), size);
  }

  // From here on nothing allocates: string swaps and memcpy cannot throw, so the message is
  // replaced completely or, above, not at all.
  _releaseLongTexts();
  _output.swap(output);
  _template.swap(templateText);
  _module.swap(module);
  _id = other._id;
  // This brings over the other message's heap addresses; the loop below overwrites each with this
  // message's own copy, so the two never share a block or free it twice.
  std::memcpy(_store, other._store, sizeof _store);
  _pos = other._pos;
  std::memcpy(_entries, other._entries, sizeof _entries);
  _count = other._count;
  for (size_t i = 0; i < _count; ++i) {
    if (copies[i] == nullptr) continue;
    const char* copy = copies[i].release();
    std::memcpy(_store + _entries[i].offset + sizeof(uint64_t), &copy, sizeof copy);
  }
}

void CMessage::_releaseLongTexts() {
  // Only the first _count entries are live; every caller resets or replaces the table right after,
  // so each block is freed once.
  for (size_t i = 0; i < _count; ++i) {
    if (_entries[i].kind != kLongText) continue;
    delete[] readAt<char*>(_store + _entries[i].offset + sizeof(uint64_t));
  }
}

// The long texts go first, because the table being zeroed below is the only thing that locates
// them.
void CMessage::clear() {
  _releaseLongTexts();
  _output.clear();
  _template.clear();
  _id = -1;
  std::memset(_store, 0, sizeof _store);
  std::memset(_entries, 0, sizeof _entries);
  _count = 0;
  _pos = 0;
}

void CMessage::_checkSpace(size_t bytes) const {
  // Checked before the bytes, so the 101st push fails on the count even while the store still has
  // room.
  if (_count >= kMaxArguments) {
    QELM_THROW("CMessage::_checkSpace",
               CMessage("Cannot process message argument for message '%1'.") << _template,
               CMessage("Too many arguments."));
  }
  // Written as bytes against the room left, not _pos + bytes against the size, so a huge byte
  // count cannot wrap the sum.
  if (bytes > kStoreSize - _pos) {
    // Only this error shortens the template: past 500 characters it keeps the first 500 and
    // appends "...".
    std::string name = _template.size() > 500 ? _template.substr(0, 500) + "..." : _template;
    QELM_THROW("CMessage::_checkSpace",
               CMessage("Cannot process message argument for message '%1'.") << name,
               CMessage("Not enough buffer space."));
  }
}

// No alignment between values: a char at offset 0 followed by an int puts the int at offset 1.
void CMessage::_pushBytes(const void* value, size_t size, Kind kind) {
  _checkSpace(size);
  std::memcpy(_store + _pos, value, size);
  _entries[_count] = Entry{static_cast<uint64_t>(_pos), kind};
  ++_count;
  _pos += size;
}

CMessage& CMessage::operator<<(char value) {
  _pushBytes(&value, 1, kChar);
  return *this;
}
CMessage& CMessage::operator<<(signed char value) { return *this << static_cast<char>(value); }
CMessage& CMessage::operator<<(unsigned char value) {
  _pushBytes(&value, 1, kUChar);
  return *this;
}
CMessage& CMessage::operator<<(short value) {
  _pushBytes(&value, sizeof value, kShort);
  return *this;
}
CMessage& CMessage::operator<<(unsigned short value) {
  _pushBytes(&value, sizeof value, kUShort);
  return *this;
}
CMessage& CMessage::operator<<(int value) {
  _pushBytes(&value, sizeof value, kInt);
  return *this;
}
CMessage& CMessage::operator<<(unsigned int value) {
  _pushBytes(&value, sizeof value, kUInt);
  return *this;
}
// long always takes the 64-bit kind, whatever its width on the platform.
CMessage& CMessage::operator<<(long value) { return *this << static_cast<long long>(value); }
CMessage& CMessage::operator<<(unsigned long value) {
  return *this << static_cast<unsigned long long>(value);
}
CMessage& CMessage::operator<<(long long value) {
  const auto v = static_cast<int64_t>(value);
  _pushBytes(&v, sizeof v, kInt64);
  return *this;
}
CMessage& CMessage::operator<<(unsigned long long value) {
  const auto v = static_cast<uint64_t>(value);
  _pushBytes(&v, sizeof v, kUInt64);
  return *this;
}
CMessage& CMessage::operator<<(double value) {
  _pushBytes(&value, sizeof value, kDouble);
  return *this;
}
CMessage& CMessage::operator<<(bool value) { return push(value ? "true" : "false"); }
CMessage& CMessage::operator<<(const char* text) { return push(text); }
CMessage& CMessage::operator<<(const std::string& text) { return push(text.c_str()); }
CMessage& CMessage::operator<<(const CObject& value) {
  const std::string text = value.string();
  return push(text.c_str());
}

CMessage& CMessage::push(const char* text) {
  if (text == nullptr) {
    QELM_THROW("CMessage::push", CMessage("Cannot push log argument."), CMessage("Invalid pointer."));
  }
  // The size counts the terminator: a 199-character text (200 bytes) stays in the store, a
  // 200-character one (201 bytes) goes to the heap.
  const size_t size = std::strlen(text) + 1;
  if (size > kShortTextLimit) {
    _push(text, size);
    return *this;
  }
  // Stored with its terminator, so argumentText can build the string straight from the entry's
  // offset.
  _pushBytes(text, size, kShortText);
  return *this;
}

void CMessage::_push(const char* text, size_t sizeWithTerminator) {
  if (text == nullptr) {
    QELM_THROW("CMessage::_push", CMessage("Cannot push log argument."), CMessage("Invalid pointer."));
  }
  // With _pos 13 the padding is 3 and the slot starts at 16; with _pos 16 the outer modulo makes
  // it 0 instead of 8.
  const size_t padding = (kLongTextAlignment - _pos % kLongTextAlignment) % kLongTextAlignment;
  // Space is checked before the allocation, so a full store or table throws without a copy being
  // made.
  _checkSpace(padding + kLongTextSlot);
  // The nothrow form lets running out of memory be reported through QELM_THROW with its own reason
  // text.
  char* copy = new (std::nothrow) char[sizeWithTerminator];
  if (copy == nullptr) {
    QELM_THROW("CMessage::_push", CMessage("Cannot push log argument."), CMessage("Not enough memory."));
  }
  std::memcpy(copy, text, sizeWithTerminator);
  const size_t slot = _pos + padding;
  const auto size = static_cast<uint64_t>(sizeWithTerminator);
  std::memcpy(_store + slot, &size, sizeof size);
  std::memcpy(_store + slot + sizeof size, &copy, sizeof copy);
  _entries[_count] = Entry{static_cast<uint64_t>(slot), kLongText};
  ++_count;
  // The padding bytes before the slot belong to no entry.
  _pos = slot + kLongTextSlot;
}

std::string CMessage::argumentText(const Entry& entry) const {
  const unsigned char* at = _store + entry.offset;
  char text[64];
  switch (static_cast<Kind>(entry.kind)) {
    case kChar:
      // kChar is read back as signed char, so a pushed -1 shows "-1", while an unsigned char 255
      // shows "255".
      std::snprintf(text, sizeof text, "%" PRIi32, static_cast<int32_t>(readAt<signed char>(at)));
      return text;
    case kUChar:
      std::snprintf(text, sizeof text, "%" PRIu32, static_cast<uint32_t>(readAt<unsigned char>(at)));
      return text;
    case kShort:
      std::snprintf(text, sizeof text, "%" PRIi32, static_cast<int32_t>(readAt<short>(at)));
      return text;
    case kUShort:
      std::snprintf(text, sizeof text, "%" PRIu32, static_cast<uint32_t>(readAt<unsigned short>(at)));
      return text;
    // Both 32-bit kinds share the same reading and printing.
    case kLong32:
    case kInt:
      std::snprintf(text, sizeof text, "%" PRIi32, readAt<int32_t>(at));
      return text;
    case kULong32:
    case kUInt:
      std::snprintf(text, sizeof text, "%" PRIu32, readAt<uint32_t>(at));
      return text;
    case kInt64:
      std::snprintf(text, sizeof text, "%" PRIi64, readAt<int64_t>(at));
      return text;
    case kUInt64:
      std::snprintf(text, sizeof text, "%" PRIu64, readAt<uint64_t>(at));
      return text;
    case kDouble:
      // The template's language comes from the catalogue, not from the process's locale.
      return format_double_c(readAt<double>(at), 'g', 6);
    case kShortText:
      return std::string(reinterpret_cast<const char*>(at));
    case kLongText:
      return std::string(readAt<const char*>(at + sizeof(uint64_t)));
  }
  // Reached only if the table holds a kind outside the enum; release builds return an empty text.
  assert(false && "argument table holds a kind no push writes");
  return std::string();
}

const std::string& CMessage::format() {
  // One pass over the template: an argument's text is copied in and never searched, so a "%2" in
  // a path or in a peer's text stays as it is, and no argument can make another one multiply.
  std::string output;
  output.reserve(_template.size());
  // Where the last replaced placeholder of each number ended: the same placeholder right there
  // stays ("%1%1" with one argument a gives a%1).
  size_t endOfLast[kMaxArguments + 1];
  // npos marks a number with no replaced placeholder yet, which can never equal a percent
  // position.
  std::fill(std::begin(endOfLast), std::end(endOfLast), std::string::npos);
  size_t at = 0;
  while (at < _template.size()) {
    const size_t percent = _template.find('%', at);
    if (percent == std::string::npos) break;
    // Copies the literal text between the previous placeholder and this '%' unchanged.
    output.append(_template, at, percent - at);
    size_t digits = percent + 1;
    while (digits < _template.size() && isDigit(_template[digits])) ++digits;
    const size_t end = digits;
    const size_t length = end - percent - 1;
    // Placeholder n is "%" and n's decimal digits, not followed by another digit: "%1" is not
    // the start of "%10", and "%01" is no placeholder at all.
    size_t number = 0;
    // At most three digits, so stoul never sees a long run: "%1000" gets number 0 and stays as
    // written, while "%100" can name the 100th argument.
    if (length > 0 && length <= 3 && _template[percent + 1] != '0') {
      number = static_cast<size_t>(std::stoul(_template.substr(percent + 1, length)));
    }
    // In "%1%1" the first placeholder ends at 2, exactly where the second starts, so the second is
    // copied as written; "%1 %1" replaces both.
    if (number >= 1 && number <= _count && endOfLast[number] != percent) {
      output += argumentText(_entries[number - 1]);
      endOfLast[number] = end;
    } else {
      output.append(_template, percent, end - percent);
    }
    at = end;
  }
  // Appends whatever follows the last '%' once no further '%' is found.
  if (at < _template.size()) output.append(_template, at, std::string::npos);
  // The output is built in a local string and swapped in, so a throw during formatting leaves the
  // previous output intact.
  _output.swap(output);
  return _output;
}

}  // namespace qelm
