/*
 * Implements CStringMap, a std::multimap of text pairs ordered by less_string, whose
 * case-sensitivity flag is fixed when the map is built. parse splits text into pieces and inserts
 * one entry per piece. Look-ups go through lowerBound and _find, which land on the first inserted
 * of the equivalent keys. Setters write through operator[], which overwrites that same first entry
 * or adds one. Typed getters convert the looked-up text with CNumberConversion or the C-locale
 * strtod_c, and expandText replaces "%key%" placeholders in one pass over the given text.
 */
#include "standard/CStringMap.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "standard/CNumberConversion.h"
#include "standard/c_locale_numbers.h"
#include "standard/qelm_text.h"

namespace qelm {
namespace {

// Formats into a 64-byte buffer, which holds every use here: the longest is a 20-character int64
// such as "-9223372036854775808". snprintf would cut a longer text rather than overrun the buffer.
template <class... Args>
std::string printed(const char* format, Args... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The order of the four trims decides what stays. "k \t" loses its tab but keeps the space before
// it, giving "k ", and "\t k" loses its tab but keeps the space after it, giving " k".
void trimPart(std::string& part) {
  trim_right(part, ' ');
  trim_right(part, '\t');
  trim_left(part, ' ');
  trim_left(part, '\t');
}

}  // namespace

// less_string takes whether keys compare case-sensitively, hence the negation; ignoresCase reads
// the flag back from the comparator.
CStringMap::CStringMap(bool ignoreCase) : Base(less_string(!ignoreCase)) {}

CStringMap::CStringMap(const std::string& text, const char* separator, char prefix,
                       bool ignoreCase)
    : Base(less_string(!ignoreCase)), _separator(separator), _prefix(prefix) {
  parse(text);
}

CStringMap::CStringMap(const char* text, const char* separator, char prefix, bool ignoreCase)
    : CStringMap(std::string(text), separator, prefix, ignoreCase) {}

CStringMap& CStringMap::operator=(const CStringMap& other) { return assign(other); }

CStringMap::~CStringMap() = default;

// Passing c_str() builds a new std::string that ends at the first NUL byte, so "c=4\0d=5" parses
// as "c=4" only.
void CStringMap::set(const std::string& text) { parse(text.c_str()); }

std::string CStringMap::string() const { return toTextWrapped(std::string()); }

// Every entry is framed by wrap on both sides and followed by the separator, the last entry
// included. {a=1} with wrap "'" and separator "\n" gives "'a=1'\n"; an empty map gives "".
std::string CStringMap::toTextWrapped(const std::string& wrap) const {
  std::string text;
  for (const value_type& entry : *this) {
    text += wrap;
    text += entry.first;
    text += '=';
    text += entry.second;
    text += wrap;
    text += _separator;
  }
  return text;
}

void CStringMap::toText(std::string& out) const { out = toTextWrapped(std::string()); }

const std::string& CStringMap::missingValue(const std::string& /*key*/) const {
  // A function-local static, so the returned reference stays valid after the call; the key is not
  // used.
  static const std::string empty;
  return empty;
}

// Both assignments build the new entries apart and then swap them in: the text may be one of
// this map's own values, which clearing the map first would destroy before it is read, and
// memory that runs out midway leaves the map as it was.

bool CStringMap::assignText(const std::string& text) {
  try {
    // The scratch map gets this map's case rule, separator and prefix, so parse splits and orders
    // the text as it would here, and the swap leaves an equivalent comparator in place.
    CStringMap entries(ignoresCase());
    entries._separator = _separator;
    entries._prefix = _prefix;
    // On a failed parse the scratch map is dropped and this map keeps its old entries.
    if (!entries.parse(text)) return false;
    Base::swap(entries);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

CStringMap& CStringMap::assign(const CStringMap& other) {
  if (&other == this) return *this;
  // The other map's entries are reinserted under this map's comparator. Under a folded rule,
  // "KEY", "Key" and "key" become equivalent, keep the other map's order, and the first of them
  // answers look-ups.
  CStringMap entries(ignoresCase());
  entries.appendAll(other);
  // The separator is copied before anything of this map changes, so a throw from that copy leaves
  // the map as it was.
  std::string separator = other._separator;
  Base::swap(entries);
  _separator.swap(separator);
  _prefix = other._prefix;
  return *this;
}

CStringMap& CStringMap::operator+=(const CStringMap& other) {
  // Appending a map to itself entry by entry would reach the entries inserted during the same
  // loop, since each lands after its equivalent keys, and the loop would never end; a copy taken
  // first is appended instead.
  if (&other == this) {
    const CStringMap copy(other);
    return *this += copy;
  }
  appendAll(other);
  _separator = other._separator;
  _prefix = other._prefix;
  return *this;
}

void CStringMap::appendAll(const CStringMap& other) {
  if (&other == this) {
    appendAll(CStringMap(other));
    return;
  }
  for (const value_type& entry : other) insert(entry.first, entry.second);
}

void CStringMap::insertAll(const CStringMap& other) {
  // operator[] overwrites the first entry of an equivalent key. So when the other map holds "a=x"
  // then "a=y", the later value stays and the count of "a" is still 1.
  for (const value_type& entry : other) (*this)[entry.first] = entry.second;
}

CStringMap::iterator CStringMap::insert(const std::string& key, const std::string& value) {
  // The standard multimap places a new entry after its equivalent keys.
  return Base::insert(value_type(key, value));
}

CStringMap::const_iterator CStringMap::_find(const std::string& key) const {
  // lowerBound gives the first entry whose key does not order before the key; that entry is
  // equivalent only if the key does not order before it either. Since insert places new entries
  // after equivalent ones, this is the first inserted.
  const const_iterator at = lowerBound(key);
  if (at == end() || key_comp()(key, at->first)) return end();
  return at;
}

bool CStringMap::contains(const std::string& key) const { return _find(key) != end(); }

const std::string& CStringMap::value(const std::string& key) const {
  const const_iterator at = _find(key);
  return at == end() ? missingValue(key) : at->second;
}

std::string CStringMap::valueOr(const std::string& key, const std::string& defaultValue) const {
  const const_iterator at = _find(key);
  // An empty value counts as missing here.
  return (at == end() || at->second.empty()) ? defaultValue : at->second;
}

std::string& CStringMap::operator[](const std::string& key) {
  const iterator at = lowerBound(key);
  // Uses the same test as _find: an existing equivalent entry is written in place with its stored
  // key text unchanged, and only a missing key adds an empty entry.
  if (at != end() && !key_comp()(key, at->first)) return at->second;
  return insert(key, std::string())->second;
}

std::string CStringMap::getPath(const std::string& key, const std::string& defaultValue) const {
  std::string path = valueOr(key, defaultValue);
  // Every trailing '/' and '\' goes, so "/tmp/dir/\/" gives "/tmp/dir" and "/" gives "", not the
  // default.
  trim_right_set(path, "/\\");
  return path;
}

std::string CStringMap::expandText(const std::string& text) const {
  // Escapes such as "\t" are turned into their control characters before any placeholder is
  // searched.
  const std::string given = process_control_chars(text);
  // The placeholders found so far, by where they start in the given text: their length and the
  // value that takes their place. Only the given text is searched, so what a value brings in is
  // never replaced, and a placeholder that overlaps one an earlier key took is not whole any more.
  std::map<size_t, std::pair<size_t, const std::string*>> found;
  // Entries are visited in map order, so when placeholders overlap, or two entries have equivalent
  // keys, the entry earlier in the map claims the position.
  for (const value_type& entry : *this) {
    const std::string marker = '%' + entry.first + '%';
    size_t from = 0;
    for (;;) {
      const size_t at = given.find(marker, from);
      if (at == std::string::npos) break;
      // Recorded placeholders never overlap, so only the last one starting before this one ends
      // can touch it. In "%b%c%", key b records 0 with length 3; "%c%" is then found at 2, the
      // last recorded placeholder ends at 3 > 2, and the new one is skipped.
      const auto after = found.lower_bound(at + marker.size());
      if (after != found.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second.first > at) {
          // Moving on by one byte rather than the marker's length still finds a later occurrence
          // that does not overlap.
          from = at + 1;
          continue;
        }
      }
      found.emplace(at, std::make_pair(marker.size(), &entry.second));
      // The next search starts after this placeholder, so occurrences of one marker never share a
      // byte.
      from = at + marker.size();
    }
  }
  std::string result;
  size_t copied = 0;
  // Placeholders are spliced in position order: the given text up to each one, then its value,
  // then on past it.
  for (const auto& placeholder : found) {
    result.append(given, copied, placeholder.first - copied);
    result += *placeholder.second.second;
    copied = placeholder.first + placeholder.second.first;
  }
  result.append(given, copied, std::string::npos);
  return result;
}

bool CStringMap::getBool(const std::string& key) const {
  const std::string& text = value(key);
  // Only these three spellings are true; "tRUE", "yes", "1", empty and missing all read false.
  return text == "true" || text == "TRUE" || text == "True";
}

bool CStringMap::getBoolDefault(const std::string& key, bool defaultValue) const {
  // A key that is present with an empty value reads false here, not the default.
  return contains(key) ? getBool(key) : defaultValue;
}

int16_t CStringMap::getShort(const std::string& key) const {
  return CNumberConversion::toShort(value(key));
}

int16_t CStringMap::getShort(const std::string& key, int16_t defaultValue) const {
  const std::string& text = value(key);
  // Empty values take the default before conversion, since the empty text would convert to 0.
  return text.empty() ? defaultValue : CNumberConversion::toShort(text);
}

int32_t CStringMap::getLong(const std::string& key) const {
  return CNumberConversion::toLong(value(key));
}

int32_t CStringMap::getLong(const std::string& key, int32_t defaultValue) const {
  const std::string& text = value(key);
  return text.empty() ? defaultValue : CNumberConversion::toLong(text);
}

uint32_t CStringMap::getULong(const std::string& key) const {
  return CNumberConversion::toULong(value(key));
}

uint32_t CStringMap::getULong(const std::string& key, uint32_t defaultValue) const {
  const std::string& text = value(key);
  return text.empty() ? defaultValue : CNumberConversion::toULong(text);
}

uint16_t CStringMap::getUShort(const std::string& key, uint16_t defaultValue) const {
  const std::string& text = value(key);
  return text.empty() ? defaultValue : CNumberConversion::toUShort(text);
}

int64_t CStringMap::getInt64(const std::string& key) const {
  return CNumberConversion::toInt64(value(key));
}

int64_t CStringMap::getInt64(const std::string& key, int64_t defaultValue) const {
  const std::string& text = value(key);
  return text.empty() ? defaultValue : CNumberConversion::toInt64(text);
}

uint64_t CStringMap::getUInt64(const std::string& key) const {
  return CNumberConversion::toUInt64(value(key));
}

uint64_t CStringMap::getUInt64(const std::string& key, uint64_t defaultValue) const {
  const std::string& text = value(key);
  return text.empty() ? defaultValue : CNumberConversion::toUInt64(text);
}

float CStringMap::getFloat(const std::string& key, float defaultValue) const {
  const std::string& text = value(key);
  // With no end pointer, a text that is no number reads as 0 rather than the default: "x" gives
  // 0.0f.
  return text.empty() ? defaultValue : static_cast<float>(strtod_c(text.c_str(), nullptr));
}

double CStringMap::getDouble(const std::string& key, double defaultValue) const {
  const std::string& text = value(key);
  if (text.empty()) return defaultValue;
  // sscanf's "%lf" has no form for a locale of its own. strtod_l takes the same numbers, except
  // that it reads "0x" as 0 and "infix" as inf where glibc's sscanf gives up on them.
  char* end = nullptr;
  const double read = strtod_c(text.c_str(), &end);
  // When nothing is read, end stays at the start and the default answers. Text after the number is
  // ignored, so "3x" gives 3.0 and "1,5" gives 1.0.
  return end == text.c_str() ? defaultValue : read;
}

uint32_t CStringMap::getDuration(const std::string& key, uint32_t defaultValue) const {
  const const_iterator at = _find(key);
  if (at == end()) return defaultValue;
  std::string digits;
  std::string unit;
  // Each byte goes either to the digits or to the unit. "1s2" gives digits "12" and unit "s", and
  // "7 s" gives unit " s", which matches no unit.
  for (const char c : at->second) (c >= '0' && c <= '9' ? digits : unit) += c;
  // The 32-bit count is widened to 64 bits, where even 4294967295 times 1000000 fits, so the
  // product cannot wrap before the check below. An empty digit string reads as 0.
  const uint64_t count = CNumberConversion::toULong(digits);
  uint64_t factor = 0;
  if (unit.empty() || unit == "s") {
    factor = 1000000;
  } else if (unit == "ms") {
    factor = 1000;
  } else if (unit == "us") {
    factor = 1;
  } else {
    return defaultValue;
  }
  // "4295s" gives 4295000000, above 4294967295, and answers the default; "4294s" gives 4294000000
  // and passes.
  const uint64_t microseconds = count * factor;
  // A wrapped count would look like a plausible but wrong time-out.
  if (microseconds > UINT32_MAX) return defaultValue;
  return static_cast<uint32_t>(microseconds);
}

CTimeT CStringMap::getTime(const std::string& key, const CTimeT& defaultValue) const {
  // The default is passed on as its seconds, so a missing or empty value gives it back.
  return CTimeT(getInt64(key, defaultValue.value()));
}

void CStringMap::setBool(const std::string& key, bool value) {
  (*this)[key] = value ? "true" : "false";
}

void CStringMap::setLong(const std::string& key, int32_t value) {
  (*this)[key] = printed("%" PRIi32, value);
}

void CStringMap::setShort(const std::string& key, int16_t value) {
  (*this)[key] = printed("%hi", value);
}

void CStringMap::setULong(const std::string& key, uint32_t value) {
  (*this)[key] = printed("%" PRIu32, value);
}

// The parameter is 32 bits wide and passed on whole, so 70000 is stored as "70000".
void CStringMap::setUShort(const std::string& key, uint32_t value) { setULong(key, value); }

void CStringMap::setUShortValue(const std::string& key, uint32_t value) {
  // The cast keeps the low 16 bits: 70000 becomes 70000 - 65536 = 4464.
  setUShort(key, static_cast<uint16_t>(value));
}

void CStringMap::setInt64(const std::string& key, int64_t value) {
  (*this)[key] = printed("%" PRIi64, value);
}

void CStringMap::setUInt64(const std::string& key, uint64_t value) {
  (*this)[key] = printed("%" PRIu64, value);
}

// Six significant digits in the C locale, so 2.5f is stored as "2.5" even where the process uses a
// decimal comma.
void CStringMap::setFloat(const std::string& key, float value) {
  (*this)[key] = format_double_c(static_cast<double>(value), 'g', 6);
}

// Seventeen significant digits, enough for any double to read back unchanged: 0.1 is stored as
// "0.10000000000000001".
void CStringMap::setDouble(const std::string& key, double value) {
  (*this)[key] = format_double_c(value, 'g', 17);
}

void CStringMap::setDurationUs(const std::string& key, uint32_t value) {
  (*this)[key] = printed("%" PRIu32 "us", value);
}

void CStringMap::setDurationMs(const std::string& key, uint32_t value) {
  (*this)[key] = printed("%" PRIu32 "ms", value);
}

void CStringMap::setDurationS(const std::string& key, uint32_t value) {
  (*this)[key] = printed("%" PRIu32 "s", value);
}

void CStringMap::setTime(const std::string& key, const CTimeT& value) {
  setInt64(key, value.value());
}

bool CStringMap::parse(std::string text) {
  if (text.empty()) return true;
  try {
    // The whole text is split before any entry is inserted, so running out of memory while
    // splitting adds nothing.
    std::vector<std::string> pieces;
    std::string piece;
    size_t position = 0;
    // With a prefix character, only separators preceded by it split: "a=1\;b=2;c=3\;d" with
    // separator ';' and prefix '\' gives "a=1", "b=2;c=3" and "d". A prefix character or space
    // left at either end of a piece is then trimmed.
    while (next_token_str_at(text, position, _separator.c_str(), piece, _prefix)) {
      trim_left(piece, _prefix);
      trim_left(piece, ' ');
      trim_right(piece, _prefix);
      trim_right(piece, ' ');
      if (!piece.empty()) pieces.push_back(piece);
    }
    for (const std::string& p : pieces) {
      // Only the first '=' splits, so "k=a=b" gives key "k" and value "a=b".
      const size_t equals = p.find('=');
      if (equals == std::string::npos) {
        // A piece without '=' becomes a key with an empty value: "x" gives {"x", ""}.
        insert(p, std::string());
        continue;
      }
      std::string key = p.substr(0, equals);
      std::string value = p.substr(equals + 1);
      trimPart(key);
      trimPart(value);
      insert(key, value);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

CStringMap operator+(const CStringMap& left, const CStringMap& right) {
  // The copy carries the left map's case rule, while += then takes the right map's separator and
  // prefix.
  CStringMap sum(left);
  sum += right;
  return sum;
}

}  // namespace qelm
