// Ordered multimap of text keys to text values with typed getters and setters and a key=value text
// form joined by a separator. Of several entries with equivalent keys the first inserted answers
// every look-up. The case rule is fixed at construction and survives assignment. No lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "standard/CObject.h"
#include "standard/CTimeT.h"
#include "standard/less_string.h"

namespace qelm {

class CStringMap : public CObject, public std::multimap<std::string, std::string, less_string> {
 public:
  using Base = std::multimap<std::string, std::string, less_string>;

  /// Empty, separator "\n", no prefix character.
  explicit CStringMap(bool ignoreCase = false);
  /// Copies entries, separator, prefix character and case rule.
  CStringMap(const CStringMap& other) = default;
  /// An empty map with that separator, prefix character and case rule, then `parse` of the text.
  CStringMap(const std::string& text, const char* separator, char prefix = 0,
             bool ignoreCase = false);
  CStringMap(const char* text, const char* separator, char prefix = 0, bool ignoreCase = false);
  /// As `assign`: the case rule of this map stays.
  CStringMap& operator=(const CStringMap& other);
  ~CStringMap() override;

  using CObject::set;
  /// Parses the text up to its first NUL byte into the map, keeping the entries already there.
  void set(const std::string& text) override;
  /// The text form: every entry as key "=" value and the separator (after the last one too).
  std::string string() const override;
  using CObject::toText;
  /// The text form with every pair between two copies of `wrap` (none when `wrap` is empty).
  virtual std::string toTextWrapped(const std::string& wrap) const;
  /// The text form written into `out`, which is emptied first.
  virtual void toText(std::string& out) const;
  /// What look-ups without a default answer for a missing key: one shared empty text.
  virtual const std::string& missingValue(const std::string& key) const;

  /// Replaces the entries by those `parse` reads from the text, which may be one of this map's
  /// own values. Returns false, with the entries as they were, when memory ran out.
  bool assignText(const std::string& text);
  /// `parse` without removing anything.
  bool addText(const std::string& text) { return parse(text); }
  /// Replaces the entries by the other's, in its order, and takes its separator and prefix
  /// character; the case rule of this map stays. Throws std::bad_alloc when memory runs out,
  /// leaving the map as it was.
  CStringMap& assign(const CStringMap& other);
  /// Inserts every entry of the other map in its order (after equivalent keys, nothing is
  /// overwritten), then takes its separator and prefix character.
  CStringMap& operator+=(const CStringMap& other);
  /// Inserts every entry of the other map; separator and prefix character stay.
  void appendAll(const CStringMap& other);
  /// Sets `operator[]` of every key of the other map to its value, in the other's order: of
  /// several entries with one key the last one wins.
  void insertAll(const CStringMap& other);
  /// Adds an entry after every entry with an equivalent key.
  iterator insert(const std::string& key, const std::string& value);

  /// The first entry whose key does not order before `key`, or end().
  iterator lowerBound(const std::string& key) { return lower_bound(key); }
  const_iterator lowerBound(const std::string& key) const { return lower_bound(key); }

  bool contains(const std::string& key) const;
  /// The value of the first entry with the key, else `missingValue(key)`.
  const std::string& value(const std::string& key) const;
  /// The value when the key is present and its value is not empty, else the default.
  std::string valueOr(const std::string& key, const std::string& defaultValue) const;
  std::string getString(const std::string& key, const std::string& defaultValue) const {
    return valueOr(key, defaultValue);
  }
  /// The value of the first entry with the key; a missing key gets an empty entry first.
  std::string& operator[](const std::string& key);
  /// As `valueOr`, without trailing '/' and '\' characters.
  std::string getPath(const std::string& key, const std::string& defaultValue) const;
  /// `process_control_chars` of the text, then every "%key%" of that text replaced by the key's
  /// value, entry by entry in map order; a placeholder that overlaps one an earlier entry replaced
  /// stays. Only the given text is searched: what a value brings in is never replaced, so a value
  /// that names its own or another key stays as it is. Throws what `process_control_chars`
  /// throws.
  std::string expandText(const std::string& text) const;

  // Typed getters. The forms without a default convert `value(key)` (a missing key reads as the
  // empty text, which converts to 0); the forms with one answer the default when the key is
  // missing or its value is empty. Conversions are decimal and whole-text; a text that is not a
  // number, or a number that does not fit, throws the number conversion's exception.

  /// True only for "true", "TRUE" and "True".
  bool getBool(const std::string& key) const;
  /// The default when the key is missing, else `getBool` (an empty value gives false).
  bool getBoolDefault(const std::string& key, bool defaultValue) const;
  int16_t getShort(const std::string& key) const;
  int16_t getShort(const std::string& key, int16_t defaultValue) const;
  int32_t getLong(const std::string& key) const;
  int32_t getLong(const std::string& key, int32_t defaultValue) const;
  uint32_t getULong(const std::string& key) const;
  uint32_t getULong(const std::string& key, uint32_t defaultValue) const;
  uint16_t getUShort(const std::string& key, uint16_t defaultValue) const;
  int64_t getInt64(const std::string& key) const;
  int64_t getInt64(const std::string& key, int64_t defaultValue) const;
  uint64_t getUInt64(const std::string& key) const;
  uint64_t getUInt64(const std::string& key, uint64_t defaultValue) const;
  /// Read like atof in the C locale ("1.5" whatever the process's locale): a text that is no
  /// number gives 0. Never throws.
  float getFloat(const std::string& key, float defaultValue) const;
  /// The number at the start of the text as strtod reads it in the C locale ("1.5" whatever the
  /// process's locale); a text that does not begin with a number gives the default. Never
  /// throws.
  double getDouble(const std::string& key, double defaultValue) const;
  /// Microseconds from a count and a unit: none or "s" (seconds), "ms", "us". The digits of the
  /// value are read together and every other byte makes up the unit ("1s2" is 12 seconds). The
  /// default answers a missing key, another unit, and a count whose microseconds exceed 32 bits;
  /// digits beyond 32 bits throw as the other getters do. An empty value gives 0.
  uint32_t getDuration(const std::string& key, uint32_t defaultValue) const;
  /// Seconds since 1970 as `getInt64` with the default's seconds.
  CTimeT getTime(const std::string& key, const CTimeT& defaultValue) const;

  // Typed setters: each stores the value's text through `operator[]`.

  void set(const std::string& key, const std::string& value) { (*this)[key] = value; }
  void setString(const std::string& key, const std::string& value) { (*this)[key] = value; }
  /// "true" or "false".
  void setBool(const std::string& key, bool value);
  void setLong(const std::string& key, int32_t value);
  void setShort(const std::string& key, int16_t value);
  void setULong(const std::string& key, uint32_t value);
  /// The whole 32-bit value, not narrowed (see `setUShortValue`).
  void setUShort(const std::string& key, uint32_t value);
  /// The value narrowed to 16 bits, stored by `setUShort`.
  void setUShortValue(const std::string& key, uint32_t value);
  void setInt64(const std::string& key, int64_t value);
  void setUInt64(const std::string& key, uint64_t value);
  /// "%g" in the C locale, whatever the process's locale: "1.5".
  void setFloat(const std::string& key, float value);
  /// "%.17g" in the C locale: reads back to the same double on every machine.
  void setDouble(const std::string& key, double value);
  /// The count and its unit: "250us", "250ms", "250s".
  void setDurationUs(const std::string& key, uint32_t value);
  void setDurationMs(const std::string& key, uint32_t value);
  void setDurationS(const std::string& key, uint32_t value);
  /// Seconds since 1970.
  void setTime(const std::string& key, const CTimeT& value);

  /// Splits the text at the separator and adds one entry a piece: pieces are trimmed of the prefix
  /// character and spaces and skipped when empty; each splits at its first '=' into key and value,
  /// both trimmed of trailing spaces, trailing tabs, leading spaces, then leading tabs; a piece
  /// without '=' is a key with an empty value. Nothing is overwritten. An empty separator takes
  /// the whole text as one piece. Returns false only when memory ran out; entries added until
  /// then stay.
  bool parse(std::string text);

  const std::string& separator() const { return _separator; }
  char prefix() const { return _prefix; }
  bool ignoresCase() const { return !key_comp().caseSensitive(); }

 private:
  const_iterator _find(const std::string& key) const;

  std::string _separator = "\n";
  char _prefix = 0;  // with a prefix, the parser splits only at separators preceded by it
};

/// A copy of the left map with the right one `+=`-ed.
CStringMap operator+(const CStringMap& left, const CStringMap& right);

}  // namespace qelm
