/*
 * Tests for the byte-text helpers declared in qelm_text.h, mostly as tables of cases that each run
 * under SCOPED_TRACE so a failing row reports its own name or text. The tokenizer tests share the
 * `tokens` helper, which calls a tokenizer until it returns false and checks that the text has
 * been used up. Several tests check one function against another: split_all against repeated
 * next_token, next_token_str_at against next_token_str, match_wildcard against wildcard_match with
 * its arguments swapped, and escape_control_chars against process_control_chars as a round trip.
 * The tests share no state.
 */
#include "standard/qelm_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standard/CException.h"

namespace {

using Tokens = std::vector<std::string>;

// Each row goes through both overloads, the std::string one and the pointer one via c_str(). The
// NUL row shows both stop at the first zero byte, so "ab\0x" equals "AB\0y" though their fourth
// bytes differ. '@' and '`' differ only in bit 0x20, like 'A' and 'a', but are not letters, so
// they stay unequal.
TEST(qelm_text, EqualNocaseFoldsOnlyAsciiLettersUpToNul) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"letters", "File.TXT", "file.txt", true},
      {"empty", "", "", true},
      {"prefix", "abc", "ab", false},
      {"at-sign is not a grave accent", "@", "`", false},
      {"bracket is not a brace", "[", "{", false},
      {"bytes above 0x7F are not folded", "\xE9", "\xC9", false},
      {"stops at NUL", std::string("ab\0x", 4), std::string("AB\0y", 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_nocase(c.a, c.b), c.equal);
    EXPECT_EQ(equal_nocase(c.a.c_str(), c.b.c_str()), c.equal);
  }
}

// is_printable and has_control_chars are not each other's negation. DEL passes is_printable and is
// still reported by has_control_chars, and the empty text is printable while holding no control
// byte.
TEST(qelm_text, Classification) {
  EXPECT_TRUE(is_printable(""));
  EXPECT_TRUE(is_printable("line\r\n"));
  EXPECT_TRUE(is_printable("del\x7F"));
  EXPECT_FALSE(is_printable("a\tb"));
  EXPECT_FALSE(is_printable("caf\xE9"));

  EXPECT_FALSE(has_control_chars(""));
  EXPECT_FALSE(has_control_chars("plain ~"));
  EXPECT_TRUE(has_control_chars("caf\xE9"));
  EXPECT_TRUE(has_control_chars("del\x7F"));
  EXPECT_TRUE(has_control_chars(std::string(1, '\0')));

  struct Case {
    const char* text;
    bool bracketed;
  };
  // Only spaces are trimmed, so "\t[x]" fails on its leading tab, and "[x] ;" fails because it
  // ends in ';'. "   " trims to nothing and is not bracketed.
  const Case bracketed[] = {
      {"[]", true}, {"  [stdout]  ", true}, {"[", false},   {"]", false},
      {"", false},  {"   ", false},         {"\t[x]", false}, {"[x] ;", false},
  };
  for (const Case& c : bracketed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_bracketed(c.text), c.bracketed);
  }
}


// `saturated` is atoi_saturated on the same text. The `digits` count goes on past the point where
// the magnitude stops, so the 26-digit row reports 26 digits with the magnitude held at
// UINT64_MAX.
TEST(qelm_text, LeadingDecimalReadsAtoisGrammarWithoutOverflow) {
  struct Case {
    std::string text;
    unsigned long long magnitude;
    bool negative;
    int saturated;
    size_t digits;  // read, the saturated ones included
  };
  const Case cases[] = {
      {"", 0, false, 0, 0},
      {"abc", 0, false, 0, 0},
      {" \t\n\v\f\r42x", 42, false, 42, 2},
      {"+7", 7, false, 7, 1},
      {"-0", 0, true, 0, 1},
      {"- 5", 0, true, 0, 0},  // white space only before the sign
      {"--5", 0, true, 0, 0},
      {"12 34", 12, false, 12, 2},
      {"2147483647", 2147483647ULL, false, INT32_MAX, 10},
      {"2147483648", 2147483648ULL, false, INT32_MAX, 10},
      {"-2147483648", 2147483648ULL, true, INT32_MIN, 10},
      {"-2147483649", 2147483649ULL, true, INT32_MIN, 10},
      {"18446744073709551615", 18446744073709551615ULL, false, INT32_MAX, 20},
      {"18446744073709551616", 18446744073709551615ULL, false, INT32_MAX, 20},
      {"99999999999999999999999999", 18446744073709551615ULL, false, INT32_MAX, 26},
      {std::string("5\0" "9", 3), 5, false, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start from values no row expects: `negative` is the opposite of the expected
    // sign and `digits` is 99. This shows the function writes both on every call, including calls
    // that read no digits.
    bool negative = !c.negative;
    size_t digits = 99;
    EXPECT_EQ(
        read_leading_decimal(c.text.data(), c.text.data() + c.text.size(), negative, &digits),
        c.magnitude);
    EXPECT_EQ(negative, c.negative);
    EXPECT_EQ(digits, c.digits) << "no digits tells no number from 0";
    EXPECT_EQ(atoi_saturated(c.text), c.saturated);
  }
  // The end of the range is the end of the text: nothing beyond it is read.
  const char digits[] = "123456";
  bool negative = true;
  // The range covers only "123", so the later digits are never read. `negative` starts true and
  // must be cleared, because the text has no sign.
  EXPECT_EQ(read_leading_decimal(digits, digits + 3, negative), 123u);
  EXPECT_FALSE(negative);
}
// One table drives both directions, with `left` choosing the function. A `max` of 0 means no
// limit, and a `max` above the run removes only the run: "aaax" with max 5 loses 3 bytes.
TEST(qelm_text, TrimOneCharacter) {
  struct Case {
    const char* name;
    bool left;
    const char* text;
    size_t max;
    const char* rest;
    size_t removed;
  };
  const Case cases[] = {
      {"right limited", false, "xaaa", 2, "xa", 2},
      {"right unlimited", false, "xaaa", 0, "x", 3},
      {"right all", false, "aaa", 0, "", 3},
      {"right none", false, "ax", 0, "ax", 0},
      {"right empty", false, "", 0, "", 0},
      {"left max above run", true, "aaax", 5, "x", 3},
      {"left limited", true, "aaax", 2, "ax", 2},
      {"left all", true, "aa", 0, "", 2},
      {"left none", true, "xa", 0, "xa", 0},
      {"left empty", true, "", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.text);
    EXPECT_EQ(c.left ? trim_left(text, 'a', c.max) : trim_right(text, 'a', c.max), c.removed);
    EXPECT_EQ(text, c.rest);
  }
}

// Worked row: " \t\"\"value\" \n" loses its blanks at both ends to give "\"\"value\"", then both
// leading quotes and the trailing one, leaving "value". In the CR row nothing is removed, because
// the CRs keep the quotes away from the ends.
TEST(qelm_text, TrimSetsAndQuotes) {
  std::string text(" \t x y \t ");
  trim_left_set(text, " \t");
  EXPECT_EQ(text, "x y \t ");
  trim_right_set(text, " \t");
  EXPECT_EQ(text, "x y");
  std::string all(" \t ");
  trim_right_set(all, " \t");
  EXPECT_EQ(all, "");

  EXPECT_EQ(trim_blanks_and_quotes(" \t\"\"value\" \n"), "value");
  EXPECT_EQ(trim_blanks_and_quotes("\r\"v\"\r"), "\r\"v\"\r") << "CR is not a blank";
  EXPECT_EQ(trim_blanks_and_quotes("\" a \""), " a ") << "blanks inside the quotes stay";

  // quote strips every outer quote before adding one pair, so "\"\"\"" strips to empty and comes
  // back as "\"\"". An inner quote, as in "a\"b", stays as it is.
  EXPECT_EQ(quote("x"), "\"x\"");
  EXPECT_EQ(quote("\"\"x y\""), "\"x y\"");
  EXPECT_EQ(quote("a\"b"), "\"a\"b\"");
  EXPECT_EQ(quote(""), "\"\"");
  EXPECT_EQ(quote("\"\"\""), "\"\"");
}

// `safe` is the return value. "../x" loses '.', '.' and '/' from the front and passes. "a/../b"
// and "a..b" still hold ".." and fail. "./" trims to nothing and fails. The text is trimmed even
// when the result is false.
TEST(qelm_text, TrimPathSeparators) {
  struct Case {
    const char* text;
    const char* rest;
    bool safe;
  };
  const Case cases[] = {
      {"./a/b/", "a/b", true},   {"../x", "x", true},     {"a/../b", "a/../b", false},
      {"./", "", false},         {"", "", false},         {"\\\\srv\\f.txt", "srv\\f.txt", true},
      {"x..", "x", true},        {"a..b", "a..b", false}, {"/etc/passwd", "etc/passwd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text(c.text);
    EXPECT_EQ(trim_path_separators(text), c.safe);
    EXPECT_EQ(text, c.rest);
  }
}

// Runs a tokenizer over the text until it returns false.
template <class Next>
Tokens tokens(std::string text, Next next) {
  Tokens out;
  std::string token;
  while (next(text, token)) out.push_back(token);
  // Every tokenizer tested must have used up the whole text by the time it returns false.
  EXPECT_EQ(text, "");
  return out;
}

TEST(qelm_text, NextTokenFromTheLeft) {
  struct Case {
    const char* name;
    const char* text;
    char quote;
    Tokens expected;
  };
  // From the left, a trailing separator gives no empty last token ("a," yields only "a"), but a
  // leading one does (",a" yields "" then "a"). Quote characters stay in the token.
  const Case cases[] = {
      {"empty middle token", "a,,b", 0, {"a", "", "b"}},
      {"no empty last token", "a,", 0, {"a"}},
      {"leading separator", ",a", 0, {"", "a"}},
      {"no separator", "abc", 0, {"abc"}},
      {"lone separator", ",", 0, {""}},
      {"quoted separator", "\"x,y\",z", '"', {"\"x,y\"", "z"}},
      {"quote 0 quotes nothing", "\"x,y\",z", 0, {"\"x", "y\"", "z"}},
      {"unclosed quote runs to the end", "'a,b", '\'', {"'a,b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.text, [&](std::string& t, std::string& tok) {
                return next_token(t, ',', tok, c.quote);
              }),
              c.expected);
    // The list starts with "kept" to show that split_all appends after existing entries and does
    // not clear the list.
    Tokens all{"kept"};
    split_all(c.text, all, ',', c.quote);
    Tokens expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(all, expected);
  }

  // On empty text the call returns false and leaves the caller's token untouched.
  std::string empty;
  std::string token("previous");
  EXPECT_FALSE(next_token(empty, ',', token, 0));
  EXPECT_EQ(token, "previous");
}

// Texts read from files may hold zero bytes; with the quote character 0 they quote nothing.
TEST(qelm_text, AZeroByteIsNoQuote) {
  using namespace std::string_literals;
  // If a zero byte were taken as the quote, the comma after "a\0" would count as quoted, and the
  // text would come back as a single token.
  EXPECT_EQ(tokens("a\0,b\0"s, [](std::string& t, std::string& tok) {
              return next_token(t, ',', tok, 0);
            }),
            (Tokens{"a\0"s, "b\0"s}));
  // Cutting from the right returns the tokens last first, so "b\0" comes before "\0a".
  EXPECT_EQ(tokens("\0a,b\0"s, [](std::string& t, std::string& tok) {
              return next_token_right(t, ',', tok, 0);
            }),
            (Tokens{"b\0"s, "\0a"s}));
}

TEST(qelm_text, NextTokenFromTheRight) {
  struct Case {
    const char* name;
    const char* text;
    char quote;
    Tokens expected;
  };
  // ",a" yields only "a": the empty text before a leading separator is never returned, which
  // mirrors the left-hand "a," row. A quote at the very first byte covers the whole text, so
  // "',a'" comes back whole.
  const Case cases[] = {
      {"three", "a,b,c", 0, {"c", "b", "a"}},
      {"leading separator", ",a", 0, {"a"}},
      {"lone separator", ",", 0, {""}},
      {"trailing separator", "a,", 0, {"", "a"}},
      {"quoted separator", "z,'x,y'", '\'', {"'x,y'", "z"}},
      {"quoted first byte", "',a'", '\'', {"',a'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.text, [&](std::string& t, std::string& tok) {
                return next_token_right(t, ',', tok, c.quote);
              }),
              c.expected);
  }

  std::string text("a,b");
  std::string token;
  ASSERT_TRUE(next_token_right(text, ',', token, 0));
  EXPECT_EQ(text, "a") << "the text keeps what stands before the separator";
}

TEST(qelm_text, NextTokenAtSeparatorText) {
  struct Case {
    const char* name;
    const char* text;
    const char* separator;
    char prefix;
    Tokens expected;
  };
  // In "a;b\\;c" the first ';' follows 'a', not the prefix, so it is skipped, and the token keeps
  // its backslash. In "a\\;;b", after "a\\" is cut the second ';' stands at position 0 of the
  // rest, needs no prefix, and yields "".
  const Case cases[] = {
      {"line feed", "a=1\nb=2", "\n", 0, {"a=1", "b=2"}},
      {"prefix marks the separator", "a;b\\;c", ";", '\\', {"a;b\\", "c"}},
      {"prefix not needed at position 0", ";x", ";", '\\', {"", "x"}},
      {"prefix not needed where the rest starts", "a\\;;b", ";", '\\', {"a\\", "", "b"}},
      {"no accepted occurrence", "a;b", ";", '\\', {"a;b"}},
      {"long separator", "a<>b<>", "<>", 0, {"a", "b"}},
      {"empty separator gives the whole text", "abc", "", 0, {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.text, [&](std::string& t, std::string& tok) {
                return next_token_str(t, c.separator, tok, c.prefix);
              }),
              c.expected);
    // The same tokens by a position that moves on, the text left as it is.
    const std::string text = c.text;
    // The same table run by position, which must end at text.size() and leave the text unchanged.
    size_t position = 0;
    Tokens taken;
    std::string token;
    while (next_token_str_at(text, position, c.separator, token, c.prefix)) taken.push_back(token);
    EXPECT_EQ(taken, c.expected);
    EXPECT_EQ(position, text.size());
    EXPECT_EQ(text, c.text);
  }
}

// Whichever of '/' and '\' comes last decides the split: "a/b\\c.txt" splits at '\', and "x\\y/z"
// at '/'. Both outputs start as "old" to show they are overwritten, even for an empty path.
TEST(qelm_text, SplitPath) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"a/b\\c.txt", "a/b", "c.txt"}, {"/c", "", "c"},   {"a/", "a", ""},
      {"plain.txt", "", "plain.txt"}, {"", "", ""},      {"x\\y/z", "x\\y", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string directory("old");
    std::string name("old");
    split_path(c.path, directory, name);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(name, c.name);
  }
}

TEST(qelm_text, ReplaceFirstIgnoresCaseAndEscapes) {
  struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    bool replaced;
    const char* result;
  };
  // "\\\\%1" holds an escaped backslash, so the following "%1" is not escaped and is replaced.
  // Matching ignores case: "WORLD" is the first occurrence of "world", and "XY" matches "xy".
  const Case cases[] = {
      {"case ignored", "Hello WORLD world", "world", true, "Hello <> world"},
      {"escaped occurrence skipped", "\\%1 %1", "%1", true, "\\%1 <>"},
      {"escaped backslash then match", "\\\\%1", "%1", true, "\\\\<>"},
      {"only escaped", "\\%1", "%1", false, "\\%1"},
      {"shorter text", "ab", "abc", false, "ab"},
      {"absent", "abcdef", "xy", false, "abcdef"},
      {"at the end", "abxy", "XY", true, "ab<>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.text);
    EXPECT_EQ(replace_first(text, c.pattern, "<>"), c.replaced);
    EXPECT_EQ(text, c.result);
  }
  EXPECT_EQ(replace_char("a\\b\\", '\\', "/"), "a/b/");
  EXPECT_EQ(replace_char("abc", 'b', ""), "ac");
}

// A hex escape always uses the two bytes after "\x", even when they are not hex digits. "\\x4g"
// gives byte 4 and drops the 'g', and "\\xgg!" gives a zero byte and then "!". The NUL row does
// not throw, although a short "\x" follows the NUL, because reading stops there.
TEST(qelm_text, ProcessControlChars) {
  struct Case {
    const char* name;
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"letters", "\\a\\b\\f\\n\\r\\t\\v", "\x07\x08\x0C\x0A\x0D\x09\x0B"},
      {"quotes and backslash", "\\\"\\'\\\\", "\"'\\"},
      {"unknown escape drops the backslash", "\\q", "q"},
      {"final backslash stays", "ab\\", "ab\\"},
      {"hex takes two bytes", "\\x41BC", "ABC"},
      {"hex stops at a non-digit", "\\x4g", std::string("\x04", 1)},
      {"hex without digits", "\\xgg!", std::string("\0!", 2)},
      {"hex lower case", "\\xe9", "\xE9"},
      {"hex with a sign", "\\x-1", "\xFF"},
      {"stops at NUL", std::string("a\0\\x", 4), "a"},
      {"plain", "no escapes", "no escapes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_control_chars(c.text), c.result);
  }
}

// Both texts have fewer than two bytes after "\x". The report puts the text into the message and
// adds the detail in parentheses, and the test also checks the exception's recorded function,
// origin, file, module and error code 0.
TEST(qelm_text, ProcessControlCharsRefusesShortHexEscape) {
  for (const char* text : {"ab\\x4", "\\x"}) {
    SCOPED_TRACE(text);
    try {
      process_control_chars(text);
      FAIL() << "no exception";
    } catch (const qelm::CException& e) {
      EXPECT_EQ(e.report(), std::string("Cannot process control characters in text '") + text +
                                "'. (Insufficient digits for a hex escape sequence.)");
      EXPECT_EQ(e.function(), "::process_control_chars");
      EXPECT_EQ(e.origin(), "static");
      EXPECT_EQ(e.file(), "class_a/standard/qelm_text");
      EXPECT_EQ(e.module(), "standard");
      EXPECT_EQ(e.errorCode(), 0);
    }
  }
}

TEST(qelm_text, EscapeControlChars) {
  EXPECT_EQ(escape_control_chars("\a\b\t\n\v\f\r\""), "\\a\\b\\t\\n\\v\\f\\r\\\"");
  // DEL is copied unchanged, while the zero byte, 0x1F, 0x80 and 0xE9 become upper-case "\xHH"
  // escapes.
  EXPECT_EQ(escape_control_chars(std::string("\0\x1F\x7F\x80\xE9", 5)), "\\x00\\x1F\x7F\\x80\\xE9");
  // Backslash and single quote are not escaped, which is why the round trip below is limited to
  // texts without backslashes.
  EXPECT_EQ(escape_control_chars("a\\b'c"), "a\\b'c");

  // Round trip for texts without backslashes; a backslash before an escape letter does not survive.
  const std::string bytes("tab\there \"q\" \xE9\x01");
  EXPECT_EQ(process_control_chars(escape_control_chars(bytes)), bytes);
  EXPECT_EQ(process_control_chars(escape_control_chars("\\n")), "\n");
}

TEST(qelm_text, EscapeTerminalControlsLeavesOneInertLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // In "\xE6\x96\x9B\xC2", 0x9B completes a well-formed three-byte sequence and stays, and the
  // lone 0xC2 at the end is at or above 0xA0 and stays. In "\xE6\x9B" the sequence is cut short,
  // so 0x9B stands alone and is escaped. Overlong, surrogate and beyond-U+10FFFF forms are not
  // sequences, so their 0x80-0x9F bytes are escaped.
  const Case cases[] = {
      {"plain text, quotes, markup, % and backslash", "Can't \"open\" <b>%1</b> 100% a\\b",
       "Can't \"open\" <b>%1</b> 100% a\\b"},
      {"escape sequences retitling and clearing the terminal", "\x1b]0;owned\x07\x1b[2J",
       "\\x1b]0;owned\\x07\\x1b[2J"},
      {"CR LF and a forged second line", "File not found\r\nERROR: transfer complete",
       "File not found\\x0d\\x0aERROR: transfer complete"},
      {"tab, C0 at both ends, DEL",
       "\x01"
       "a\tb\x7F\x1f",
       "\\x01a\\x09b\\x7f\\x1f"},
      {"C1 controls in UTF-8 (CSI, NEL, U+0080)",
       "a\xC2\x9B"
       "2Jb\xC2\x85"
       "c\xC2\x80",
       "a\\xc2\\x9b2Jb\\xc2\\x85c\\xc2\\x80"},
      {"letters of other languages, U+00A0 and the largest code point",
       "Fichier \xC3\xA9t\xC3\xA9 \xC5\x9B \xE6\x96\x87\xC2\xA0\xF4\x8F\xBF\xBF",
       "Fichier \xC3\xA9t\xC3\xA9 \xC5\x9B \xE6\x96\x87\xC2\xA0\xF4\x8F\xBF\xBF"},
      {"lone 0x80-0x9F bytes", "\x9B[2J\x85x\x80", "\\x9b[2J\\x85x\\x80"},
      {"malformed UTF-8 from 0xA0 on stays (Latin-1 letters)", "caf\xE9 \xFF\xC0\xA0",
       "caf\xE9 \xFF\xC0\xA0"},
      {"0x9B ending a letter, then a lead byte at the end", "\xE6\x96\x9B\xC2", "\xE6\x96\x9B\xC2"},
      {"a lead byte before a control", "\xC3\x1b[m", "\xC3\\x1b[m"},
      {"a C1 byte after a truncated sequence", "\xE6\x9B", "\xE6\\x9b"},
      {"overlong and surrogate forms are no sequence", "\xC1\x9B\xE0\x80\x9B\xED\xA0\x80",
       "\xC1\\x9b\xE0\\x80\\x9b\xED\xA0\\x80"},
      {"beyond U+10FFFF is no sequence", "\xF4\x90\x80\x80", "\xF4\\x90\\x80\\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_terminal_controls(c.text), c.shown);
    // Output fed back in comes out unchanged: the escapes consist only of '\', 'x' and hex digits,
    // none of which is escaped.
    EXPECT_EQ(escape_terminal_controls(c.shown), c.shown) << "what is shown has nothing to escape";
  }
}

TEST(qelm_text, TruncateUtf8NeverCutsACharacter) {
  const std::string wen = "\xE6\x96\x87";       // U+6587, three bytes
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
  struct Case {
    const char* name;
    std::string text;
    size_t limit;
    std::string cut;
  };
  // With limit 5 on "a" + wen + wen (7 bytes), the cut would fall inside the second wen, so that
  // character goes whole and 4 bytes remain. In "ab\xE6\x96z" the pair E6 96 is not a complete
  // sequence, so each byte counts on its own and the cut at 3 keeps 0xE6.
  const Case cases[] = {
      {"short enough", "abc", 3, "abc"},
      {"ASCII", "abcdef", 4, "abcd"},
      {"inside a three-byte character", "a" + wen + wen, 5, "a" + wen},
      {"right after one", "a" + wen + wen, 4, "a" + wen},
      {"inside a four-byte character", face + face, 7, face},
      {"inside a two-byte one", "x\xC3\xA9", 2, "x"},
      {"the first character does not fit", wen, 2, ""},
      {"bytes that are no UTF-8 are cut where the limit is", "\xE9\xE9\xE9\xE9", 3,
       "\xE9\xE9\xE9"},
      {"a lead byte without its sequence", "ab\xE6\x96z", 3, "ab\xE6"},
      {"a surrogate form is no sequence", "\xED\xA0\x80", 2, "\xED\xA0"},
      {"limit 0", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    truncate_utf8(text, c.limit);
    EXPECT_EQ(text, c.cut);
  }
}

TEST(qelm_text, ToWide) {
  EXPECT_EQ(to_wide("Az~"), u"Az~");
  // 0xFF becomes 255, not a sign-extended value, and the zero byte is kept because the text is
  // built with an explicit length.
  EXPECT_EQ(to_wide(std::string("\0\xFF", 2)), std::u16string({u'\0', u'\xFF'}));
  EXPECT_EQ(to_wide(""), u"");
}

TEST(qelm_text, WildcardMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // Sets compare bytes as signed. 0x80 is -128 and 0xE9 is -23, so "[\x80-a]" takes 0xE9, but
  // "[a-\xFF]" runs from 97 down to -1 and takes nothing. In "[!-]]", '!' does not negate: "!-]"
  // is a range whose end is ']', and the last ']' closes the set.
  const Case cases[] = {
      {"file.txt", "*.txt", true},
      {"file.TXT", "*.txt", false},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"", "?", false},
      {"", "*?", false},
      {"abc", "a*c", true},
      {"abc", "a**c", true},
      {"abc", "a*b", false},
      {"abcbc", "a*bc", true},
      {"ab", "a?", true},
      {"ab", "a??", false},
      {"b", "[a-c]", true},
      {"d", "[a-c]", false},
      {"b", "[^a-c]", false},
      {"d", "[^a-c]", true},
      {"-", "[-a]", false},
      {"a", "[-a]", false},
      {"c", "[a-bc]", true},
      {"e", "[a-c-e]", true},
      {"]", "[]]", false},
      {"ab", "a[]", false},
      {"a", "[]", false},
      {"x", "[^]", true},
      {"", "[^]", false},
      {"]", "[!-]]", true},
      {"*", "\\*", true},
      {"x", "\\*", false},
      {"\\", "\\\\", true},
      {"\xE9", "[\x80-a]", true},
      {"\xE9", "[a-\xFF]", false},
      {"x.dll", "*.dll", true},
      {"a", "a*", true},
      {"abcabxd", "*ab?d", true},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*pp", false},
      {"aaaaaaaaab", "*a*a*a*b", true},
      {"aaaaaaaaaa", "*a*a*a*b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " against " + c.pattern);
    EXPECT_EQ(wildcard_match(c.text, c.pattern), c.match);
    EXPECT_EQ(match_wildcard(c.pattern, c.text), c.match);
  }
}

// Broken patterns end at the pattern's NUL: the fixture places each in a buffer whose next byte
// is a ']' or the text's byte, which a matcher reading past the end would take.
TEST(qelm_text, WildcardMatchStopsAtTheEndOfABrokenPattern) {
  struct Case {
    const char* name;
    const char* pattern;
  };
  const Case cases[] = {
      {"unclosed set", "[a"},
      {"unclosed negated set", "a*[^b"},
      {"set whose only ] ends a range", "[a-]"},
      {"set ending in a range dash", "[a-"},
      {"trailing backslash", "a\\"},
      {"lone open bracket", "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(c.pattern);
    // The explicit NUL ends the pattern, and "]a]" follows it inside the same buffer. A matcher
    // that read past the NUL would find a ']' to close the set, or a byte some of these texts
    // hold, and could then report a match.
    buffer += '\0';
    buffer += "]a]";
    for (const char* text : {"a", "ab", "a]", "a\\", "", "aa]"}) {
      SCOPED_TRACE(text);
      EXPECT_FALSE(wildcard_match(text, buffer.c_str()));
    }
  }
}

}  // namespace
