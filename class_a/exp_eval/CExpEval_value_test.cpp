/*
 * Tests the VALUE built-in and CExpEval::_readValue against files written into a temporary folder.
 * Lookups through _readValue show whether a key was found and its untrimmed value text. Calls
 * through VALUE show the deduced type, the nested evaluation of bracketed values, and the reports
 * of files that cannot be opened or read. Failures are checked for their errno, function, module,
 * origin and throw site.
 */
#include "exp_eval/CExpEval.h"
#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/builtin_test.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using builtintest::call;
using builtintest::report;
using builtintest::shownList;
using builtintest::str;
using builtintest::textValue;
using builtintest::value;
using qelm::CExpEval;
using Shown = std::vector<std::string>;

// Each test gets its own temporary folder and an evaluator made without a controller.
class CExpEvalValue : public ::testing::Test {
 protected:
  // The file `name` in the test's folder holding `content`; its path.
  std::string file(const std::string& content, const std::string& name = "values") {
    return _folder.write(name, content);
  }
  // What VALUE yields for `key` in the file at `path`.
  std::string valueOf(const std::string& path, const std::string& key) {
    return value(_evaluator, "VALUE", {str(path), str(key)});
  }
  // What the file lookup gives for `key`: "found:" or "not found:" and the value text.
  std::string lookUp(const std::string& path, const std::string& key) {
    // _readValue clears its output first, so left over never shows up in a result; seeing it would
    // mean the output was not reset.
    std::string text = "left over";
    const bool found = CExpEval::_readValue(path, key, text);
    return (found ? "found:" : "not found:") + text;
  }

  testsupport::TempDir _folder;
  CExpEval _evaluator{nullptr};
};

TEST_F(CExpEvalValue, EntriesCommentsAndTheDefault) {
  // The key " port " is trimmed to port, but its value " 69 " is taken untrimmed and then deduced
  // as 69. Absent keys, and the commented # note line, fall back to the default 0.
  const std::string path = file("# note=1\n port = 69 \n<default>=0\n");
  EXPECT_EQ(valueOf(path, "port"), "uinteger/general:69");
  EXPECT_EQ(lookUp(path, "port"), "found: 69 ") << "the value text is taken untrimmed";
  EXPECT_EQ(valueOf(path, "host"), "uinteger/general:0");
  EXPECT_EQ(valueOf(path, "note"), "uinteger/general:0") << "a comment is no entry";
  EXPECT_EQ(valueOf(path, "# note"), "uinteger/general:0");
}

TEST_F(CExpEvalValue, LinesAreReadByTheirFirstTwoEqualsSigns) {
  struct Case {
    const char* name;
    const char* content;
    const char* key;
    const char* lookUp;
  };
  // Examples: in a=1=2 the second = ends the value, giving 1. In "<default>=1, <default>=2, k",
  // the bare k keeps the last default read, which is 2. In <default>=0=7, asking for <default>
  // first takes 0 as the default, then 7 as the key's value.
  const Case cases[] = {
      {"value ends at the next =", "a=1=2\n", "a", "found:1"},
      {"key trimmed of blanks and tabs", " \tkey\t = v\n", "key", "found: v"},
      {"blanks inside a key stay", "a b=1\n", "a b", "found:1"},
      {"keys are case-sensitive", "Key=1\n", "key", "not found:"},
      {"quotes do not protect =", "q='a=b'\n", "q", "found:'a"},
      {"; starts a comment", ";k=1\nk=2\n", "k", "found:2"},
      {"empty keys are skipped", "\n=1\n  \n=\nk=2", "k", "found:2"},
      {"the last line needs no line feed", "k=2", "k", "found:2"},
      {"CRLF ends a line like LF", "a=1\r\nk=2\r\n", "k", "found:2"},
      {"a lone CR stays", "k=2\r3\n", "k", "found:2\r3"},
      {"the first entry of a key counts", "k=1\nk=2\n", "k", "found:1"},
      {"the last default before the key counts", "<default>=1\n<default>=2\nk\n<default>=3\n", "k",
       "found:2"},
      {"a default after the key is never read", "k=5\n<default>=7\n", "k", "found:5"},
      {"a bare key takes the default", "<default>=7\nk\n", "k", "found:7"},
      {"a key with = and no value takes the default", "<default>=7\nk=\n", "k", "found:7"},
      {"a bare key without a default is empty", "k\n", "k", "found:"},
      {"the default when the key is absent", "a=1\n<default>=9\n", "k", "found:9"},
      {"the default entry's own next part", "<default>=0=7\n", "<default>", "found:7"},
      {"the default entry itself", "<default>=0\n", "<default>", "found:0"},
      {"nothing", "a=1\n# k=2\n", "k", "not found:"},
      {"an empty file", "", "k", "not found:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the same file name, values.
    EXPECT_EQ(lookUp(file(c.content), c.key), c.lookUp);
  }
}

// A zero byte in a line is an ordinary byte of the key or the value.
TEST_F(CExpEvalValue, AZeroByteIsPartOfTheLine) {
  using namespace std::string_literals;
  // The s suffix makes std::string literals whose zero bytes stay part of the text; a plain
  // literal would stop at the first zero.
  const std::string path = file("key=v\0w=z\nx\0y=1\n"s);
  std::string text;
  ASSERT_TRUE(CExpEval::_readValue(path, "key", text));
  EXPECT_EQ(text, "v\0w"s) << "the second = ends the value";
  EXPECT_EQ(lookUp(path, "x\0y"s), "found:1") << "the key is split off at the first =";
}

TEST_F(CExpEvalValue, TheTextsTypeIsDeduced) {
  // " true" still deduces to a boolean despite its blank, and 'a b' loses its quotes. An empty or
  // blank value has no type to deduce, so it fails.
  const std::string path = file("n=-5\nb= true\ns='a b'\nip=10.0.0.1\nname=\nblank= \n");
  EXPECT_EQ(valueOf(path, "n"), "integer/general:-5");
  EXPECT_EQ(valueOf(path, "b"), "boolean/general:true");
  EXPECT_EQ(valueOf(path, "s"), "string/general:a b");
  EXPECT_EQ(valueOf(path, "ip"), "ip address/ipv4:10.0.0.1");
  const std::string empty =
      "Cannot interpret variant. (Type cannot be deduced from an empty value.)";
  EXPECT_EQ(report(_evaluator, "VALUE", {str(path), str("name")}), empty);
  EXPECT_EQ(report(_evaluator, "VALUE", {str(path), str("blank")}), empty);
}

TEST_F(CExpEvalValue, NeitherKeyNorDefaultYieldsNoValue) {
  const std::string path = file("a=1\n");
  // Called directly, a lookup with neither the key nor a default gives an empty result list, not
  // an exception.
  EXPECT_TRUE(call(_evaluator, "VALUE", {str(path), str("b")}).empty());
}

TEST_F(CExpEvalValue, ABracketedValueIsEvaluatedByTheSameEvaluator) {
  // Only a value bracketed as a whole is evaluated; " [x] y" starts with a blank and ends past the
  // bracket, so it stays a string.
  const std::string path = file("expr=[1]\nsum=[1 + 2]\nlist=[1, 'b']\nplain= [x] y\n");
  EXPECT_EQ(valueOf(path, "expr"), "uinteger/general:1");
  EXPECT_EQ(valueOf(path, "plain"), "string/general:[x] y") << "not bracketed as a whole";
  // The programs' evaluator takes one operand only.
  EXPECT_EQ(report(_evaluator, "VALUE", {str(path), str("sum")}),
            "Cannot parse expression '[1 + 2]'. (Expression does not evaluate.)");

  qelm::testing::CFullExpEval full;
  EXPECT_EQ(value(full, "VALUE", {str(path), str("sum")}), "uinteger/general:3");
  EXPECT_EQ(shownList(call(full, "VALUE", {str(path), str("list")})),
            (Shown{"string/general:b", "uinteger/general:1"}))
      << "every value of the expression, the last item first";
}

// VALUE called from expression texts, where the call node fills the argument list and turns an
// empty result into the call's failure.
TEST_F(CExpEvalValue, CalledFromExpressionTexts) {
  // The text "$VALUE(...) + 1" adds 1 to the file's [1], giving 2. The no-default file shows both
  // empty-value failures, and the absent file's report ends with the system's error text.
  const std::string path = file("# note=1\n port = 69 \n<default>=0\nexpr=[1]\n");
  const std::string none = file("a=1\nname=\n", "no-default");
  struct Case {
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {"$VALUE('" + path + "', 'port')", "uinteger/general:69"},
      {"$VALUE('" + path + "', 'host')", "uinteger/general:0"},
      {"$VALUE('" + path + "', 'note')", "uinteger/general:0"},
      {"$VALUE('" + path + "', 'expr') + 1", "uinteger/general:2"},
      {"$VALUE('" + none + "', 'name')",
       "Cannot interpret variant. (Type cannot be deduced from an empty value.)"},
      {"$VALUE('" + none + "', 'b')",
       "Failed to execute function 'VALUE'. (Function did not return a result.)"},
      {"$VALUE('" + path + "')", "Failed to execute function $VALUE(). (Not enough arguments.)"},
      {"$VALUE('" + path + "', 'port', 1)",
       "Failed to execute function $VALUE(). (Too many arguments.)"},
      {"$VALUE('" + _folder.file("absent") + "', 'port')",
       "Failed to open file '" + _folder.file("absent") +
           "' when executing function $VALUE(). (No such file or directory)"},
  };
  qelm::testing::CFullExpEval full;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textValue(full, c.text), c.value);
  }
}

TEST_F(CExpEvalValue, AFileThatCannotBeReadFailsWithTheSystemsReason) {
  const std::string missing = _folder.file("absent");
  const std::string fifo = _folder.file("fifo");
  // The FIFO has no writer; opening refuses it with EINVAL instead of waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"missing", missing, ENOENT},
      {"folder", _folder.path(), EISDIR},
      {"FIFO", fifo, EINVAL},
      {"empty name", "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case checks that the report carries the system's text for the errno, and that the error
    // is thrown from _readValue's own site in module exp_eval with origin static.
    const qelm::CException e = builtintest::failure(_evaluator, "VALUE", {str(c.path), str("k")});
    EXPECT_EQ(e.report(), "Failed to open file '" + c.path +
                              "' when executing function $VALUE(). (" +
                              qelm::CException::systemErrorText(c.error) + ")");
    EXPECT_EQ(e.errorCode(), c.error);
    EXPECT_EQ(e.function(), "CExpEval::_readValue");
    EXPECT_EQ(e.message().module(), "exp_eval");
    EXPECT_EQ(e.module(), "exp_eval");
    EXPECT_EQ(e.origin(), "static");
    EXPECT_TRUE(builtintest::thrownAtOwnSite(e))
        << e.file() << ":" << e.line() << ": " << builtintest::thrownFrom(e);
  }
  // This pins the ENOENT text that the absent-file expression case above spells out.
  EXPECT_EQ(qelm::CException::systemErrorText(ENOENT), "No such file or directory");
}

// A read that fails is no end of the file: it would give the default, or nothing, in place of the
// entry. /proc/self/mem is a regular file whose first read fails (address 0 is not mapped).
TEST_F(CExpEvalValue, AFailedReadIsAnErrorAndNoEndOfTheFile) {
  const std::string path = "/proc/self/mem";
  struct stat status {};
  // The regular-file check lets the open succeed, so the failure comes from the first read and
  // carries EIO.
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  ASSERT_TRUE(S_ISREG(status.st_mode));
  const qelm::CException e = builtintest::failure(_evaluator, "VALUE", {str(path), str("k")});
  EXPECT_EQ(e.report(), "Failed to read file '" + path + "' when executing function $VALUE(). (" +
                            qelm::CException::systemErrorText(EIO) + ")");
  EXPECT_EQ(e.errorCode(), EIO);
  EXPECT_EQ(e.function(), "CExpEval::_readValue");
  EXPECT_EQ(e.module(), "exp_eval");
  EXPECT_TRUE(builtintest::thrownAtOwnSite(e))
      << e.file() << ":" << e.line() << ": " << builtintest::thrownFrom(e);
}

}  // namespace
