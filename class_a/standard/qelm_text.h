// Free helpers over byte texts: trims, case-insensitive equality, tokenizers, path splitting,
// quoting, escape processing and wildcard matching. Stateless; texts carry no encoding and case
// folding touches only the letters a to z (never the C locale, which Qt changes at start-up).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// True when both texts, each up to its first NUL byte, are equal ignoring the case of a-z.
bool equal_nocase(const char* a, const char* b);
bool equal_nocase(const std::string& a, const std::string& b);

/// The byte with a-z made upper case; every other byte, those from 0x80 included, unchanged.
/// Inline: the string map's comparison calls it for every byte.
inline char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
/// The byte with A-Z made lower case; every other byte unchanged.
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// True for the six ASCII white-space bytes (blank, \t, \n, \v, \f, \r), whatever the locale.
bool is_ascii_space(char c);

/// atoi's grammar over [begin, end): leading ASCII white space, one optional sign, then decimal
/// digits up to the first other byte; no digits read as 0. Returns the magnitude, which stops at
/// UINT64_MAX instead of overflowing, and sets `negative` from the sign, and `*digits` (when
/// given) to the count of digits read, so that a caller can tell "0" from no number. Reads
/// nothing outside the range, so a text needs no terminating zero.
unsigned long long read_leading_decimal(const char* begin, const char* end, bool& negative,
                                        size_t* digits = nullptr);

/// The number atoi reads from `text`, without its overflow: beyond the int range it gives
/// INT32_MAX or INT32_MIN, as the Windows C library does.
int atoi_saturated(const std::string& text);

/// True when every byte is LF, CR or in 0x20..0x7F (DEL included); the empty text is printable.
bool is_printable(const std::string& text);

/// True when some byte is below 0x20, is 0x7F, or is 0x80 or above.
bool has_control_chars(const std::string& text);

/// True when the text, with leading and trailing spaces (not tabs) removed, starts with '[' and
/// ends with ']' and is not empty: "[]" is bracketed, a lone "[" is not.
bool is_bracketed(std::string text);

/// Removes `c` from the end of `text` while it ends with it, at most `max` times (0: no limit).
/// Returns the number removed.
size_t trim_right(std::string& text, char c, size_t max = 0);

/// Removes the run of `c` at the start of `text`, at most `max` of it (0: no limit). Returns the
/// number removed.
size_t trim_left(std::string& text, char c, size_t max = 0);

/// Removes trailing bytes that occur in `set`.
void trim_right_set(std::string& text, const std::string& set);

/// Removes leading bytes that occur in `set`.
void trim_left_set(std::string& text, const std::string& set);

/// Removes every leading '.', '/' and '\', then (when anything is left) every trailing one.
/// Returns false when nothing is left or the rest holds "..", else true. Used to keep requested
/// file names inside their folder.
bool trim_path_separators(std::string& text);

/// The text without trailing, then leading spaces, LFs and tabs (CR stays), then without its
/// leading, then its trailing double quotes.
std::string trim_blanks_and_quotes(std::string text);

/// Cuts the first token off `text`: the bytes up to the first `separator` that stands outside a
/// pair of `quote` characters (quote 0: nothing is quoted). The token keeps its quote characters;
/// the text loses the token and the separator. Returns false, touching neither argument, only when
/// `text` is empty.
bool next_token(std::string& text, char separator, std::string& token, char quote = 0);

/// As `next_token` from the right: the token is what follows the last unquoted separator, and the
/// text keeps what stands before it. Returns false only when `text` is empty.
bool next_token_right(std::string& text, char separator, std::string& token, char quote = 0);

/// Cuts the first token off `text` at the separator text. With a `prefix` other than 0, an
/// occurrence past position 0 counts only when `prefix` stands right before it (the prefix stays in
/// the token). An empty separator yields the whole text. Returns false only when `text` is empty.
bool next_token_str(std::string& text, const char* separator, std::string& token, char prefix = 0);

/// As `next_token_str` on the text from `position` on, leaving the text as it is: `position`
/// moves past the token and its separator (to the text's size after the last token). Returns
/// false only when `position` is at or past the end. Cutting a whole text into tokens this way
/// takes time in proportion to its length, where cutting them off the front copies the rest each
/// time.
bool next_token_str_at(const std::string& text, size_t& position, const char* separator,
                       std::string& token, char prefix = 0);

/// Appends every token that repeated `next_token` cuts off `text`.
void split_all(std::string text, std::vector<std::string>& list, char separator, char quote = 0);

/// Splits at the last '/' or '\': `directory` gets what stands before it, `name` what follows.
/// Without a separator the directory is empty and the name is the whole path.
void split_path(std::string path, std::string& directory, std::string& name);

/// Replaces the first occurrence of `pattern` (compared ignoring case) that does not stand behind a
/// backslash escape. Returns true when one was replaced; `text` is unchanged otherwise.
bool replace_first(std::string& text, std::string pattern, const std::string& replacement);

/// The text with every `c` replaced by `replacement`.
std::string replace_char(const std::string& text, char c, const std::string& replacement);

/// The text without its leading and trailing double quotes, enclosed in one pair of them.
std::string quote(const std::string& text);

/// Decodes backslash escapes (\" \' \\ \a \b \f \n \r \t \v \xHH; any other escaped byte stands for
/// itself; a final lone backslash stays) in the text up to its first NUL byte. Throws
/// "Cannot process control characters in text '%1'." / "Insufficient digits for a hex escape
/// sequence." when "\x" is followed by fewer than two bytes.
std::string process_control_chars(const std::string& text);

/// Writes \a \b \t \n \v \f \r and \" for those bytes, "\xHH" (upper-case) for every other byte
/// below 0x20 or above 0x7F, and copies the rest.
std::string escape_control_chars(const std::string& text);

/// The text as one line that no terminal, log or box acts on, for text that comes from outside:
/// every C0 control byte (0x00-0x1F, tab included), DEL (0x7F) and C1 control (U+0080-U+009F,
/// in UTF-8 the pairs 0xC2 0x80 to 0xC2 0x9F; and any byte 0x80-0x9F outside a well-formed UTF-8
/// sequence) becomes "\xhh" (lower-case hex, one escape per byte). Every other byte stays
/// as it came: letters of any language in UTF-8, bytes of malformed UTF-8 from 0xA0 on, quotes,
/// backslashes, "%" and markup.
std::string escape_terminal_controls(const std::string& text);

/// Cuts `text` to at most `limit` bytes, never inside a well-formed UTF-8 sequence (which then
/// goes whole); a byte that is part of no such sequence counts as one character of its own, so
/// text that is no UTF-8 is cut at `limit` itself.
void truncate_utf8(std::string& text, size_t limit);

/// One 16-bit character per byte, with the byte's unsigned value.
std::u16string to_wide(const std::string& text);

/// `wildcard_match` of the text and the pattern, each up to its first NUL byte.
bool match_wildcard(const std::string& pattern, const std::string& text);

/// True when the whole text matches the whole pattern, case-sensitively: '*' any run of bytes,
/// '?' one byte, "[set]" one byte of the set ('^' first negates, "a-z" ranges compared as signed
/// bytes), '\' makes the next pattern byte literal. A set left open at the end of the pattern, and
/// a pattern ending in a lone '\', match nothing.
bool wildcard_match(const char* text, const char* pattern);
