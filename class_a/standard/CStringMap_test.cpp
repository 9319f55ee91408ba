/*
 * Tests CStringMap through its public members. These cover which keys the case rule makes
 * equivalent and how that rule survives copies and assignment, the rules for splitting and
 * trimming text, adding versus replacing text, which of several equivalent entries answers and is
 * written, and merging maps. Typed getters and setters are checked for defaults, errors, formats
 * and the decimal point under decimal-comma locales, and expandText for one-pass replacement.
 * entriesOf snapshots a map in iteration order with duplicates, and mapOf builds one by plain
 * inserts, so comparisons cover order and duplicates alike.
 */
#include "standard/CStringMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "standard/CException.h"
#include "testsupport/ProcessLocale.h"

namespace qelm {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entriesOf(const CStringMap& map) { return Entries(map.begin(), map.end()); }

CStringMap mapOf(const Entries& entries, bool ignoreCase = false) {
  CStringMap map(ignoreCase);
  for (const auto& entry : entries) map.insert(entry.first, entry.second);
  return map;
}

TEST(CStringMap, CaseRuleDecidesWhichKeysAreOne) {
  CStringMap folded(true);
  CStringMap exact;
  folded.parse("server=x");
  exact.parse("server=x");
  EXPECT_TRUE(folded.contains("SERVER"));
  EXPECT_EQ(folded.value("Server"), "x");
  EXPECT_FALSE(exact.contains("SERVER"));
  EXPECT_EQ(exact.value("SERVER"), "");

  folded.insert("Ab", "1");
  // Under the folded rule "aB" is equivalent to "Ab", so operator[] overwrites that entry; the key
  // keeps its first spelling "Ab" and no second entry appears.
  folded["aB"] = "2";
  EXPECT_EQ(folded.count("AB"), 1u);
  EXPECT_EQ(folded.value("ab"), "2");
  folded.insert("ABC", "3");
  // Folded order ignores case: "Ab" sorts before "ABC" as its shorter prefix, and both sort before
  // "server".
  EXPECT_EQ(entriesOf(folded), (Entries{{"Ab", "2"}, {"ABC", "3"}, {"server", "x"}}));
}

TEST(CStringMap, CaseRuleSurvivesAssignmentAndCopy) {
  CStringMap exact("Key=1;key=2", ";");
  // Under the exact rule, byte order puts "KEY" before "Key" before "key", so the map iterates 3,
  // 1, 2.
  exact.insert("KEY", "3");

  CStringMap folded(true);
  // The folded map reinserts them in that order and all three become equivalent, so "KEY" with "3"
  // answers.
  folded.assign(exact);
  EXPECT_TRUE(folded.ignoresCase());
  EXPECT_EQ(folded.separator(), ";");
  EXPECT_EQ(folded.size(), 3u);
  EXPECT_EQ(folded.value("kEy"), "3") << "the other map's first key in its order";

  CStringMap assigned(true);
  assigned = exact;
  EXPECT_TRUE(assigned.ignoresCase());
  // Assignment keeps the folded rule, so every spelling counts as one key across three entries.
  EXPECT_EQ(assigned.count("key"), 3u);

  const CStringMap copy(folded);
  EXPECT_TRUE(copy.ignoresCase());
  EXPECT_EQ(copy.separator(), ";");
  EXPECT_EQ(entriesOf(copy), entriesOf(folded));

  CStringMap back;
  back = folded;
  // A default map compares exactly and keeps doing so after assignment from a folded one.
  EXPECT_FALSE(back.ignoresCase());
  EXPECT_FALSE(back.contains("kEy"));
}

TEST(CStringMap, ParseSplitsTrimsAndKeepsDuplicates) {
  struct Case {
    const char* name;
    std::string text;
    const char* separator;
    char prefix;
    Entries expected;
  };
  // The carriage return survives because pieces and parts are trimmed only of spaces, tabs and the
  // prefix character.
  const Case cases[] = {
      {"pieces, blank piece skipped", "a = 1\n b=2\n\nb=3", "\n", 0,
       {{"a", "1"}, {"b", "2"}, {"b", "3"}}},
      {"empty text", "", "\n", 0, {}},
      {"only separators and spaces", "\n  \n \n", "\n", 0, {}},
      {"no equals sign", "x", "\n", 0, {{"x", ""}}},
      {"empty key", "=v", "\n", 0, {{"", "v"}}},
      {"first equals sign splits", "k=a=b", "\n", 0, {{"k", "a=b"}}},
      {"spaces then tabs around the parts", "  k\t =  v ", "\n", 0, {{"k", "v"}}},
      {"trailing tab goes after trailing spaces", "k \t=v", "\n", 0, {{"k ", "v"}}},
      {"space behind a leading tab stays", "\t k=v", "\n", 0, {{" k", "v"}}},
      {"carriage return stays", "a=1\r\n", "\n", 0, {{"a", "1\r"}}},
      {"separator text", "a=1;;b=2", ";;", 0, {{"a", "1"}, {"b", "2"}}},
      {"prefix marks the real separators", "a=1\\;b=2;c=3\\;d", ";", '\\',
       {{"a", "1"}, {"b", "2;c=3"}, {"d", ""}}},
      {"empty separator takes the whole text", "a=1\nb=2", "", 0, {{"a", "1\nb=2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStringMap map(c.text, c.separator, c.prefix);
    EXPECT_EQ(entriesOf(map), c.expected);
    EXPECT_EQ(map.separator(), c.separator);
  }
  const CStringMap map("a = 1\nb=2\n\nb=3", "\n");
  // The duplicates are kept, and the first, "2", answers.
  EXPECT_EQ(map.value("b"), "2");
}

TEST(CStringMap, ParseAddsWhileAssignTextReplaces) {
  CStringMap map("a=1", "\n");
  EXPECT_TRUE(map.addText("a=2"));
  // addText keeps "a=1" and places the new "a=2" after it.
  EXPECT_EQ(entriesOf(map), (Entries{{"a", "1"}, {"a", "2"}}));
  EXPECT_TRUE(map.assignText("b=3"));
  EXPECT_EQ(entriesOf(map), (Entries{{"b", "3"}}));

  // A seven-byte text with a NUL in the middle: set parses only up to the NUL, so "d=5" is never
  // seen.
  map.set(std::string("c=4\0d=5", 7));
  EXPECT_EQ(entriesOf(map), (Entries{{"b", "3"}, {"c", "4"}})) << "set stops at NUL";
  CObject& object = map;
  // Called through a CObject reference, set still ends in parsing, and "e" becomes a key with an
  // empty value.
  object.set("e");
  EXPECT_TRUE(map.contains("e"));
}

// The text may be one of the map's own values: it is read before the entries are replaced.
TEST(CStringMap, AssignTextFromItsOwnValue) {
  CStringMap map;
  // The saved value holds three lines that assignText must read from the very map it replaces.
  map["saved"] = "alpha=the first value\nbeta=the second value\ngamma=the third value";
  EXPECT_TRUE(map.assignText(map.value("saved")));
  EXPECT_EQ(entriesOf(map), (Entries{{"alpha", "the first value"},
                                     {"beta", "the second value"},
                                     {"gamma", "the third value"}}));
}

TEST(CStringMap, FirstOfEquivalentKeysAnswersAndIsWritten) {
  CStringMap map;
  map.insert("b", "1");
  map.insert("b", "2");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.value("b"), "1");
  map.setString("b", "3");
  // setString writes the first of the two "b" entries and leaves the second.
  EXPECT_EQ(entriesOf(map), (Entries{{"b", "3"}, {"b", "2"}}));
  map.insertAll(mapOf({{"b", "9"}}));
  // insertAll writes through operator[] too, so again only the first "b" changes.
  EXPECT_EQ(entriesOf(map), (Entries{{"b", "9"}, {"b", "2"}}));
  map.insertAll(mapOf({{"a", "x"}, {"a", "y"}}));
  EXPECT_EQ(map.value("a"), "y") << "last of the other map's entries wins";
  EXPECT_EQ(map.count("a"), 1u);

  std::string& created = map["new"];
  EXPECT_EQ(created, "");
  EXPECT_TRUE(map.contains("new"));
  // For valueOr an empty value counts as missing, even though contains sees the key.
  EXPECT_EQ(map.valueOr("new", "fallback"), "fallback");
  EXPECT_EQ(map.getString("b", "fallback"), "9");
  EXPECT_EQ(map.valueOr("missing", "fallback"), "fallback");
  EXPECT_EQ(&map.value("missing"), &map.missingValue("other")) << "one shared empty text";
}

TEST(CStringMap, CombiningMaps) {
  CStringMap left("k=1", "\n");
  const CStringMap right("k=2!;z=3", ";", '!');

  CStringMap appended(left);
  appended.appendAll(right);
  // appendAll keeps duplicates, places the right map's "k=2" after the left map's "k=1", and keeps
  // the left map's separator.
  EXPECT_EQ(entriesOf(appended), (Entries{{"k", "1"}, {"k", "2"}, {"z", "3"}}));
  EXPECT_EQ(appended.separator(), "\n");

  const CStringMap sum = left + right;
  EXPECT_EQ(entriesOf(sum), entriesOf(appended));
  // The sum is a copy of the left operand with the right one added, so it ends with the right
  // operand's separator and prefix.
  EXPECT_EQ(sum.separator(), ";");
  EXPECT_EQ(sum.prefix(), '!');
  EXPECT_EQ(entriesOf(left), (Entries{{"k", "1"}})) << "+ leaves its operands";

  // Appending a map to itself doubles it once instead of reading on into the entries it just
  // added.
  left += left;
  EXPECT_EQ(entriesOf(left), (Entries{{"k", "1"}, {"k", "1"}}));
  // Self-assignment changes nothing.
  left.assign(left);
  EXPECT_EQ(left.size(), 2u);
}

TEST(CStringMap, LowerBoundEraseAndClear) {
  CStringMap map = mapOf({{"b", "1"}, {"D", "2"}, {"d", "3"}}, true);
  // In the folded map "D" and "d" are equivalent and "D" was inserted first, so lowerBound("c")
  // lands on "D".
  EXPECT_EQ(map.lowerBound("c")->first, "D");
  EXPECT_EQ(map.lowerBound("B")->second, "1");
  EXPECT_EQ(map.lowerBound("e"), map.end());
  const CStringMap& constant = map;
  EXPECT_EQ(constant.lowerBound("a")->first, "b");

  // Erasing by key removes every equivalent entry, "D" and "d" both.
  EXPECT_EQ(map.erase("D"), 2u) << "erase takes every equivalent key";
  EXPECT_EQ(entriesOf(map), (Entries{{"b", "1"}}));
  map.clear();
  EXPECT_TRUE(map.empty());
}

TEST(CStringMap, IntegerGettersWithAndWithoutDefault) {
  // Each key holds one kind of input: empty, well formed, not a number, trailing letters,
  // negative, or too large for a narrower type.
  const CStringMap map(
      "empty=\nseven=7\nabc=abc\ntrail=12x\nneg=-1\nbig=65536\nshortbig=40000\nu16=65535\n"
      "huge=-9223372036854775808",
      "\n");
  EXPECT_EQ(map.getLong("missing", 7), 7);
  EXPECT_EQ(map.getLong("empty", 7), 7);
  EXPECT_EQ(map.getLong("seven", 3), 7);
  EXPECT_EQ(map.getLong("missing"), 0);
  EXPECT_EQ(map.getLong("neg"), -1);
  EXPECT_EQ(map.getULong("missing", 4000000000u), 4000000000u);
  EXPECT_EQ(map.getULong("seven"), 7u);
  EXPECT_EQ(map.getUShort("missing", 69), 69);
  EXPECT_EQ(map.getUShort("u16", 1), 65535);
  EXPECT_EQ(map.getShort("neg"), -1);
  EXPECT_EQ(map.getShort("empty", -5), -5);
  // The lowest int64 still parses, at the very edge of the type.
  EXPECT_EQ(map.getInt64("huge"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(map.getInt64("empty", -2), -2);
  EXPECT_EQ(map.getUInt64("missing"), 0u);
  EXPECT_EQ(map.getUInt64("seven", 1), 7u);

  struct Case {
    const char* name;
    std::function<void()> read;
  };
  // Each failure throws CException whether or not a default was given, since a default answers
  // only missing or empty values.
  const Case failures[] = {
      {"letters", [&] { map.getLong("abc", 7); }},
      {"trailing letters", [&] { map.getLong("trail", 7); }},
      {"trailing letters without default", [&] { map.getLong("trail"); }},
      {"negative unsigned", [&] { map.getULong("neg", 1); }},
      {"over 16 bits", [&] { map.getUShort("big", 1); }},
      {"over signed 16 bits", [&] { map.getShort("shortbig"); }},
      {"int64 letters", [&] { map.getInt64("abc", 0); }},
      {"uint64 negative", [&] { map.getUInt64("neg"); }},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.read(), CException);
  }
}

TEST(CStringMap, BooleanFloatingPathAndTimeGetters) {
  const CStringMap map(
      "t1=true\nt2=TRUE\nt3=True\nyes=yes\none=1\nmixed=tRUE\nempty=\nx=x\nthree=3x\n"
      "pi=3.25\npath=/tmp/dir/\\/\nroot=/\nstamp=86400",
      "\n");
  for (const char* key : {"t1", "t2", "t3"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(map.getBool(key));
    EXPECT_TRUE(map.getBoolDefault(key, false));
  }
  // Mixed case, "yes" and "1" read false just as empty and missing values do.
  for (const char* key : {"yes", "one", "mixed", "empty", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(map.getBool(key));
  }
  EXPECT_TRUE(map.getBoolDefault("missing", true));
  // An empty but present value is not missing, so the default true does not apply.
  EXPECT_FALSE(map.getBoolDefault("empty", true));

  // A text that is no number answers getDouble's default, while getFloat on the same text gives 0
  // below.
  EXPECT_EQ(map.getDouble("x", 2.5), 2.5);
  EXPECT_EQ(map.getDouble("three", 2.5), 3.0);
  EXPECT_EQ(map.getDouble("empty", 2.5), 2.5);
  EXPECT_EQ(map.getDouble("pi", 0), 3.25);
  EXPECT_EQ(map.getFloat("x", 2.5f), 0.0f);
  EXPECT_EQ(map.getFloat("missing", 2.5f), 2.5f);
  EXPECT_EQ(map.getFloat("pi", 0), 3.25f);

  EXPECT_EQ(map.getPath("path", "x"), "/tmp/dir");
  // "/" is trimmed to nothing, and the empty result is returned rather than the default.
  EXPECT_EQ(map.getPath("root", "x"), "");
  // The default is trimmed too, so "def//" gives "def".
  EXPECT_EQ(map.getPath("empty", "def//"), "def");

  EXPECT_EQ(map.getTime("stamp", CTimeT(5)), CTimeT(86400));
  EXPECT_EQ(map.getTime("missing", CTimeT(5)), CTimeT(5));
}

TEST(CStringMap, DurationsInMicroseconds) {
  struct Case {
    const char* text;
    uint32_t expected;  // with the default 99
  };
  // Each row is read with default 99. A unit other than none, "s", "ms" or "us", a blank inside
  // the value, or a product above 32 bits all give 99.
  const Case cases[] = {
      {"7", 7000000u},
      {"7s", 7000000u},
      {"7ms", 7000u},
      {"7us", 7u},
      {"1s2", 12000000u},
      {"", 0u},
      {"7 s", 99u},
      {"7m", 99u},
      {"4294s", 4294000000u},
      {"4294967295us", 4294967295u},
      // Would wrap modulo 2^32 to a short, plausible time-out.
      {"4295s", 99u},
      {"4294968ms", 99u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CStringMap map;
    map.set("d", c.text);
    EXPECT_EQ(map.getDuration("d", 99u), c.expected);
  }
  // 4294967296 is one more than the largest 32-bit count, so reading the digits throws before any
  // unit is applied.
  const CStringMap map("d=4294967296us", "\n");
  EXPECT_EQ(map.getDuration("missing", 99u), 99u);
  EXPECT_THROW(map.getDuration("d", 99u), CException) << "digits beyond 32 bits";
}

TEST(CStringMap, SettersStoreTheirFormats) {
  struct Case {
    const char* name;
    std::function<void(CStringMap&)> store;
    const char* text;
  };
  const Case cases[] = {
      {"bool true", [](CStringMap& m) { m.setBool("k", true); }, "true"},
      {"bool false", [](CStringMap& m) { m.setBool("k", false); }, "false"},
      {"long", [](CStringMap& m) { m.setLong("k", std::numeric_limits<int32_t>::min()); },
       "-2147483648"},
      {"short", [](CStringMap& m) { m.setShort("k", -32768); }, "-32768"},
      {"ulong", [](CStringMap& m) { m.setULong("k", 4294967295u); }, "4294967295"},
      {"ushort keeps 32 bits", [](CStringMap& m) { m.setUShort("k", 70000); }, "70000"},
      {"ushort value narrows", [](CStringMap& m) { m.setUShortValue("k", 70000); }, "4464"},
      {"int64", [](CStringMap& m) { m.setInt64("k", std::numeric_limits<int64_t>::min()); },
       "-9223372036854775808"},
      {"uint64", [](CStringMap& m) { m.setUInt64("k", std::numeric_limits<uint64_t>::max()); },
       "18446744073709551615"},
      {"float", [](CStringMap& m) { m.setFloat("k", 2.5f); }, "2.5"},
      {"double keeps 17 digits", [](CStringMap& m) { m.setDouble("k", 0.1); },
       "0.10000000000000001"},
      {"microseconds", [](CStringMap& m) { m.setDurationUs("k", 5); }, "5us"},
      {"milliseconds", [](CStringMap& m) { m.setDurationMs("k", 250); }, "250ms"},
      {"seconds", [](CStringMap& m) { m.setDurationS("k", 4294967295u); }, "4294967295s"},
      {"time", [](CStringMap& m) { m.setTime("k", CTimeT(-1)); }, "-1"},
      {"text", [](CStringMap& m) { m.set("k", "v"); }, "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two "k" entries check that each setter writes through operator[]: the first entry
    // changes and the second stays "second".
    CStringMap map("k=old\nk=second", "\n");
    c.store(map);
    EXPECT_EQ(entriesOf(map), (Entries{{"k", c.text}, {"k", "second"}}));
  }

  CStringMap map;
  map.setDurationMs("t", 250);
  // Values round-trip: "250ms" reads back as 250000 microseconds, and the 17-digit double reads
  // back as exactly 0.1.
  EXPECT_EQ(map.getDuration("t", 0), 250000u);
  map.setDouble("d", 0.1);
  EXPECT_EQ(map.getDouble("d", 0), 0.1);
}

// Configuration files are written with a '.', also by a program that follows its user's locale.
TEST(CStringMap, FloatingValuesUseAPointInEveryLocale) {
  for (const char* name : testsupport::kDecimalCommaLocales) {
    SCOPED_TRACE(name);
    const testsupport::ProcessLocale locale(name);
    // A locale that is not installed skips the test rather than failing it.
    if (!locale.active()) GTEST_SKIP() << locale.missingReason();

    CStringMap map("half=1.5\nquarter=-0.25\ncomma=1,5\nexponent=2.5e2x", "\n");
    EXPECT_EQ(map.getDouble("half", 9), 1.5);
    EXPECT_EQ(map.getDouble("quarter", 9), -0.25);
    // Reading stops at the comma in every locale, so "1,5" gives 1. "2.5e2x" below reads the
    // exponent and ignores the trailing "x".
    EXPECT_EQ(map.getDouble("comma", 9), 1.0) << "read up to the comma, as in any locale";
    EXPECT_EQ(map.getDouble("exponent", 9), 250.0);
    EXPECT_EQ(map.getFloat("half", 9), 1.5f);
    EXPECT_EQ(map.getFloat("comma", 9), 1.0f);

    map.setDouble("d", 0.1);
    map.setFloat("f", 2.5f);
    // The stored texts keep a '.' although the process locale uses a decimal comma.
    EXPECT_EQ(map.value("d"), "0.10000000000000001");
    EXPECT_EQ(map.value("f"), "2.5");
    EXPECT_EQ(map.getDouble("d", 9), 0.1);
  }
}

TEST(CStringMap, TextFormAndRoundTrip) {
  const CStringMap ab = mapOf({{"b", "2"}, {"a", "1"}});
  EXPECT_EQ(ab.string(), "a=1\nb=2\n");
  EXPECT_EQ(ab.toText(), "a=1\nb=2\n");
  EXPECT_EQ(CStringMap().string(), "");
  EXPECT_EQ(mapOf({{"a", "1"}}).toTextWrapped("'"), "'a=1'\n");
  EXPECT_EQ(ab.toTextWrapped(""), ab.string());
  std::string out = "left over";
  ab.toText(out);
  EXPECT_EQ(out, "a=1\nb=2\n");

  // Each sample is printed, reparsed with the same separator and case rule, and must give the same
  // entries and text. Duplicates, an empty value, an empty key and a key without '=' all survive.
  const CStringMap samples[] = {
      ab,
      CStringMap("key=value with = sign;empty=;dup=1;dup=2;=nokey", ";"),
      CStringMap("x=1||y=a b||z", "||", 0, true),
  };
  for (const CStringMap& original : samples) {
    SCOPED_TRACE(original.string());
    CStringMap reread(original.string(), original.separator().c_str(), 0,
                      original.ignoresCase());
    EXPECT_EQ(entriesOf(reread), entriesOf(original));
    EXPECT_EQ(reread.string(), original.string());
  }
}

TEST(CStringMap, ExpandTextReplacesReferencesOnce) {
  const CStringMap map = mapOf({{"a", "A"}, {"b", "x%b%y"}, {"c", "%a%"}});
  EXPECT_EQ(map.expandText("[%a%|%a%]"), "[A|A]");
  EXPECT_EQ(map.expandText("tab\\there"), "tab\there");
  // The value "x%b%y" brings in "%b%" again, but the result is never searched, so expansion stops
  // after one step.
  EXPECT_EQ(map.expandText("%b%"), "x%b%y") << "a value naming its own key ends";
  // Entries work in map order: c's value inserts a reference to a, which came earlier.
  EXPECT_EQ(map.expandText("%c%"), "%a%");
  // Placeholders match keys by the map's case rule; this exact map has no "A", so "%A%" stays.
  EXPECT_EQ(map.expandText("%A%"), "%A%");
  // Text that the escape processing rejects throws CException before any placeholder is looked at.
  EXPECT_THROW(map.expandText("\\x4"), CException);
}

// Every placeholder of the given text is replaced once, and what a replacement brings in is never
// searched: a later key's placeholder inside an earlier key's value stays, so a chain of values
// that each name the next twice cannot make the text grow by doubling (2^19 copies of "x" below).
TEST(CStringMap, ExpandTextNeverSearchesWhatAReplacementBroughtIn) {
  CStringMap chain;
  for (int i = 0; i < 19; ++i) {
    char key[8];
    char next[8];
    std::snprintf(key, sizeof key, "k%02d", i);
    std::snprintf(next, sizeof next, "k%02d", i + 1);
    // Keys run "k00" to "k18", each value naming the next key twice, as "%k01%%k01%" does; "k19"
    // ends the chain with "x".
    chain.insert(key, std::string("%") + next + "%%" + next + "%");
  }
  chain.insert("k19", "x");
  // Keys sort as "0", "a", "b", "c", "d", so "0" comes before every letter key and claims overlaps
  // first; the two "d" entries keep their insertion order.
  const CStringMap others =
      mapOf({{"a", "%b%"}, {"b", "B"}, {"c", "C"}, {"0", "%"}, {"d", "1"}, {"d", "2"}});
  struct Case {
    const char* name;
    const CStringMap& map;
    const char* text;
    const char* expected;
  };
  // In "%0%c%", key "0" records its placeholder at 0 with length 3, and "%c%" found at 2 overlaps
  // it and is skipped. The result is "%" then "c%", which is not searched again.
  const Case cases[] = {
      {"chain: the first link only", chain, "%k00%", "%k01%%k01%"},
      {"chain: each placeholder of the text once", chain, "%k00%|%k18%|%k19%",
       "%k01%%k01%|%k19%%k19%|x"},
      {"a later key named in an earlier value", others, "%a%", "%b%"},
      {"a value and the text around it make no placeholder", others, "%0%c%", "%c%"},
      {"placeholders side by side", others, "%b%%c%%b%", "BCB"},
      {"overlapping placeholders: the earlier key takes the shared %", others, "%b%c%", "Bc%"},
      {"of two entries with one key the first answers", others, "%d%", "1"},
      {"unknown and unclosed placeholders stay", others, "%e% 100%", "%e% 100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.map.expandText(c.text), c.expected);
  }
}

}  // namespace
}  // namespace qelm
