/*
 * Tests `CMessage`'s fixed argument store and its formatting: the 100-argument limit, the
 * 1024-byte store, long texts kept on the heap behind 8-aligned slots, placeholder substitution,
 * the rendering of each argument type, copying, clearing and module words. Failed pushes must
 * throw a `CException` that names the message and must leave the message unchanged. `reasonOf` and
 * `headlineOf` format an exception's messages so that whole texts can be compared.
 */
#include "standard/CMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "standard/CException.h"
#include "standard/CObject.h"
#include "testsupport/ProcessLocale.h"

#if defined(__SANITIZE_ADDRESS__)
// The flag is set under GCC's `__SANITIZE_ADDRESS__` or Clang's `__has_feature`, so the leak test
// can call the LeakSanitizer interface.
#define QELM_TEST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELM_TEST_LEAK_CHECKER 1
#endif
#endif
#ifdef QELM_TEST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace qelm {
namespace {

// Formats a copy of the reason with its arguments filled in.
std::string reasonOf(const CException& e) {
  CMessage reason(e.reason());
  return reason.format();
}
std::string headlineOf(const CException& e) {
  CMessage headline(e.message());
  return headline.format();
}

// The limit is 100 arguments; the refused push leaves the count at 100.
TEST(CMessage, HundredArgumentsFitAndTheNextIsRefused) {
  CMessage m("x");
  for (int i = 0; i < 100; ++i) m << i;
  try {
    m << 100;
    FAIL() << "the 101st argument was accepted";
  } catch (const CException& e) {
    EXPECT_EQ(reasonOf(e), "Too many arguments.");
    EXPECT_EQ(headlineOf(e), "Cannot process message argument for message 'x'.");
    EXPECT_EQ(e.function(), "CMessage::_checkSpace");
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.object(), &m);
  }
  EXPECT_EQ(m.argumentCount(), 100u);
}

// Example: a 199-character text takes 200 store bytes, while a 200-character text moves to the
// heap and takes a 16-byte slot, so the count goes from 200 to 216.
TEST(CMessage, TextsMoveToTheHeapAtTwoHundredCharacters) {
  CMessage m("%1 %2");
  m << std::string(199, 'a');
  EXPECT_EQ(m.storeUsed(), 200u);
  m << std::string(200, 'b');
  EXPECT_EQ(m.storeUsed(), 216u);
  EXPECT_EQ(m.format(), std::string(199, 'a') + " " + std::string(200, 'b'));
}

// Five 199-character texts use 1000 bytes; 23 more characters take 24 bytes and reach 1024
// exactly, whereas 24 characters would need 1025 and are refused with count and usage unchanged.
TEST(CMessage, StoreFilledExactlyIsAcceptedOneByteMoreIsRefused) {
  CMessage exact("t");
  for (int i = 0; i < 5; ++i) exact << std::string(199, 'x');
  ASSERT_EQ(exact.storeUsed(), 1000u);
  exact << std::string(23, 'y');
  EXPECT_EQ(exact.storeUsed(), 1024u);

  CMessage over("t");
  for (int i = 0; i < 5; ++i) over << std::string(199, 'x');
  try {
    over << std::string(24, 'y');
    FAIL() << "a push past the store was accepted";
  } catch (const CException& e) {
    EXPECT_EQ(reasonOf(e), "Not enough buffer space.");
  }
  EXPECT_EQ(over.argumentCount(), 5u);
  EXPECT_EQ(over.storeUsed(), 1000u);
}

// A long text's slot starts at the next multiple of 8; the bytes skipped stay unused.
TEST(CMessage, ALongTextsSlotStartsOnAnEightByteBoundary) {
  // The char's bytes end below 8, so the long text's 16-byte slot runs from 8 to 24; the int then
  // adds 4 bytes, giving 28. The char is written as its code, 99.
  CMessage m("%1 %2 %3");
  m << 'c' << std::string(200, 'x');
  EXPECT_EQ(m.storeUsed(), 24u);
  m << 7;
  EXPECT_EQ(m.storeUsed(), 28u);
  EXPECT_EQ(m.format(), "99 " + std::string(200, 'x') + " 7");

  // The last slot of the store, 1008 to 1024, takes a long text after 1001 bytes or after 1008.
  for (const size_t used : {size_t{1001}, size_t{1008}}) {
    SCOPED_TRACE(used);
    CMessage full("%7");
    for (int i = 0; i < 5; ++i) full << std::string(199, 'x');
    // An empty string still takes one byte (1000 to 1001), and 7 characters take 8 (1000 to 1008).
    full << std::string(used - 1001, 'y');
    ASSERT_EQ(full.storeUsed(), used);
    full << std::string(300, 'z');
    EXPECT_EQ(full.storeUsed(), 1024u);
    EXPECT_EQ(full.format(), std::string(300, 'z'));
  }
  CMessage over("t");
  for (int i = 0; i < 5; ++i) over << std::string(199, 'x');
  over << std::string(8, 'y');
  ASSERT_EQ(over.storeUsed(), 1009u);
  try {
    over << std::string(300, 'z');
    FAIL() << "a long text past the store was accepted";
  } catch (const CException& e) {
    EXPECT_EQ(reasonOf(e), "Not enough buffer space.");
  }
  EXPECT_EQ(over.argumentCount(), 6u);
  EXPECT_EQ(over.storeUsed(), 1009u);
}

// The store is filled to 1024 bytes, so the one-byte char push fails; the headline quotes the
// template, cut to 500 characters plus "..." when it is longer.
TEST(CMessage, FullStoreNamesLongTemplateByItsFirst500Characters) {
  struct Case {
    const char* name;
    std::string templateText;
    std::string named;
  };
  const std::string long600(600, 'L');
  const Case cases[] = {
      {"long template", long600, long600.substr(0, 500) + "..."},
      {"short template", std::string(20, 's'), std::string(20, 's')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m(c.templateText);
    for (int i = 0; i < 5; ++i) m << std::string(199, 'x');
    m << std::string(23, 'y');
    try {
      m << 'c';
      FAIL();
    } catch (const CException& e) {
      EXPECT_EQ(headlineOf(e), "Cannot process message argument for message '" + c.named + "'.");
    }
  }
}

// The table shows that a placeholder repeated without a gap is replaced only once, and that
// missing arguments, "%0" and a lone "%" stay as they are; `format` and `output` agree.
TEST(CMessage, FormatsPlaceholders) {
  struct Case {
    const char* name;
    const char* templateText;
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {"placeholder twice without gap", "%1%1", {"a"}, "a%1"},
      {"placeholder twice with gap", "%1 and %1", {"a"}, "a and a"},
      {"missing argument stays", "%1 %2", {"a"}, "a %2"},
      {"zero and lone percent stay", "%0 % %1", {"a"}, "%0 % a"},
      {"no arguments", "plain %1", {}, "plain %1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m(c.templateText);
    for (const auto& a : c.args) m << a;
    EXPECT_EQ(m.format(), c.expected);
    EXPECT_EQ(m.output(), c.expected);
  }
}

// An argument's text is outside text (a path, a peer's message): it is put in as it stands and
// never searched for placeholders, alone or together with the template around it.
TEST(CMessage, ArgumentTextsAreNeverSearchedForPlaceholders) {
  // Each argument names the next one a hundred times: searched, the output would multiply by a
  // hundred with every argument.
  std::vector<std::string> growing;
  // Argument 1 is "%2" a hundred times, argument 2 is "%3" a hundred times, and argument 3 is "x";
  // the output must equal argument 1 unchanged.
  for (int i = 2; i <= 3; ++i) {
    std::string text;
    for (int n = 0; n < 100; ++n) text += "%" + std::to_string(i);
    growing.push_back(text);
  }
  growing.push_back("x");
  struct Case {
    const char* name;
    const char* templateText;
    std::vector<std::string> args;
    std::string expected;
  };
  // In "x%%1 y" the template's "%" followed by the argument "2" forms "%2", which must not then be
  // replaced by "b".
  const Case cases[] = {
      {"a later placeholder in a path", "%1: %2", {"/opt/%2/x.so", "cannot open"},
       "/opt/%2/x.so: cannot open"},
      {"an earlier placeholder", "%1 %2", {"a", "<%1>"}, "a <%1>"},
      {"the template's % before an argument's digits", "x%%1 y", {"2", "b"}, "x%2 y"},
      {"long texts naming each other", "%1", growing, growing[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMessage m(c.templateText);
    for (const auto& a : c.args) m << a;
    EXPECT_EQ(m.format(), c.expected);
  }
}

// Placeholder numbers are read whole: "%10" is argument 10, not "%1" followed by "0".
TEST(CMessage, PlaceholderOneDoesNotMatchTen) {
  CMessage m("%10|%1|%11");
  for (int i = 1; i <= 11; ++i) m << ("a" + std::to_string(i));
  EXPECT_EQ(m.format(), "a10|a1|a11");
}

TEST(CMessage, RendersEachKind) {
  CMessage m("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12");
  // Signed chars print as signed numbers (-1), bools as "true", and the smallest int64 value
  // prints in full.
  m << static_cast<char>(-1) << static_cast<unsigned char>(255) << static_cast<short>(-300)
    << static_cast<unsigned short>(65535) << -7 << 4000000000u << 2.5 << true
    << static_cast<uint64_t>(26) << static_cast<uint64_t>(5000000000ull)
    << std::numeric_limits<int64_t>::min() << "text";
  EXPECT_EQ(m.format(), "-1 255 -300 65535 -7 4000000000 2.5 true 26 5000000000 -9223372036854775808 text");
}

// The templates are the catalogue's, chosen by the configuration and not by the process's
// locale: a number in them is written alike everywhere.
TEST(CMessage, ADoubleIsWrittenWithAPointInEveryLocale) {
  // Each decimal-comma locale is made the process locale; a locale that is not installed skips the
  // test.
  for (const char* name : testsupport::kDecimalCommaLocales) {
    SCOPED_TRACE(name);
    const testsupport::ProcessLocale locale(name);
    if (!locale.active()) GTEST_SKIP() << locale.missingReason();
    CMessage m("%1 and %2");
    m << 2.5 << -1e-7;
    EXPECT_EQ(m.format(), "2.5 and -1e-07");
  }
}

TEST(CMessage, StringStopsAtFirstZeroCharacter) {
  CMessage m("[%1]");
  // A text is cut at its first zero byte, so only "ab" is pushed.
  m << std::string("ab\0cd", 5);
  EXPECT_EQ(m.format(), "[ab]");
}

TEST(CMessage, NullTextIsRefused) {
  CMessage m("x");
  const char* none = nullptr;
  try {
    // A null text is refused before it is stored, so the count stays at 0.
    m.push(none);
    FAIL();
  } catch (const CException& e) {
    EXPECT_EQ(reasonOf(e), "Invalid pointer.");
    EXPECT_EQ(headlineOf(e), "Cannot push log argument.");
  }
  EXPECT_EQ(m.argumentCount(), 0u);
}

TEST(CMessage, LongTextsSurviveCopyAssignmentAndSelfAssignment) {
  const std::string longText(300, 'z');
  auto original = std::make_unique<CMessage>("%1");
  *original << longText;
  CMessage copy(*original);
  CMessage assigned;
  // The assignment must release this heap text while it takes the original's.
  assigned << std::string(250, 'q');  // released by the assignment
  assigned = *original;
  // The original is destroyed before the copies format, so each copy must hold its own heap text.
  original.reset();
  EXPECT_EQ(copy.format(), longText);
  EXPECT_EQ(assigned.format(), longText);

  CMessage& self = copy;
  // Self-assignment goes through a reference and must keep the long text.
  copy = self;
  EXPECT_EQ(copy.format(), longText);
}

// The leak checker finds a block only through a pointer stored at an aligned address. A check
// made while messages are alive (as the fuzzers' checks between inputs are, with messages held in
// exception clones) must see the heap copies of their long texts, whatever came before them.
TEST(CMessage, LongTextsStayVisibleToTheLeakChecker) {
#ifndef QELM_TEST_LEAK_CHECKER
  GTEST_SKIP() << "needs the sanitizer build's leak checker";
#else
  std::vector<std::unique_ptr<CMessage>> messages;
  // Zero to seven chars before the long text move its slot's starting offset, so that each
  // alignment case is checked.
  for (int before = 0; before < 8; ++before) {
    messages.push_back(std::make_unique<CMessage>("[%" + std::to_string(before + 1) + "]"));
    for (int i = 0; i < before; ++i) *messages.back() << 'c';
    *messages.back() << std::string(300, 'x');
  }
  // Every message is still alive, so any block reported here is a heap text the checker failed to
  // reach.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a long text's copy looked leaked";
  for (const auto& message : messages) {
    EXPECT_EQ(message->format(), "[" + std::string(300, 'x') + "]");
  }
#endif
}

TEST(CMessage, ClearKeepsModuleWord) {
  // The second constructor argument is the module word; `clear` drops arguments, store, template
  // and number but keeps the word.
  CMessage m("tmpl", "extended");
  m << std::string(300, 'a') << 5;
  m.setId(7);
  m.clear();
  EXPECT_EQ(m.argumentCount(), 0u);
  EXPECT_EQ(m.storeUsed(), 0u);
  EXPECT_EQ(m.templateText(), "");
  EXPECT_EQ(m.id(), -1);
  EXPECT_EQ(m.module(), "extended");
}

TEST(CMessage, ModuleWordDefaults) {
  EXPECT_EQ(CMessage().module(), "standard");
  // A message built with only a template takes the word of the component this test is compiled
  // into.
  EXPECT_EQ(CMessage("t").module(), QELM_MODULE);
  EXPECT_EQ(CMessage("t", "tftp_base").module(), "tftp_base");
  EXPECT_EQ(CMessage().id(), -1);
}

// Pushed by its `string()` form; with `fail` set, `string()` throws to test a push that fails
// midway.
class CTextValue : public CObject {
 public:
  explicit CTextValue(std::string text, bool fail = false) : _text(std::move(text)), _fail(fail) {}
  void set(const std::string& text) override { _text = text; }
  std::string string() const override {
    if (_fail) {
      CException e;
      e.setMessage(CMessage("Illegal operation."));
      throw e;
    }
    return _text;
  }

 private:
  std::string _text;
  bool _fail;
};

TEST(CMessage, ValuesArePushedByTheirTextForm) {
  CMessage m("%1|%2");
  m << CTextValue("short") << CTextValue(std::string(250, 'v'));
  EXPECT_EQ(m.format(), "short|" + std::string(250, 'v'));

  // The throwing value adds nothing, and the two earlier arguments remain.
  EXPECT_THROW(m << CTextValue("x", true), CException);
  EXPECT_EQ(m.argumentCount(), 2u);
}

}  // namespace
}  // namespace qelm
