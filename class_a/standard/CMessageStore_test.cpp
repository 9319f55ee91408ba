/*
 * Tests load a small catalogue file through the store's file reader, then check translation and
 * its fallbacks, reports built through the catalogue, and the handling of bad records. The fixture
 * writes `kCatalogue` into a temporary folder and loads it in `SetUp`, so each fixture test starts
 * with a filled store. Table-driven tests name each case with `SCOPED_TRACE`, so a failure shows
 * which rule broke.
 */
#include "standard/CMessageStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "standard/CException.h"
#include "standard/CThrow.h"
#include "testsupport/TempDir.h"

namespace qelm {
namespace {

// Blank lines separate records, and each record exercises one rule: a missing id, an empty locale
// text, replacement by the same English text, a repeated number, repeated keys, a system text, and
// a placeholder reason.
const char kCatalogue[] =
    "# messages of the test\n"
    "id=100\n"
    "en_US=Cannot open file '%1'.\n"
    "de_DE=Datei '%1' kann nicht geoeffnet werden.\n"
    "\n"
    "en_US=Without number.\n"
    "fr_FR=\n"
    "\n"
    "id=1\n"
    "en_US=Replaced.\n"
    "\n"
    "id=2\n"
    "en_US=Replaced.\n"
    "de_DE=Ersetzt.\n"
    "\n"
    "id=2\n"
    "en_US=Same number, other text.\n"
    "\n"
    "id=3\n"
    "id=4\n"
    "en_US=First English.\n"
    "en_US=Second English.\n"
    "de_DE=Erst.\n"
    "de_DE=Zweit.\n"
    "\n"
    "id=5\n"
    "en_US=No such file or directory\n"
    "de_DE=Systemtext uebersetzt.\n"
    "\n"
    "id=6\n"
    "en_US=Missing key '%1'.\n"
    "de_DE=Schluessel '%1' fehlt.\n";

class CMessageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _folder.write("messages.txt", kCatalogue);
    // `execute` feeds each record to `processRecord`; a throw here fails every fixture test.
    _store.execute(_folder.path(), "messages.txt");
  }

  testsupport::TempDir _folder;
  CMessageStore _store;
};

TEST_F(CMessageStoreTest, TranslateAndItsFallbacks) {
  struct Case {
    const char* name;
    const char* locale;
    const char* templateText;
    int32_t id;
    const char* translated;
  };
  // Example: the record "id=3, id=4, en_US twice" gets number 3 and key "First English.", yet its
  // en_US text is "Second English." because the pair loop overwrites by locale. "Replaced." ends
  // with number 2 and "Ersetzt." from the later record.
  const Case cases[] = {
      {"locale text", "de_DE", "Cannot open file '%1'.", 100,
       "Datei '%1' kann nicht geoeffnet werden."},
      {"locale without text falls back to English", "it_IT", "Cannot open file '%1'.", 100,
       "Cannot open file '%1'."},
      {"record without id", "de_DE", "Without number.", -1, "Without number."},
      {"empty locale line gives an empty text", "fr_FR", "Without number.", -1, ""},
      {"later record with the same English text replaces", "de_DE", "Replaced.", 2, "Ersetzt."},
      {"same number with another text is kept", "en_US", "Same number, other text.", 2,
       "Same number, other text."},
      {"first id counts, key is the first en_US", "en_US", "First English.", 3, "Second English."},
      {"of a locale given twice the later stays", "de_DE", "First English.", 3, "Zweit."},
      {"the second en_US is no key", "en_US", "Second English.", -1, "Second English."},
      {"unknown template", "de_DE", "Not in the catalogue %1.", -1, "Not in the catalogue %1."},
      {"lookup is exact", "de_DE", "cannot open file '%1'.", -1, "cannot open file '%1'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _store.setLocale(c.locale);
    CMessage message(c.templateText);
    // Preset to 42 to prove that `translate` writes -1 both for unknown templates and for entries
    // without a number.
    message.setId(42);
    _store.translate(message);
    EXPECT_EQ(message.id(), c.id);
    EXPECT_EQ(message.templateText(), c.translated);
  }
}

TEST_F(CMessageStoreTest, TranslatedTemplateKeepsTheArguments) {
  _store.setLocale("de_DE");
  CMessage message("Cannot open file '%1'.");
  message << "/tmp/x";
  // Only the template is swapped; the argument "/tmp/x" stays and fills the German template's
  // placeholder.
  _store.translate(message);
  EXPECT_EQ(message.format(), "Datei '/tmp/x' kann nicht geoeffnet werden.");
}

// `report(&_store)` translates headline and reason through the catalogue; `report()` without a
// store gives the English texts.
TEST_F(CMessageStoreTest, ReportThroughTheCatalogue) {
  struct Thrower {
    [[noreturn]] void fail(int32_t code) const {
      if (code == 0) {
        QELM_THROW("Thrower::fail", CMessage("Cannot open file '%1'.") << "a.txt",
                   CMessage("Missing key '%1'.") << "id");
      }
      // With a nonzero system code the reason comes from the system, and it must stay untranslated
      // even though the catalogue holds that English text.
      QELM_THROW_SYS("Thrower::fail", code, CMessage("Cannot open file '%1'.") << "a.txt",
                     CMessage());
    }
  };
  struct Case {
    const char* name;
    int32_t code;
    const char* expected;
  };
  // The catalogue holds a German text for the English system text of ENOENT too: a reason that
  // carries a system text must stay untranslated all the same.
  const Case cases[] = {
      {"code 0 translates both", 0,
       "Datei 'a.txt' kann nicht geoeffnet werden. (Schluessel 'id' fehlt.)"},
      {"system code keeps the system text", ENOENT,
       "Datei 'a.txt' kann nicht geoeffnet werden. (No such file or directory)"},
  };
  _store.setLocale("de_DE");
  const Thrower thrower;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      thrower.fail(c.code);
    } catch (const CException& e) {
      EXPECT_EQ(e.report(&_store), c.expected);
      // Reporting through the store leaves the exception's own message in English with number -1.
      EXPECT_EQ(e.message().templateText(), "Cannot open file '%1'.");
      EXPECT_EQ(e.message().id(), -1);
      EXPECT_EQ(e.report(), c.code == 0 ? "Cannot open file 'a.txt'. (Missing key 'id'.)"
                                        : "Cannot open file 'a.txt'. (No such file or directory)");
    }
  }
}

// The second record lacks "en_US" and stops loading: the first record stays translatable, and the
// third, after the failure, is never added.
TEST(CMessageStore, RecordWithoutEnglishTextThrowsAndKeepsEarlierRecords) {
  testsupport::TempDir folder;
  folder.write("messages.txt",
               "id=1\nen_US=First.\n\n"
               "id=2\n# a comment\nde_DE=Ohne Englisch.\n\n"
               "en_US=Never read.\n");
  CMessageStore store;
  try {
    store.execute(folder.path(), "messages.txt");
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(),
              "Invalid record at line 7 in message locale file. (Missing key 'en_US'.)");
    EXPECT_EQ(e.errorCode(), 0);
    EXPECT_EQ(e.function(), "CMessageStore::_processRecord");
    EXPECT_EQ(e.file(), "class_a/standard/CMessageStore");
    EXPECT_EQ(e.module(), "standard");
    // `QELM_THROW` records the throwing object, here the store itself.
    EXPECT_EQ(e.object(), static_cast<const void*>(&store));
  }
  CMessage first("First.");
  store.translate(first);
  EXPECT_EQ(first.id(), 1);
  CMessage never("Never read.");
  never.setId(9);
  store.translate(never);
  EXPECT_EQ(never.id(), -1);
}

// Each id is rejected by the conversion: not numeric, one past the largest 32-bit signed value
// (2147483647), or with trailing text.
TEST(CMessageStore, BadNumbersThrowTheConversionFailure) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"not a number", "id=abc\nen_US=A.\n"},
      {"beyond 32 bits", "id=2147483648\nen_US=A.\n"},
      {"trailing text", "id=12x\nen_US=A.\n"},
  };
  testsupport::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("messages.txt", c.content);
    CMessageStore store;
    EXPECT_THROW(store.execute(folder.path(), "messages.txt"), CException);
    CMessage message("A.");
    store.translate(message);
    EXPECT_EQ(message.id(), -1);
    // The message stays unknown, which shows the failed record inserted nothing.
    EXPECT_EQ(message.templateText(), "A.") << "a failed record adds nothing";
  }
}

}  // namespace
}  // namespace qelm
