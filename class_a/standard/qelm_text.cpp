/*
 * Byte-level text helpers: ASCII classification, a saturating decimal reader, trimming,
 * quote-aware tokenizers, path splitting and case-insensitive replacement. They also escape and
 * unescape control bytes, do UTF-8-aware terminal escaping and truncation, and match glob-style
 * wildcards. Classification uses hand-written ASCII ranges, so the locale never changes what
 * counts as a space or a digit. next_token, next_token_right and next_token_str remove what they
 * return from the text, so a caller loops until one returns false, as split_all does.
 * utf8_sequence_length serves escape_terminal_controls and truncate_utf8, and wildcard_match walks
 * the pattern through matchElement and matchSet.
 */
#include "standard/qelm_text.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "standard/CThrow.h"

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The low byte of what strtoul(base 16) reads from exactly two bytes: optional white space and
// sign, then hex digits up to the first non-digit; no digits read as 0. Done by hand so that the
// reader never looks past the two bytes and the locale does not decide what is a space.
unsigned char hexPairValue(char first, char second) {
  const char pair[2] = {first, second};
  size_t i = 0;
  while (i < 2 && is_ascii_space(pair[i])) ++i;
  bool negative = false;
  if (i < 2 && (pair[i] == '+' || pair[i] == '-')) {
    negative = pair[i] == '-';
    ++i;
  }
  unsigned value = 0;
  for (; i < 2 && hexDigitValue(pair[i]) >= 0; ++i) value = value * 16 + hexDigitValue(pair[i]);
  // A '-' negates modulo 2^32 before the low byte is taken, so "-1" gives 0xFF and "-F" gives
  // 0xF1.
  if (negative) value = 0u - value;
  return static_cast<unsigned char>(value & 0xFF);
}

// kBroken marks a pattern that ends inside an element, such as an open '[' or a trailing
// backslash, and it fails the whole match.
enum class Element { kNoMatch, kMatch, kBroken };

// One "[...]" set against byte `c`; `p` points just past the '[' and is left just past the ']'.
Element matchSet(const char*& p, char c) {
  bool negate = false;
  if (*p == '^') {
    negate = true;
    ++p;
  }
  bool matched = false;
  bool haveStart = false;
  char start = 0;
  for (;;) {
    const char member = *p;
    if (member == '\0') return Element::kBroken;
    if (member == ']') {
      ++p;
      break;
    }
    if (member == '-') {
      // The byte after '-' always ends the range, even a ']'.
      const char end = p[1];
      if (end == '\0') return Element::kBroken;
      const auto sc = static_cast<signed char>(c);
      // A range runs from the previous member to the byte after '-', compared as signed chars.
      // start then becomes that end, so in "[a-c-e]" the second range runs from 'c' to 'e'.
      if (haveStart && static_cast<signed char>(start) <= sc && sc <= static_cast<signed char>(end)) {
        matched = true;
      }
      start = end;
      haveStart = true;
      p += 2;
      continue;
    }
    if (member == c) matched = true;
    start = member;
    haveStart = true;
    ++p;
  }
  return matched != negate ? Element::kMatch : Element::kNoMatch;
}

// One pattern element other than '*' against byte `c`; `next` gets the element's end.
Element matchElement(const char* p, char c, const char*& next) {
  switch (*p) {
    case '?':
      next = p + 1;
      return Element::kMatch;
    case '\\':
      if (p[1] == '\0') return Element::kBroken;
      next = p + 2;
      return p[1] == c ? Element::kMatch : Element::kNoMatch;
    case '[':
      next = p + 1;
      return matchSet(next, c);
    default:
      next = p + 1;
      return *p == c ? Element::kMatch : Element::kNoMatch;
  }
}

}  // namespace

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips ASCII spaces and one sign, then reads decimal digits; digits, when not null, gets their
// count. With no digits the result is 0, though negative still reflects a '-'. "  -42z" gives 42,
// negative true, 2 digits.
unsigned long long read_leading_decimal(const char* begin, const char* end, bool& negative,
                                        size_t* digits) {
  const char* p = begin;
  while (p < end && is_ascii_space(*p)) ++p;
  negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* first = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  if (digits != nullptr) *digits = static_cast<size_t>(p - first);
  constexpr unsigned long long kMax = ~0ULL;
  unsigned long long magnitude = 0;
  for (const char* d = first; d < p; ++d) {
    const auto digit = static_cast<unsigned long long>(*d - '0');
    // Checks magnitude * 10 + digit against the maximum before computing it; on overflow it
    // returns the maximum, so longer digit runs saturate.
    if (magnitude > (kMax - digit) / 10) return kMax;
    magnitude = magnitude * 10 + digit;
  }
  return magnitude;
}

int atoi_saturated(const std::string& text) {
  bool negative = false;
  const unsigned long long magnitude =
      read_leading_decimal(text.data(), text.data() + text.size(), negative);
  // At or beyond 2147483648, a negative text gives INT32_MIN without negating a value an int
  // cannot hold. Positive text clamps to INT32_MAX. Trailing text is ignored, so "12abc" gives 12
  // and "" gives 0.
  if (negative) {
    return magnitude >= 2147483648ULL ? INT32_MIN : -static_cast<int>(magnitude);
  }
  return magnitude >= 2147483647ULL ? INT32_MAX : static_cast<int>(magnitude);
}

bool equal_nocase(const char* a, const char* b) {
  assert(a != nullptr && b != nullptr && "equal_nocase takes two texts");
  // The difference test runs before the end test, so a proper prefix meets a real byte with its
  // NUL and compares unequal.
  for (;; ++a, ++b) {
    if (ascii_upper(*a) != ascii_upper(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool equal_nocase(const std::string& a, const std::string& b) {
  return equal_nocase(a.c_str(), b.c_str());
}

// Accepts 0x20 through 0x7F plus CR and LF; a tab or any byte above 0x7F fails. Not the inverse of
// has_control_chars, which flags 0x7F, CR and LF.
bool is_printable(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\n' || b == '\r') continue;
    if (b < 0x20 || b > 0x7F) return false;
  }
  return true;
}

bool has_control_chars(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) return true;
  }
  return false;
}

// Only ' ' is trimmed, on a copy, so a tab before '[' gives false. "[]" counts; a lone "[" does
// not, since its one byte must be both '[' and ']'.
bool is_bracketed(std::string text) {
  trim_left(text, ' ');
  trim_right(text, ' ');
  return !text.empty() && text.front() == '[' && text.back() == ']';
}

size_t trim_right(std::string& text, char c, size_t max) {
  size_t removed = 0;
  while (!text.empty() && text.back() == c && (max == 0 || removed < max)) {
    text.pop_back();
    ++removed;
  }
  return removed;
}

// Counts the whole run, then caps it: trimming 'x' from "xxxa" with max 2 leaves "xa" and returns
// 2. A max of 0 means no limit, as in trim_right.
size_t trim_left(std::string& text, char c, size_t max) {
  size_t run = 0;
  while (run < text.size() && text[run] == c) ++run;
  if (max != 0 && max < run) run = max;
  text.erase(0, run);
  return run;
}

void trim_right_set(std::string& text, const std::string& set) {
  const size_t keep = text.find_last_not_of(set);
  text.erase(keep == std::string::npos ? 0 : keep + 1);
}

void trim_left_set(std::string& text, const std::string& set) {
  text.erase(0, text.find_first_not_of(set));
}

// Strips '.', '/' and '\' from both ends, then fails when nothing remains or ".." is left inside.
// "./a/../b/" becomes "a/../b" and fails; "../x" becomes "x" and passes.
bool trim_path_separators(std::string& text) {
  static const std::string separators("./\\");
  trim_left_set(text, separators);
  if (text.empty()) return false;
  trim_right_set(text, separators);
  return text.find("..") == std::string::npos;
}

// Blanks go before quotes, so quotes behind blanks are reached while blanks inside the quotes
// stay. A quoted a between blanks yields a, but quotes around " a " keep its blanks.
std::string trim_blanks_and_quotes(std::string text) {
  static const std::string blanks(" \n\t");
  trim_right_set(text, blanks);
  trim_left_set(text, blanks);
  trim_left(text, '"');
  trim_right(text, '"');
  return text;
}

namespace {

// Whether `c` opens or closes a quote; with the quote character 0 nothing does, so a zero byte
// read from a file is an ordinary byte.
bool isQuote(char c, char quote) { return quote != 0 && c == quote; }

}  // namespace

// Cuts at the first separator outside quotes; quote bytes toggle the state but stay in the token.
// Empty text returns false, so "a," yields only "a", while "a,,b" yields "a", "" and "b".
bool next_token(std::string& text, char separator, std::string& token, char quote) {
  if (text.empty()) return false;
  bool inQuotes = false;
  size_t stop = 0;
  for (; stop < text.size(); ++stop) {
    if (isQuote(text[stop], quote)) inQuotes = !inQuotes;
    if (text[stop] == separator && !inQuotes) break;
  }
  token = text.substr(0, stop);
  text.erase(0, stop < text.size() ? stop + 1 : stop);
  return true;
}

bool next_token_right(std::string& text, char separator, std::string& token, char quote) {
  if (text.empty()) return false;
  bool inQuotes = false;
  // Scans from the end down to index 1, tracking quotes backwards; index 0 is handled after the
  // loop, as the unsigned index cannot drop below 0.
  for (size_t p = text.size() - 1; p >= 1; --p) {
    if (isQuote(text[p], quote)) inQuotes = !inQuotes;
    if (text[p] == separator && !inQuotes) {
      token = text.substr(p + 1);
      text.erase(p);
      return true;
    }
  }
  // A separator in the first byte leaves the rest as the token, so ",c" gives "c"; otherwise the
  // whole remaining text is the last token.
  token = (text[0] == separator && !inQuotes) ? text.substr(1) : text;
  text.clear();
  return true;
}

// With prefix set, a found separator counts only at position or right after a prefix byte, which
// stays in the token. In "a;b#;c" with ";" and '#', the token is "a;b#" and position becomes 5. An
// empty separator, or none found, makes the rest the token.
bool next_token_str_at(const std::string& text, size_t& position, const char* separator,
                       std::string& token, char prefix) {
  assert(separator != nullptr && "next_token_str needs a separator text");
  if (position >= text.size()) return false;
  const size_t length = std::strlen(separator);
  size_t from = position;
  size_t at = std::string::npos;
  if (length != 0) {
    for (;;) {
      at = text.find(separator, from, length);
      if (at == std::string::npos) break;
      if (prefix == 0 || at == position || text[at - 1] == prefix) break;
      from = at + 1;
    }
  }
  if (at == std::string::npos) {
    token.assign(text, position, std::string::npos);
    position = text.size();
    return true;
  }
  token.assign(text, position, at - position);
  position = at + length;
  return true;
}

bool next_token_str(std::string& text, const char* separator, std::string& token, char prefix) {
  size_t position = 0;
  if (!next_token_str_at(text, position, separator, token, prefix)) return false;
  text.erase(0, position);
  return true;
}

void split_all(std::string text, std::vector<std::string>& list, char separator, char quote) {
  std::string token;
  while (next_token(text, separator, token, quote)) list.push_back(token);
}

// Splits at the last '/' or '\': "dir/sub/f" gives "dir/sub" and "f", "f" gives an empty
// directory, and "dir/" an empty name.
void split_path(std::string path, std::string& directory, std::string& name) {
  directory.clear();
  name.clear();
  const size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) {
    name = path;
    return;
  }
  directory = path.substr(0, at);
  name = path.substr(at + 1);
}

// Replaces only the first case-insensitive occurrence that starts neither on a backslash nor on
// the byte after one. In a\Xb x, pattern x skips the escaped X and replaces the last byte.
bool replace_first(std::string& text, std::string pattern, const std::string& replacement) {
  if (text.size() < pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped byte is skipped with its backslash
      continue;
    }
    if (text.size() - i < pattern.size()) return false;
    if (!equal_nocase(text.substr(i, pattern.size()), pattern)) continue;
    text = text.substr(0, i) + replacement + text.substr(i + pattern.size());
    return true;
  }
  return false;
}

std::string replace_char(const std::string& text, char c, const std::string& replacement) {
  std::string result;
  result.reserve(text.size());
  for (const char b : text) {
    if (b == c) {
      result += replacement;
      continue;
    }
    result += b;
  }
  return result;
}

// Removes double quotes from both ends before adding one pair, so a text already in quotes is not
// quoted twice.
std::string quote(const std::string& text) {
  std::string inner(text);
  trim_left(inner, '"');
  trim_right(inner, '"');
  return '"' + inner + '"';
}

// Unescapes \a \b \f \n \r \t \v and \xHH up to the first NUL; any other escaped byte stands for
// itself, and a final lone backslash is kept. \x reads its two bytes as hexPairValue does, so \xg1
// gives a zero byte and a trailing \x4 throws.
std::string process_control_chars(const std::string& text) {
  const std::string in(text.c_str());  // up to the first NUL byte
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (i + 1 == in.size()) {
      out += '\\';
      break;
    }
    const char escaped = in[++i];
    switch (escaped) {
      case 'a': out += '\x07'; break;
      case 'b': out += '\x08'; break;
      case 'f': out += '\x0C'; break;
      case 'n': out += '\x0A'; break;
      case 'r': out += '\x0D'; break;
      case 't': out += '\x09'; break;
      case 'v': out += '\x0B'; break;
      case 'x':
        if (in.size() - i < 3) {
          QELM_THROW_STATIC("::process_control_chars",
                            qelm::CMessage("Cannot process control characters in text '%1'.") << text,
                            qelm::CMessage("Insufficient digits for a hex escape sequence."));
        }
        out += static_cast<char>(hexPairValue(in[i + 1], in[i + 2]));
        i += 2;
        break;
      default:
        // '"', '\'', '\\' and every other byte stand for themselves.
        out += escaped;
        break;
    }
  }
  return out;
}

// Writes the named escapes for seven controls and '"'; other bytes from 0x20 to 0x7F pass, and
// every remaining byte becomes an upper-case \xHH.
std::string escape_control_chars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\x07': out += "\\a"; continue;
      case '\x08': out += "\\b"; continue;
      case '\x09': out += "\\t"; continue;
      case '\x0A': out += "\\n"; continue;
      case '\x0B': out += "\\v"; continue;
      case '\x0C': out += "\\f"; continue;
      case '\x0D': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7F) {
      out += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
    out += hex;
  }
  return out;
}

namespace {

// The byte count of the well-formed UTF-8 sequence of two or more bytes that begins at `at`
// (Unicode's table of well-formed byte sequences: no overlong form, no surrogate, nothing beyond
// U+10FFFF), or 0 when none begins there.
size_t utf8_sequence_length(const std::string& text, size_t at) {
  const auto byteAt = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(at);
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte; the later ones take 0x80-0xBF
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs A0 or more next and F0 needs 90 or more, excluding overlong forms. ED allows at
    // most 9F, excluding surrogates, and F4 allows at most 8F, stopping at U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byteAt(at + 1) < low || byteAt(at + 1) > high) return 0;
  for (size_t i = at + 2; i < at + length; ++i) {
    if (byteAt(i) < 0x80 || byteAt(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// Escapes ASCII controls and DEL, C1 controls written as well-formed UTF-8 (C2 80 to C2 9F), and
// stray bytes 0x80 to 0x9F, each byte as lower-case \xhh. Other sequences and stray bytes from A0
// up pass unchanged; an ESC becomes the four characters \x1b.
std::string escape_terminal_controls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : utf8_sequence_length(text, i);
    bool control = false;
    if (length == 0) {
      // A byte of no sequence: a Latin-1 reader or an 8-bit terminal takes 0x80-0x9F for C1.
      length = 1;
      control = lead <= 0x9F;
    } else if (length == 1) {
      control = lead < 0x20 || lead == 0x7F;
    } else {
      control = lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    }
    if (!control) {
      out.append(text, i, length);
    } else {
      for (size_t j = i; j < i + length; ++j) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[j]) + 0u);
        out += hex;
      }
    }
    i += length;
  }
  return out;
}

// Keeps whole sequences up to limit bytes, counting a byte that starts none as one. With 'a', a
// two-byte é and limit 2, the é would end at 3 and is dropped.
void truncate_utf8(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t end = 0;
  for (;;) {
    const size_t length = static_cast<unsigned char>(text[end]) < 0x80
                              ? 1
                              : std::max<size_t>(1, utf8_sequence_length(text, end));
    if (end + length > limit) break;
    end += length;
  }
  text.resize(end);
}

// Widens each byte to its own code unit without decoding, so a UTF-8 é becomes the two units 0xC3
// and 0xA9.
std::u16string to_wide(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

bool match_wildcard(const std::string& pattern, const std::string& text) {
  return wildcard_match(text.c_str(), pattern.c_str());
}

// Backtracks only to the latest '*': every other element takes exactly one byte, so an earlier
// '*' never needs to take more, and the cost stays at text length times pattern length however
// many '*' the pattern holds.
bool wildcard_match(const char* text, const char* pattern) {
  assert(text != nullptr && pattern != nullptr && "wildcard_match takes two texts");
  const char* t = text;
  const char* p = pattern;
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return true;
      if (*t == '\0') return false;
      // Remembers where the pattern resumes after the stars and where the text was tried, for
      // backtracking.
      starPattern = p;
      starText = t;
      continue;
    }
    if (*p != '\0') {
      // Elements past the text's end cannot match, nor can a later start after the last '*'.
      if (*t == '\0') return false;
      const char* next = nullptr;
      const Element e = matchElement(p, *t, next);
      if (e == Element::kBroken) return false;
      if (e == Element::kMatch) {
        p = next;
        ++t;
        continue;
      }
    } else if (*t == '\0') {
      return true;
    }
    // On a mismatch, the latest star takes one more byte and matching restarts after it; with no
    // byte left to take, the match fails.
    if (starPattern == nullptr) return false;
    ++starText;
    if (*starText == '\0') return false;
    p = starPattern;
    t = starText;
  }
}
