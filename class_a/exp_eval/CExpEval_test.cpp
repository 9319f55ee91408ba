/*
 * Tests of the evaluator's function registry and of CMultiVariant, the list that carries arguments
 * and results. functionNames() lists the 46 built-ins sorted by their bytes, not in the order they
 * are listed here. callback() looks a name up exactly, as given. A name it does not find fails as
 * a runtime error from a static site, and neither list is touched. Registering a name that is
 * already there replaces its entry, and an exception a callback throws reaches the caller as it
 * was thrown. The last test checks that copies of a list are deep and that a list can be appended
 * to itself.
 */
#include "exp_eval/CExpEval.h"

#include "extended/CClientController.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CVariant;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;

// The 46 built-in names. The first test compares a sorted copy of this list with functionNames(),
// so only the set of names is checked, not the order in which they appear here.
const std::vector<std::string> kRegistrationOrder = {
    "COND",
    "UCASE",
    "LCASE",
    "BASE64.ENCODE",
    "BASE64.DECODE",
    "ENCRYPT",
    "SENCRYPT",
    "DECRYPT",
    "SDECRYPT",
    "MD5",
    "SHA1",
    "USLEEP",
    "DATE",
    "TIME",
    "DAY",
    "MONTH",
    "YEAR",
    "IP",
    "IP.MAP",
    "IP.UNMAP",
    "BOOL",
    "INT",
    "INTEGER",
    "MAC",
    "BYTES",
    "STR",
    "STRING",
    "TEXT",
    "EVAL",
    "VALUE",
    "LEFT",
    "MID",
    "RIGHT",
    "LEN",
    "INSTR",
    "STARTSWITH",
    "IF",
    "PRINT",
    "LOG",
    "DEFAULT",
    "FILE.EXISTS",
    "MATCH",
    "UNKNOWN",
    "TIME.UTC",
    "TIME.FORMAT.UTC",
    "TIME.FORMAT.LOCAL",
};

// What a call of `name` with no arguments throws, as its report.
std::string callFailure(CExpEval& evaluator, const std::string& name) {
  CMultiVariant result;
  CMultiVariant arguments;
  return failureOf([&] { evaluator.callback(result, name, arguments); });
}

// Appends 1 and then the last argument, and removes that argument from the list. One call
// therefore leaves two results and uses up one argument, which lets a test check that every result
// is kept.
void pushTwo(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  result.push_back(CVariant(int64_t{1}));
  result.push_back(arguments.back());
  arguments.pop_back();
}

// Ignores its arguments and gives 42, so a LEN call that returns 42 shows the registration
// replaced the built-in.
void replacedLen(CExpEval*, CMultiVariant& result, CMultiVariant&) {
  result.push_back(CVariant(int64_t{42}));
}

TEST(CExpEval, RegistersTheBuiltinNamesInByteOrder) {
  CExpEval evaluator(nullptr);
  const std::vector<std::string> names = evaluator.functionNames();
  ASSERT_EQ(names.size(), 46u);
  std::vector<std::string> sorted = kRegistrationOrder;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted);
  // Byte order: "BASE64.DECODE" comes before "BASE64.ENCODE" because 'D' is less than 'E', and
  // both come before "BOOL" because 'A' is less than 'O'.
  EXPECT_EQ(names.front(), "BASE64.DECODE");
  EXPECT_EQ(names[1], "BASE64.ENCODE");
  EXPECT_EQ(names[2], "BOOL");
  EXPECT_EQ(names.back(), "YEAR");
}

// Names are listed in the order of their bytes taken as unsigned: capitals before small letters,
// a name before its longer forms, bytes above 127 last; names differing only in case are two.
TEST(CExpEval, FunctionNamesFollowTheirBytes) {
  CExpEval evaluator(nullptr);
  const std::vector<std::string> added = {"\xE9", "b", "B", "TIME.", "_"};
  for (const std::string& name : added) evaluator.registerFunction(name, &pushTwo);
  // The expected order: "B", then "TIME" before its longer forms, then "YEAR", then "_" (0x5F),
  // which sorts after the capitals and before "b", and the byte above 127 last.
  const std::vector<std::string> watched = {
      "B", "TIME", "TIME.", "TIME.FORMAT.LOCAL", "TIME.FORMAT.UTC", "TIME.UTC", "YEAR",
      "_", "b",    "\xE9"};
  std::vector<std::string> seen;
  for (const std::string& name : evaluator.functionNames()) {
    if (std::find(watched.begin(), watched.end(), name) != watched.end()) seen.push_back(name);
  }
  EXPECT_EQ(seen, watched);
  // Each added name is new, so the count grows from 46 to 51.
  EXPECT_EQ(evaluator.functionNames().size(), 46u + added.size());
}

TEST(CExpEval, UnknownNamesFailAsRuntimeErrors) {
  CExpEval evaluator(nullptr);
  // The lookup is case-sensitive, so "ucase" does not find "UCASE". An empty name fails the same
  // way.
  EXPECT_EQ(callFailure(evaluator, "ucase"), "Runtime error. (Unknown function 'ucase'.)");
  EXPECT_EQ(callFailure(evaluator, ""), "Runtime error. (Unknown function ''.)");
  CMultiVariant result;
  CMultiVariant arguments;
  arguments.push_back(CVariant(true));
  // The trailing blank is not trimmed, so the lookup misses even though the argument list is not
  // empty. The static callback records the origin "static" and no object.
  const qelm::CException e = exceptionOf([&] { evaluator.callback(result, "UCASE ", arguments); });
  EXPECT_EQ(e.origin(), "static");
  EXPECT_EQ(e.object(), nullptr);
  EXPECT_EQ(e.function(), "CExpEval::callback");
  EXPECT_EQ(e.module(), "exp_eval");
  EXPECT_EQ(e.message().module(), "exp_eval");
  EXPECT_EQ(e.file(), "class_a/exp_eval/CExpEval");
  EXPECT_EQ(e.severity(), qelm::CException::severityError);
  EXPECT_EQ(arguments.size(), 1u) << "the lists are not touched";
  EXPECT_TRUE(result.empty());
}

TEST(CExpEval, RegistrationReplacesAndResultsKeepEveryValue) {
  CExpEval evaluator(nullptr);
  // LEN replaces the built-in entry and PAIR adds a new one, so the count is 46 + 1 = 47.
  evaluator.registerFunction("LEN", &replacedLen);
  evaluator.registerFunction("PAIR", &pushTwo);
  EXPECT_EQ(evaluator.functionNames().size(), 47u);

  CMultiVariant result;
  CMultiVariant arguments;
  evaluator.callback(result, "LEN", arguments);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.back().integer(), 42);

  evaluator.registerFunction("PAIR", &pushTwo);
  EXPECT_EQ(evaluator.functionNames().size(), 47u) << "same name, same entry";
  result.clear();
  arguments.push_back(CVariant(int64_t{9}));
  evaluator.callback(result, "PAIR", arguments);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result.begin()->integer(), 1);
  EXPECT_EQ(result.back().integer(), 9) << "the call's value is the last appended";
  EXPECT_TRUE(arguments.empty());
}

TEST(CExpEval, ACallbacksExceptionPassesUnchanged) {
  CExpEval evaluator(nullptr);
  // The callback throws its own module and function. The checks below show callback() neither
  // wraps nor rewrites them.
  evaluator.registerFunction("FAIL", [](CExpEval*, CMultiVariant&, CMultiVariant&) {
    qelm::CException e;
    e.setMessage(qelm::CMessage("Own failure.", "tftp_client"));
    e.setFunction("test::fail");
    throw e;
  });
  const qelm::CException e = exceptionOf([&] {
    CMultiVariant result;
    CMultiVariant arguments;
    evaluator.callback(result, "FAIL", arguments);
  });
  EXPECT_EQ(e.report(), "Own failure.");
  EXPECT_EQ(e.function(), "test::fail");
  EXPECT_EQ(e.message().module(), "tftp_client");
}

// The evaluator keeps the controller pointer it was built with and owns a cipher that starts
// without a key.
TEST(CExpEval, KeepsItsControllerAndAnUnkeyedCipher) {
  CClientController controller;
  CExpEval evaluator(&controller);
  EXPECT_EQ(evaluator.controller(), &controller);
  ASSERT_NE(evaluator.cipher(), nullptr);
  EXPECT_FALSE(evaluator.cipher()->hasKey());
}

TEST(CMultiVariant, ListOperations) {
  CMultiVariant list;
  // pop_back on an empty list is allowed and leaves the list empty.
  list.pop_back();
  EXPECT_TRUE(list.empty());

  CMultiVariant values;
  for (int64_t i = 1; i <= 3; ++i) values.push_back(CVariant(i));
  list.append(values);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.begin()->integer(), 1);
  EXPECT_EQ(list.rbegin()->integer(), 3);

  CMultiVariant copy(list);
  copy.back() = CVariant(int64_t{30});
  EXPECT_EQ(list.back().integer(), 3) << "copies are deep";
  list = copy;
  EXPECT_EQ(list.back().integer(), 30);

  // Appending the list to itself doubles it: {1, 2, 30} becomes {1, 2, 30, 1, 2, 30}, which reads
  // 30, 2, 1, 30, 2, 1 backwards.
  list.append(list);
  std::vector<int64_t> seen;
  for (auto it = list.rbegin(); it != list.rend(); ++it) seen.push_back(it->integer());
  EXPECT_EQ(seen, (std::vector<int64_t>{30, 2, 1, 30, 2, 1}));

  list.pop_back();
  EXPECT_EQ(list.size(), 5u);
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
