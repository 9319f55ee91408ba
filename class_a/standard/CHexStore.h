// A byte sequence whose text form is two upper-case hex digits a byte with a separator text
// between bytes ("0A-FF-00" with the default "-"). Copies are deep; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "standard/CBuffer.h"
#include "standard/CObject.h"

namespace qelm {

class CIPAddress;

class CHexStore : public CObject {
 public:
  using Buffer = CBuffer<unsigned char, 64>;
  using Iterator = Buffer::Iterator;
  using ConstIterator = Buffer::ConstIterator;
  using ReverseIterator = Buffer::ReverseIterator;
  using ConstReverseIterator = Buffer::ConstReverseIterator;

  /// Empty; a capacity up to 64 keeps the bytes inside the object.
  explicit CHexStore(uint64_t capacity = 64, const std::string& separator = "-");
  /// Parses `text` as hex pairs with `separator` between them. Throws "Cannot convert character
  /// to nybble." / "Invalid hexadecimal character." on a bad digit.
  explicit CHexStore(const std::string& text, const std::string& separator = "-",
                     uint64_t capacity = 64);
  /// As above; a null text is empty, a null separator means "-".
  explicit CHexStore(const char* text, const char* separator = "-", uint64_t capacity = 64);
  /// Holds a copy of `count` bytes; a null separator means "-".
  CHexStore(const unsigned char* bytes, uint64_t count, const char* separator = "-",
            uint64_t capacity = 64);
  /// Takes the other's capacity, separator and bytes.
  CHexStore(const CHexStore& other);
  /// Takes the other's separator and bytes; the capacity grows to at least the other's. Throws
  /// std::bad_alloc when it cannot grow, leaving the sequence as it was.
  CHexStore& operator=(const CHexStore& other);
  ~CHexStore() override;

  using CObject::set;
  /// Parses `text` with the current separator (see `assign`).
  void set(const std::string& text) override;
  /// Two upper-case hex digits a byte, the separator between bytes; "" when empty.
  std::string string() const override;

  /// Resets the separator to "-" and parses `text`: a pair of hex digits (either case), then as
  /// many characters as the separator has, whatever they are, and so on to the end of the text.
  /// Throws "Cannot convert character to nybble." / "Invalid hexadecimal character." when a pair
  /// is not two hex digits (the end of the text included); the bytes read before it stay. The
  /// text may lie in this sequence's own bytes; a null text is empty.
  void assign(const char* text);
  void assign(std::string text);
  /// Another name for `assign` of a text.
  void assignText(const std::string& text) { assign(text); }
  /// Empties the sequence, then holds the address's raw bytes in network order (4 or 16). An
  /// address of unknown type throws its `raw_addr` failure and leaves the sequence empty.
  void assign(const CIPAddress& address);

  void setSeparator(const std::string& separator) { _separator = separator; }

  /// Replaces the bytes by a copy of `count` bytes (none when `bytes` is null), which may be this
  /// sequence's own; the capacity beyond them is zeroed. Throws std::bad_alloc when they cannot be
  /// held (a count beyond what a heap block can hold among them), leaving the sequence as it was.
  void assignRaw(const unsigned char* bytes, uint64_t count);
  /// Appends a copy of `count` bytes; nothing when `bytes` is null or `count` is 0.
  void append(const unsigned char* bytes, uint64_t count);
  /// Appends `count` copies of `value` (another name for `appendFill`).
  void append(unsigned char value, uint64_t count) { appendFill(value, count); }
  CHexStore& operator+=(const CHexStore& other);
  /// A copy of this sequence (separator and capacity included) with the other's bytes appended.
  CHexStore operator+(const CHexStore& other) const;

  void push_back(unsigned char byte) { _bytes.push(byte); }
  /// Inserts before the iterator's byte; an iterator at its end (the shared `end()` included)
  /// appends.
  void insert(const Iterator& position, unsigned char byte);
  void appendFill(unsigned char value, uint64_t count) { _bytes.appendFill(value, count); }
  void assignFill(unsigned char value, uint64_t count) { _bytes.assignFill(count, value); }
  /// Zeroes the whole capacity and empties the sequence.
  void clear() { _bytes.clear(); }
  /// Forgets the last byte; nothing when empty.
  void dropLast() { _bytes.dropLast(); }

  bool empty() const { return _bytes.empty(); }
  uint64_t length() const { return _bytes.size(); }
  uint64_t capacity() const { return _bytes.capacity(); }
  /// The address of the byte at `position` (below the capacity).
  unsigned char* at(uint64_t position) { return _bytes._itemAt(position); }
  const unsigned char* at(uint64_t position) const { return _bytes._itemAt(position); }
  /// The first byte's address; null when the sequence is empty.
  unsigned char* data() { return empty() ? nullptr : _bytes.data(); }
  const unsigned char* data() const { return empty() ? nullptr : _bytes.data(); }

  Iterator begin() { return _bytes.begin(); }
  ConstIterator begin() const { return _bytes.begin(); }
  ConstIterator cbegin() const { return _bytes.cbegin(); }
  const Iterator& end() { return _bytes.end(); }
  const ConstIterator& end() const { return _bytes.end(); }
  const ConstIterator& cend() const { return _bytes.cend(); }
  ReverseIterator rbegin() { return _bytes.rbegin(); }
  ConstReverseIterator rbegin() const { return _bytes.rbegin(); }
  ConstReverseIterator crbegin() const { return _bytes.crbegin(); }
  const ReverseIterator& rend() { return _bytes.rend(); }
  const ConstReverseIterator& rend() const { return _bytes.rend(); }
  const ConstReverseIterator& crend() const { return _bytes.crend(); }

  /// Byte comparisons (see CBuffer); separators are not compared.
  bool operator==(const CHexStore& other) const { return _bytes == other._bytes; }
  bool operator!=(const CHexStore& other) const { return _bytes != other._bytes; }
  bool operator<(const CHexStore& other) const { return _bytes < other._bytes; }
  bool operator>(const CHexStore& other) const { return _bytes > other._bytes; }
  bool operator<=(const CHexStore& other) const { return _bytes <= other._bytes; }
  bool operator>=(const CHexStore& other) const { return _bytes >= other._bytes; }

  /// 0-9, A-F and a-f give their value; anything else, the terminating zero included, throws
  /// "Cannot convert character to nybble." / "Invalid hexadecimal character.".
  unsigned char _char2Nybble(char c) const;

 protected:
  /// Empties the bytes and reads `text` with the current separator; always true (or throws as
  /// `assign`). Stops at the text's terminating zero wherever it falls, also inside a separator.
  virtual bool _parse(const char* text);
  /// Writes the byte's two upper-case hex digits, high nybble first, to `out[0]` and `out[1]`.
  virtual void _byteToHex(unsigned char byte, char* out) const;
  /// The byte of the hex pair at `pair`; the second character is read only when the first is a
  /// digit, so a pair cut short by the end of the text is refused without reading past it.
  virtual unsigned char _hexToByte(const char* pair) const;

 private:
  Buffer _bytes;
  std::string _separator;  // written between bytes; also the width skipped between pairs
};

}  // namespace qelm
