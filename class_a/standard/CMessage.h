// A message template with up to 100 typed positional arguments ("%1", "%2", ...) kept in a fixed
// 1024-byte store inside the object; texts of 200 characters or more live in heap copies the
// message owns, whose slots in the store start on 8-byte boundaries. Not thread-safe: a message
// belongs to the thread that builds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The module word of the component being compiled; every library folder defines its own.
#ifndef QELM_MODULE
#define QELM_MODULE "standard"
#endif

namespace qelm {

class CObject;

class CMessage {
 public:
  static constexpr size_t kStoreSize = 1024;
  static constexpr size_t kMaxArguments = 100;
  /// Texts up to this many bytes (terminator included) stay in the store.
  static constexpr size_t kShortTextLimit = 200;

  /// Argument kinds as they sit in the store.
  enum Kind : int32_t {
    kChar = 0,
    kUChar = 1,
    kShort = 2,
    kUShort = 3,
    kLong32 = 4,
    kULong32 = 5,
    kInt = 6,
    kUInt = 7,
    kDouble = 8,
    kShortText = 9,
    kLongText = 10,
    kInt64 = 11,
    kUInt64 = 12,
  };

  /// Empty template, number -1, module word "standard".
  CMessage();
  /// The given template, number -1; the module word defaults to that of the calling component.
  explicit CMessage(const std::string& templateText, const char* module = QELM_MODULE);
  CMessage(const CMessage& other);
  CMessage& operator=(const CMessage& other);
  ~CMessage();

  /// Copies everything from `other`, duplicating its long texts; self-assignment changes nothing.
  /// Throws std::bad_alloc when memory runs out, leaving the message as it was.
  CMessage& assign(const CMessage& other);

  /// Empties template, output, store and table; the number becomes -1, the module word stays.
  void clear();

  int32_t id() const { return _id; }
  void setId(int32_t id) { _id = id; }
  const std::string& templateText() const { return _template; }
  void setTemplateText(const std::string& text) { _template = text; }
  const std::string& module() const { return _module; }
  size_t argumentCount() const { return _count; }
  /// Bytes of the argument store in use.
  size_t storeUsed() const { return _pos; }

  /// Replaces "%1".."%N" of the template by the arguments' texts, stores the result as the output
  /// text and returns it. Placeholders without an argument, "%0" and a lone "%" stay as they are,
  /// and so does a placeholder right behind one of the same number ("%1%1" gives "a%1"). Only the
  /// template is searched: a placeholder inside an argument's text stays as it is.
  const std::string& format();
  /// The output of the last `format`.
  const std::string& output() const { return _output; }

  // Every push checks space first and throws (leaving the message unchanged) when the 101st
  // argument is pushed or the store lacks the bytes.
  CMessage& operator<<(char value);
  CMessage& operator<<(signed char value);
  CMessage& operator<<(unsigned char value);
  CMessage& operator<<(short value);
  CMessage& operator<<(unsigned short value);
  CMessage& operator<<(int value);
  CMessage& operator<<(unsigned int value);
  /// 64-bit integers keep their full value.
  CMessage& operator<<(long value);
  CMessage& operator<<(unsigned long value);
  CMessage& operator<<(long long value);
  CMessage& operator<<(unsigned long long value);
  /// Written as "%g" in the C locale ("2.5"), whatever the process's locale.
  CMessage& operator<<(double value);
  /// Pushes "true" or "false".
  CMessage& operator<<(bool value);
  /// Pushes the text (never converted to a boolean); a null pointer throws.
  CMessage& operator<<(const char* text);
  /// Pushes the string's characters up to its first zero character.
  CMessage& operator<<(const std::string& text);
  /// Pushes the value's text form; whatever its `string` throws passes through, nothing pushed.
  CMessage& operator<<(const CObject& value);

  /// Pushes a C text: up to 199 characters in the store, longer ones as heap copies.
  CMessage& push(const char* text);

 private:
  struct Entry {
    uint64_t offset;
    int32_t kind;
  };

  void _push(const char* text, size_t sizeWithTerminator);
  void _checkSpace(size_t bytes) const;
  void _pushBytes(const void* value, size_t size, Kind kind);
  std::string argumentText(const Entry& entry) const;
  void _releaseLongTexts();
  void _copyFrom(const CMessage& other);

  std::string _output;
  std::string _template;
  int32_t _id = -1;
  // Aligned, as are the long-text slots in it, so that the heap copies' addresses sit where a
  // leak checker scanning the message finds them.
  alignas(8) unsigned char _store[kStoreSize];
  size_t _pos = 0;
  Entry _entries[kMaxArguments];
  size_t _count = 0;
  std::string _module;
};

}  // namespace qelm
