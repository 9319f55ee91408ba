// A growable store that keeps up to N elements inside the object and moves to a heap block only
// when more are needed; each growth doubles the capacity. Elements are copied as raw memory.
// Not thread-safe. Only the byte form CBuffer<unsigned char, 64> is used; its four iterator
// classes live here too, each with one shared end iterator created on first use.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>

namespace qelm {

template <class T, uint64_t N>
class CBufferIterator;
template <class T, uint64_t N>
class CBufferConstIterator;
template <class T, uint64_t N>
class CBufferReverseIterator;
template <class T, uint64_t N>
class CBufferConstReverseIterator;

template <class T, uint64_t N>
class CBuffer {
  static_assert(std::is_trivially_copyable<T>::value, "elements are moved with memcpy");
  static_assert(N > 0, "the inline store must hold something for the capacity to double");

 public:
  using Iterator = CBufferIterator<T, N>;
  using ConstIterator = CBufferConstIterator<T, N>;
  using ReverseIterator = CBufferReverseIterator<T, N>;
  using ConstReverseIterator = CBufferConstReverseIterator<T, N>;

  /// The most elements a heap block can hold: what the standard allocator would hand out. Any
  /// request beyond it fails with std::bad_alloc before an allocation is tried.
  static constexpr uint64_t maxElements() {
    return static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T);
  }

  /// Length 0. A request above N allocates a heap block of exactly that many elements; anything
  /// else uses the inline store (capacity N). Throws std::bad_alloc when the block cannot be had.
  explicit CBuffer(uint64_t capacity = N) {
    if (capacity <= N) return;
    _data = _allocate(capacity);
    _capacity = capacity;
  }
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;
  virtual ~CBuffer() { _release(); }

  /// Doubles the capacity until it holds `needed` elements and moves the elements in use to a heap
  /// block of that size; a capacity that already suffices is left alone. The inline store is never
  /// given up for a smaller heap block. Throws std::bad_alloc, leaving the buffer unchanged.
  void reserve(uint64_t needed) {
    const uint64_t grown = _grown(needed);
    if (grown <= N || grown == _capacity) return;
    T* block = _allocate(grown);
    std::memcpy(block, _data, _length * sizeof(T));
    _release();
    _data = block;
    _capacity = grown;
  }

  /// Grows (as `reserve`) only when the capacity is below `needed`.
  void ensureCapacity(uint64_t needed) {
    if (_capacity < needed) reserve(needed);
  }

  /// Copies the other buffer's elements; this capacity first grows to at least the other's
  /// capacity, even when fewer elements are in use.
  void assign(const CBuffer& other) {
    if (&other == this) return;
    if (_capacity < other._capacity) reserve(other._capacity);
    std::memcpy(_data, other._data, other._length * sizeof(T));
    _length = other._length;
  }

  /// Replaces the elements by `count` elements from `items`, which may lie in this buffer itself;
  /// the rest of the capacity is zeroed, as `clear` leaves it, and the capacity grows as for an
  /// append to an empty buffer. Throws std::bad_alloc, leaving the buffer unchanged, when the
  /// block cannot be had, also for a count beyond `maxElements`, without reading an element.
  void assign(const T* items, uint64_t count) {
    if (count == 0) {
      clear();
      return;
    }
    assert(items != nullptr && "a non-empty assignment needs its elements");
    if (count <= _capacity) {
      std::memmove(_data, items, count * sizeof(T));
      std::memset(static_cast<void*>(_data + count), 0, (_capacity - count) * sizeof(T));
      _length = count;
      return;
    }
    // The old block is freed only once the elements are copied, wherever they lie.
    const uint64_t grown = _grown(count);
    T* block = _allocate(grown);
    std::memcpy(block, items, count * sizeof(T));
    std::memset(static_cast<void*>(block + count), 0, (grown - count) * sizeof(T));
    _release();
    _data = block;
    _capacity = grown;
    _length = count;
  }

  /// Appends `count` elements from `items`, which may point into this buffer itself. Throws
  /// std::bad_alloc, leaving the buffer unchanged, when the block cannot be had, also for a
  /// total beyond `maxElements` (a count near 2^64 among them) without reading an element.
  void append(const T* items, uint64_t count) {
    if (count == 0) return;
    assert(items != nullptr && "a non-empty append needs its elements");
    if (_capacity - _length < count) {
      // Growing frees a heap block: an append of the buffer's own elements must read them from
      // their new place.
      const bool own =
          !std::less<const T*>()(items, _data) && std::less<const T*>()(items, _data + _capacity);
      const uint64_t offset = own ? static_cast<uint64_t>(items - _data) : 0;
      reserve(_total(count));
      if (own) items = _data + offset;
    }
    std::memmove(_data + _length, items, count * sizeof(T));
    _length += count;
  }

  /// Appends `count` copies of `value`. Throws as `append`, leaving the buffer unchanged.
  void appendFill(T value, uint64_t count) {
    if (_capacity - _length < count) reserve(_total(count));
    for (uint64_t i = 0; i < count; ++i) _data[_length + i] = value;
    _length += count;
  }

  /// Replaces the contents by `count` copies of `value`.
  void assignFill(uint64_t count, T value) {
    if (_capacity < count) reserve(count);
    for (uint64_t i = 0; i < count; ++i) _data[i] = value;
    _length = count;
  }

  /// Stores `value` at `position` (at most the length), moving the later elements up by one.
  void insert(uint64_t position, T value) {
    assert(position <= _length && "insert beyond the last element");
    if (_capacity < _length + 1) reserve(_length + 1);
    if (position < _length) {
      std::memmove(_data + position + 1, _data + position, (_length - position) * sizeof(T));
    }
    _data[position] = value;
    ++_length;
  }

  /// Appends one element.
  void push(T value) {
    if (_length >= _capacity) reserve(_length + 1);
    _data[_length++] = value;
  }

  /// Zeroes the whole capacity, not only the elements in use, then empties the buffer.
  void clear() {
    std::memset(static_cast<void*>(_data), 0, _capacity * sizeof(T));
    _length = 0;
  }

  /// Forgets the last element (its memory keeps the value); nothing when empty.
  void dropLast() {
    if (_length > 0) --_length;
  }

  uint64_t size() const { return _length; }
  uint64_t capacity() const { return _capacity; }
  bool empty() const { return _length == 0; }
  T* data() { return _data; }
  const T* data() const { return _data; }

  /// The address of the element at `position` (below the capacity).
  T* _itemAt(uint64_t position) {
    assert(position < _capacity && "position beyond the capacity");
    return _data + position;
  }
  const T* _itemAt(uint64_t position) const {
    assert(position < _capacity && "position beyond the capacity");
    return _data + position;
  }

  /// Same length and the same elements.
  bool operator==(const CBuffer& other) const {
    return _length == other._length && std::memcmp(_data, other._data, _length * sizeof(T)) == 0;
  }
  bool operator!=(const CBuffer& other) const { return !(*this == other); }
  /// Memory order of the common part; on a tie the shorter buffer is the smaller.
  bool operator<(const CBuffer& other) const {
    const uint64_t common = _length < other._length ? _length : other._length;
    const int order = std::memcmp(_data, other._data, common * sizeof(T));
    if (order != 0) return order < 0;
    return _length < other._length;
  }
  bool operator>(const CBuffer& other) const { return !(*this < other) && !(*this == other); }
  bool operator>=(const CBuffer& other) const { return !(*this < other); }
  bool operator<=(const CBuffer& other) const { return !(*this > other); }

  Iterator begin() { return Iterator(this); }
  ConstIterator begin() const { return ConstIterator(this); }
  ConstIterator cbegin() const { return ConstIterator(this); }
  /// The one end iterator of the class, the same object on every call.
  const Iterator& end() { return Iterator::sharedEnd(); }
  const ConstIterator& end() const { return ConstIterator::sharedEnd(); }
  const ConstIterator& cend() const { return ConstIterator::sharedEnd(); }
  ReverseIterator rbegin() { return ReverseIterator(this, _length); }
  ConstReverseIterator rbegin() const { return ConstReverseIterator(this, _length); }
  ConstReverseIterator crbegin() const { return ConstReverseIterator(this, _length); }
  const ReverseIterator& rend() { return ReverseIterator::sharedEnd(); }
  const ConstReverseIterator& rend() const { return ConstReverseIterator::sharedEnd(); }
  const ConstReverseIterator& crend() const { return ConstReverseIterator::sharedEnd(); }

 private:
  void _release() {
    if (_capacity > N) delete[] _data;
  }

  // The capacity doubled until it holds `needed` elements. A request beyond half the address
  // space is passed on as it is and fails in `_allocate`.
  uint64_t _grown(uint64_t needed) const {
    uint64_t grown = _capacity;
    while (grown < needed) {
      grown = grown > std::numeric_limits<uint64_t>::max() / 2 ? needed : grown * 2;
    }
    return grown;
  }

  // The length after `count` more elements. A sum past 2^64 would wrap to a small total that
  // seems to fit, and the copy would then run far past the store.
  uint64_t _total(uint64_t count) const {
    if (count > maxElements() - _length) throw std::bad_alloc();
    return _length + count;
  }

  static T* _allocate(uint64_t count) {
    if (count > maxElements()) throw std::bad_alloc();
    return new T[count];
  }

  T _inline[N] = {};
  T* _data = _inline;  // _inline, or a heap block of _capacity elements that the buffer owns
  uint64_t _length = 0;
  uint64_t _capacity = N;  // never below N; above N exactly when _data is a heap block
};

/// Forward iterator with write access. Holds a plain pointer to its buffer: it must not outlive
/// the buffer, and it reads the buffer's current length on every step.
template <class T, uint64_t N>
class CBufferIterator {
 public:
  /// The end iterator: no buffer.
  CBufferIterator() = default;
  /// At the first element; at its end when the buffer is empty.
  explicit CBufferIterator(CBuffer<T, N>* buffer) : _buffer(buffer), _atEnd(buffer->empty()) {}
  CBufferIterator(const CBufferIterator&) = default;
  CBufferIterator& operator=(const CBufferIterator&) = default;
  virtual ~CBufferIterator() = default;

  static const CBufferIterator& sharedEnd() {
    static const CBufferIterator instance;
    return instance;
  }

  uint64_t position() const { return _position; }
  bool atEnd() const { return _atEnd; }

  /// Any two iterators at their end are equal, whatever their buffers.
  bool operator==(const CBufferIterator& other) const {
    if (_atEnd && other._atEnd) return true;
    return _atEnd == other._atEnd && _position == other._position && _buffer == other._buffer;
  }
  bool operator!=(const CBufferIterator& other) const { return !(*this == other); }

  T& operator*() const {
    assert(!_atEnd && "dereferencing an iterator at its end");
    return *_buffer->_itemAt(_position);
  }

  /// Steps to the next element; reaching the buffer's length puts the iterator at its end. An
  /// iterator at its end does not move.
  CBufferIterator& operator++() {
    if (_atEnd) return *this;
    ++_position;
    if (_position >= _buffer->size()) _atEnd = true;
    return *this;
  }
  CBufferIterator operator++(int) {
    CBufferIterator before(*this);
    ++*this;
    return before;
  }

 private:
  CBuffer<T, N>* _buffer = nullptr;
  uint64_t _position = 0;
  bool _atEnd = true;
};

/// Forward iterator with read access; otherwise as CBufferIterator.
template <class T, uint64_t N>
class CBufferConstIterator {
 public:
  CBufferConstIterator() = default;
  explicit CBufferConstIterator(const CBuffer<T, N>* buffer)
      : _buffer(buffer), _atEnd(buffer->empty()) {}
  CBufferConstIterator(const CBufferConstIterator&) = default;
  CBufferConstIterator& operator=(const CBufferConstIterator&) = default;
  virtual ~CBufferConstIterator() = default;

  static const CBufferConstIterator& sharedEnd() {
    static const CBufferConstIterator instance;
    return instance;
  }

  uint64_t position() const { return _position; }
  bool atEnd() const { return _atEnd; }

  bool operator==(const CBufferConstIterator& other) const {
    if (_atEnd && other._atEnd) return true;
    return _atEnd == other._atEnd && _position == other._position && _buffer == other._buffer;
  }
  bool operator!=(const CBufferConstIterator& other) const { return !(*this == other); }

  const T& operator*() const {
    assert(!_atEnd && "dereferencing an iterator at its end");
    return *_buffer->_itemAt(_position);
  }

  CBufferConstIterator& operator++() {
    if (_atEnd) return *this;
    ++_position;
    if (_position >= _buffer->size()) _atEnd = true;
    return *this;
  }
  CBufferConstIterator operator++(int) {
    CBufferConstIterator before(*this);
    ++*this;
    return before;
  }

 private:
  const CBuffer<T, N>* _buffer = nullptr;
  uint64_t _position = 0;
  bool _atEnd = true;
};

/// Reverse iterator: it is only constructed (at the given position, at its end at position 0);
/// nothing steps or reads through it.
template <class T, uint64_t N>
class CBufferReverseIterator {
 public:
  CBufferReverseIterator() = default;
  CBufferReverseIterator(CBuffer<T, N>* buffer, uint64_t position)
      : _buffer(buffer), _position(position), _atEnd(position == 0) {}
  CBufferReverseIterator(const CBufferReverseIterator&) = default;
  CBufferReverseIterator& operator=(const CBufferReverseIterator&) = default;
  virtual ~CBufferReverseIterator() = default;

  static const CBufferReverseIterator& sharedEnd() {
    static const CBufferReverseIterator instance;
    return instance;
  }

 private:
  CBuffer<T, N>* _buffer = nullptr;
  uint64_t _position = 0;
  bool _atEnd = true;
};

/// Read-only form of CBufferReverseIterator.
template <class T, uint64_t N>
class CBufferConstReverseIterator {
 public:
  CBufferConstReverseIterator() = default;
  CBufferConstReverseIterator(const CBuffer<T, N>* buffer, uint64_t position)
      : _buffer(buffer), _position(position), _atEnd(position == 0) {}
  CBufferConstReverseIterator(const CBufferConstReverseIterator&) = default;
  CBufferConstReverseIterator& operator=(const CBufferConstReverseIterator&) = default;
  virtual ~CBufferConstReverseIterator() = default;

  static const CBufferConstReverseIterator& sharedEnd() {
    static const CBufferConstReverseIterator instance;
    return instance;
  }

 private:
  const CBuffer<T, N>* _buffer = nullptr;
  uint64_t _position = 0;
  bool _atEnd = true;
};

}  // namespace qelm
