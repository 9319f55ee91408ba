/*
 * Tests the log's "file" target in two ways: built directly on a controller's evaluator and
 * written with output, and configured as the only target of a controller's log through FileLog.
 * Settings are checked in their quoted, unquoted, literal and bracketed forms. Expressions that
 * are refused, evaluated once per message, empty or failing are also covered, as is a failure that
 * fills the exception stack. Open failures from the operating system run in child processes, and
 * threads, and two logs on one file, write concurrently.
 */
#include "extended/CExtFileTarget.h"

#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/CMultiVariant.h"
#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CLogTLS.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"
#include "standard/CVariantType.h"
#include "standard/exception_test.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using logtest::RecordingTarget;
using qelm::CException;
using qelm::CMessage;
using Strings = std::vector<std::string>;

// A controller whose log writes to its "file" target with `setting`; with `expressions`, through
// an evaluator that takes whole expressions (the programs' evaluator takes one operand only).
struct FileLog {
  // The log gets the "file" target alone, the given levels, and the setting; reopenLog then builds
  // the target from them.
  explicit FileLog(const std::string& setting, const char* levels = "error,info",
                   bool expressions = false) {
    set(qelm::CConfigNames::systemLogTargets(), "file");
    set(qelm::CConfigNames::systemLogLevels(), levels);
    set("system.log.target.file", setting);
    if (expressions) {
      // No file target exists yet: the one reopenLog makes is bound to the new evaluator.
      qelm::CExpEval*& evaluator = *controller.expEvalRef();
      // The old evaluator is deleted and the controller's own pointer is replaced through the
      // reference, so later expEval calls also return the full evaluator.
      delete evaluator;
      evaluator = new qelm::testing::CFullExpEval(&controller);
    }
    controller.reopenLog();
  }
  void set(const std::string& key, const std::string& value) {
    controller.config()->set(key, value);
  }
  CSyncLog& log() { return *controller.log(); }
  qelm::CLogTarget* file() { return log().logTLS()->targets().at("file"); }

  CClientController controller;
};

// Writes one info line straight to the target's output, without going through a log or its level
// mask.
void writeOneLine(CExtFileTarget& target) {
  target.output("host", "tftpclient", 1, "master", "extended", 3, CException::severityInfo, -1, 0,
                "line");
}

TEST(CExtFileTarget, QuotedUnquotedAndLiteralSettingsNameOneFile) {
  const testsupport::TempDir dir;
  const std::string path = dir.file("a.log");
  // Seven spellings of one path: plain, quoted, quoted with outer spaces, doubly quoted, plain
  // with spaces, a single-quoted literal in brackets, and a double-quoted literal in brackets with
  // spaces around.
  const std::string settings[] = {path,
                                  "\"" + path + "\"",
                                  "  \"" + path + "\"  ",
                                  "\"\"" + path + "\"\"",
                                  "  " + path + " ",
                                  "['" + path + "']",
                                  " [ \"" + path + "\" ] "};
  CClientController controller;
  size_t expected = 0;
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    // Each round builds a fresh target that appends to the same file, so the line count grows by
    // one per setting.
    CExtFileTarget target(controller.expEval(), "file");
    target.reconfigure(setting);
    writeOneLine(target);
    EXPECT_EQ(testsupport::readFileLines(path).size(), ++expected);
  }
  // Only a.log exists, so no spelling created a file whose name holds quotes or brackets.
  EXPECT_EQ(testsupport::namesIn(dir.path()), Strings{"a.log"});
}

// A plain name is one string literal whatever it holds: nothing in it is read as an operator, a
// function call or a list, and only its outer double quotes go.
TEST(CExtFileTarget, PlainNamesAreTakenAsTheyStand) {
  // "[open.log" has no closing bracket, so it counts as a plain name, not an expression.
  const char* const names[] = {
      "a-b+c*d/2.log", "x-1 ? y : z,w == v", "$NOW().log", "back\\slash\\n.log",
      "it's.log",      "say \"hi\".log",     "'single'",   "[open.log",
  };
  CClientController controller;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const testsupport::TempDir dir;
    // The folder exists so that "a-b+c*d/2.log" is a path into it; the name is used literally, not
    // as arithmetic.
    dir.makeFolder("a-b+c*d");
    CExtFileTarget target(controller.expEval(), "file");
    target.reconfigure(dir.file(name));
    writeOneLine(target);
    EXPECT_EQ(testsupport::readFileLines(dir.file(name)).size(), 1u);
  }
}

TEST(CExtFileTarget, ExpressionTheEvaluatorRefusesDisablesTheTargetAtOpen) {
  // The controller's own evaluator takes one operand only, so it refuses "1 + 2" when the log
  // opens.
  FileLog f("[1 + 2]", "all");
  Strings journal;
  RecordingTarget recorder("rec", nullptr, &journal);
  f.log().registerTarget(&recorder);
  // The log is reopened after the recorder is registered, so the recorder hears the configure
  // failure.
  f.controller.reopenLog();
  EXPECT_FALSE(f.file()->isEnabled());
  EXPECT_EQ(journal[0],
            "rec: Failed to configure log target 'file' with setting '[1 + 2]'. This target is "
            "disabled.");
  f.log().log(CException::severityInfo, CMessage("Nowhere."), 0);
  EXPECT_EQ(journal.back(), "rec: Nowhere.") << "the others go on";
  f.log().deregisterTarget(&recorder);
}

TEST(CExtFileTarget, FailuresNameTheTargetAsTheirObject) {
  CClientController controller;
  CExtFileTarget refused(controller.expEval(), "file");
  const CException compiling = qelm::testing::exceptionOf([&] { refused.reconfigure("[1 + 2]"); });
  EXPECT_EQ(compiling.report(),
            "Cannot parse expression '[1 + 2]'. (Expression does not evaluate.)");
  // The refusal is rethrown with the target itself as the throwing object.
  EXPECT_EQ(compiling.object(), &refused);

  qelm::testing::CFullExpEval evaluator(&controller);
  CExtFileTarget failing(&evaluator, "file");
  // The full evaluator compiles "$NONE()", so this failure comes only when a line is written and
  // the name is evaluated.
  failing.reconfigure("[$NONE()]");
  const CException evaluating = qelm::testing::exceptionOf([&] { writeOneLine(failing); });
  EXPECT_EQ(evaluating.report(),
            "Cannot execute expression '[$NONE()]'. (Expression does not evaluate.)");
  EXPECT_EQ(evaluating.object(), &failing);
}

// "NEXT(prefix)": the prefix, the number of calls so far and ".log".
std::atomic<int> gNextCalls{0};
// Appends one string value to the result, built from the last argument as prefix; no argument
// gives an empty prefix.
void nextName(qelm::CExpEval*, qelm::CMultiVariant& result, qelm::CMultiVariant& arguments) {
  const std::string prefix = arguments.empty() ? std::string() : arguments.back().string();
  result.push_back(qelm::CVariant(static_cast<int>(CVariantType::kString),
                                  prefix + std::to_string(++gNextCalls) + ".log"));
}

TEST(CExtFileTarget, AComputedNameIsEvaluatedAgainForEveryMessage) {
  const testsupport::TempDir dir;
  FileLog f("[$NEXT('" + dir.file("part-") + "')]", "error,info", true);
  f.controller.expEval()->registerFunction("NEXT", &nextName);
  f.controller.reopenLog();
  // The counter is reset so that the first message's file is part-1.log.
  gNextCalls = 0;
  const char* const texts[] = {"One.", "Two.", "Three."};
  for (const char* text : texts) f.log().log(CException::severityInfo, CMessage(text), 0);
  EXPECT_TRUE(f.file()->isEnabled());
  // Three messages produce three files, so the name was evaluated once for each message.
  ASSERT_EQ(testsupport::namesIn(dir.path()), (Strings{"part-1.log", "part-2.log", "part-3.log"}));
  for (int i = 0; i < 3; ++i) {
    const Strings lines =
        testsupport::readFileLines(dir.file("part-" + std::to_string(i + 1) + ".log"));
    ASSERT_EQ(lines.size(), 1u);
    // Each file's single line ends with the message text after the closing bracket of its prefix.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(std::string(R"(\] )") + texts[i] + "$")))
        << lines[0];
  }
}

// A name that evaluates to nothing usable fails the first message: the target is disabled, the
// others are told why before they get the message, and it is not tried again.
TEST(CExtFileTarget, ComputedNamesThatAreEmptyOrFailDisableTheTarget) {
  // A literal empty string reaches the file target's own "must be specified" check. The other
  // three settings fail in evaluation: first the evaluator's own failure is told, then "Cannot
  // execute".
  const struct {
    const char* setting;
    bool expressions;
    Strings told;
  } cases[] = {
      {"[\"\"]", false, {"rec: Cannot open log file target. (File name must be specified.)"}},
      {"[]",
       false,
       {"rec: No result calculated. (Expression evaluates to nothing.)",
        "rec: Cannot execute expression '[]'. (Expression does not evaluate.)"}},
      {"[$NONE()]",
       true,
       {"rec: Failed to execute function 'NONE'. (Function did not return a result.)",
        "rec: Cannot execute expression '[$NONE()]'. (Expression does not evaluate.)"}},
      {"[$NOSUCH(1)]",
       true,
       {"rec: Runtime error. (Unknown function 'NOSUCH'.)",
        "rec: Cannot execute expression '[$NOSUCH(1)]'. (Expression does not evaluate.)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    FileLog f(c.setting, "error,info", c.expressions);
    // Every setting compiles, so the target stays enabled until the first message needs a name.
    ASSERT_TRUE(f.file()->isEnabled()) << "it compiles";
    Strings journal;
    RecordingTarget recorder("rec", nullptr, &journal);
    f.log().registerTarget(&recorder);
    f.log().log(CException::severityInfo, CMessage("Hello."), 0);
    // The second message adds only its own line, so the disabled target is not evaluated again.
    f.log().log(CException::severityInfo, CMessage("Again."), 0);
    f.log().deregisterTarget(&recorder);
    Strings expected = c.told;
    expected.push_back("rec: Hello.");
    expected.push_back("rec: Again.");
    EXPECT_EQ(journal, expected);
    EXPECT_FALSE(f.file()->isEnabled());
  }
}

// The evaluation's failure goes to the thread's exception stack while the target is still
// writing. When that push fills the stack, the notice it writes reaches this target again, whose
// name fails again: that must end with the target disabled, not recurse until the stack
// overflows.
TEST(CExtFileTarget, AComputedNameFailingOntoAFullExceptionStackEnds) {
  // "[]" evaluates to nothing with the controller's own evaluator, so every write through the file
  // target fails.
  FileLog f("[]", "error,info");
  Strings journal;
  RecordingTarget recorder("rec", nullptr, &journal);
  f.log().registerTarget(&recorder);
  CException earlier;
  earlier.setMessage(CMessage("Earlier."));
  earlier.setSeverity(CException::severityError);
  // Twenty-five entries fill the stack to its limit without a flush.
  for (int i = 0; i < 25; ++i) {
    f.controller.getExceptionFacade()->push(qelm::CExceptionPtr(new CException(earlier)));
  }
  // Evaluating the name for Hello fails and pushes the 26th entry. The notice then reaches the
  // still-enabled file target, which fails again onto a fresh stack, and that failure is written
  // first. Next come the notice and the 25 earlier entries with the first failure, then Hello.
  f.log().log(CException::severityInfo, CMessage("Hello."), 0);
  f.log().deregisterTarget(&recorder);
  EXPECT_FALSE(f.file()->isEnabled());
  // Every entry has been written, the nested ones included.
  EXPECT_EQ(f.controller.getExceptionFacade()->count(), 0u);
  const Strings failed = {"rec: No result calculated. (Expression evaluates to nothing.)",
                          "rec: Cannot execute expression '[]'. (Expression does not evaluate.)"};
  Strings expected = failed;  // the second failure, while the notice was being written
  expected.push_back(
      "rec: The exception stack is exhausted. The next 26 message(s) are from the exception "
      "stack.");
  expected.insert(expected.end(), 25, "rec: Earlier. ()");
  expected.insert(expected.end(), failed.begin(), failed.end());
  expected.push_back("rec: Hello.");
  EXPECT_EQ(journal, expected);
}

// One file failure through the log: the target is disabled, the others hear of it before the
// message itself, the file is not tried again, and reopening the log writes once the cause is
// gone. Returns what went wrong, or "".
struct FailureCase {
  // Each case pairs a way to make the setting with the system's error text for it, and a way to
  // remove the cause afterwards.
  const char* name;
  std::function<std::string(const testsupport::TempDir&)> makeSetting;
  const char* systemText;
  std::function<void(const testsupport::TempDir&, FileLog&)> removeCause;
};

// A failed mkfifo is only reported; the path is returned anyway, and the case then fails on its
// expected text.
std::string makeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) std::perror("mkfifo");
  return path;
}

// Returns the first mismatch as text, so the child process can print it.
std::string checkFailure(const FailureCase& c, const testsupport::TempDir& dir) {
  const std::string setting = c.makeSetting(dir);
  // Made before the log, so that it outlives the log on every way out.
  Strings journal;
  RecordingTarget recorder("rec", nullptr, &journal);
  FileLog f(setting);
  f.log().registerTarget(&recorder);
  f.log().log(CException::severityInfo, CMessage("Hello."), 0);
  const Strings expected = {
      "rec: Cannot open log file '" + setting + "'. (" + c.systemText + ")",
      "rec: Hello.",
  };
  // The open failure must reach the others as an error before the message itself, and it must be
  // the only extra line.
  if (journal != expected) return "told the others: " + (journal.empty() ? "" : journal[0]);
  if (recorder.outputs[0].severity != CException::severityError) return "not an error";
  if (f.file()->isEnabled()) return "still enabled";

  c.removeCause(dir, f);
  f.log().log(CException::severityInfo, CMessage("Not tried again."), 0);
  // The setting is read back from the configuration because removeCause may have changed it.
  const std::string now = f.controller.config()->value("system.log.target.file");
  if (!testsupport::readFileLines(now).empty()) return "a disabled target wrote";

  // Reopening rebuilds the target with the cause gone, so it writes again.
  f.controller.reopenLog();
  f.log().log(CException::severityInfo, CMessage("Back."), 0);
  const Strings lines = testsupport::readFileLines(now);
  f.log().deregisterTarget(&recorder);
  if (lines.size() != 1 || !std::regex_search(lines[0], std::regex(R"(\] Back\.$)"))) {
    return "after reopening: " + std::to_string(lines.size()) + " lines";
  }
  return "";
}

TEST(CExtFileTarget, FileThatCannotBeOpenedDisablesTheTargetUntilTheLogReopens) {
  // Each case makes one system error: missing folder, directory as file, path through a file, no
  // write permission, FIFO with no reader, FIFO with a reader, and an over-long name.
  const FailureCase cases[] = {
      {"missing folder", [](const testsupport::TempDir& d) { return d.file("missing/a.log"); },
       "No such file or directory",
       [](const testsupport::TempDir& d, FileLog&) { d.makeFolder("missing"); }},
      {"folder as name", [](const testsupport::TempDir& d) { return d.makeFolder("folder"); },
       "Is a directory",
       [](const testsupport::TempDir& d, FileLog&) { ::rmdir(d.file("folder").c_str()); }},
      {"path through a regular file",
       [](const testsupport::TempDir& d) { return d.write("plain", "x") + "/a.log"; },
       "Not a directory",
       [](const testsupport::TempDir& d, FileLog&) {
         ::unlink(d.file("plain").c_str());
         // The regular file is replaced by a folder of the same name, so the path becomes valid.
         d.makeFolder("plain");
       }},
      {"folder without write permission",
       [](const testsupport::TempDir& d) {
         ::chmod(d.makeFolder("locked").c_str(), 0500);
         // Mode 0500 lets the owner read and enter the folder but not create files in it.
         return d.file("locked/a.log");
       },
       "Permission denied",
       [](const testsupport::TempDir& d, FileLog&) { ::chmod(d.file("locked").c_str(), 0700); }},
      {"FIFO nobody reads", [](const testsupport::TempDir& d) { return makeFifo(d.file("fifo")); },
       "No such device or address",
       [](const testsupport::TempDir& d, FileLog&) { ::unlink(d.file("fifo").c_str()); }},
      {"FIFO somebody reads",
       [](const testsupport::TempDir& d) {
         const std::string path = makeFifo(d.file("fifo"));
         // Held open until the child that runs the case ends.
         ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return path;
       },
       "Invalid argument",
       [](const testsupport::TempDir& d, FileLog&) { ::unlink(d.file("fifo").c_str()); }},
      {"name over 255 bytes",
       [](const testsupport::TempDir& d) { return d.file(std::string(256, 'n')); },
       "File name too long",
       [](const testsupport::TempDir& d, FileLog& f) {
         // The cause is removed by changing the setting to 255 bytes, the longest single name
         // common Linux file systems accept.
         f.set("system.log.target.file", d.file(std::string(255, 'n')));
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::TempDir dir;
    // Root writes into any folder: the case runs in a child that gives root up first, owning the
    // folder it works in.
    if (::geteuid() == 0) {
      // The folder is given to the ids that the child switches to, so after giving up root the
      // child can still work in it.
      ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
    // EXPECT_EXIT runs the block in a child process, and the case passes only on exit code 0 with
    // "passed" on stderr. Exit code 10 means giving up root failed.
    EXPECT_EXIT(
        {
          // A log call that blocks ends the case as a failure instead of holding the suite.
          ::alarm(30);
          if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
          const std::string problem = checkFailure(c, dir);
          std::fprintf(stderr, "%s\n", problem.empty() ? "passed" : problem.c_str());
          ::_exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "passed");
  }
}

// Every line of `path` once and whole: the texts "<log>-<thread>-<i>" for every log, thread and
// message index.
void expectEveryLineOnceAndWhole(const std::string& path, int logs, int threads, int messages) {
  // A whole line has the level, the time, the task, the thread id and the module in brackets, then
  // the captured "<log>-<thread>-<i>" text.
  const std::regex line(
      R"(^\[info\] \[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \[unregistered-task\] \[0x[0-9a-f]+\] )"
      R"(\[extended\] (\d+-\d+-\d+)$)");
  std::map<std::string, int> seen;
  size_t torn = 0;
  for (const std::string& l : testsupport::readFileLines(path)) {
    std::smatch match;
    if (!std::regex_match(l, match, line)) {
      // Only the first four torn lines are reported, though every one is counted.
      if (++torn < 5) ADD_FAILURE() << "torn line: " << l;
      continue;
    }
    ++seen[match[1]];
  }
  EXPECT_EQ(torn, 0u);
  // Every expected text must appear, and each must appear exactly once.
  EXPECT_EQ(seen.size(), static_cast<size_t>(logs * threads * messages));
  for (const auto& entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
}

void logFromThreads(CSyncLog& log, int logIndex, int threads, int messages,
                    std::vector<std::thread>& running) {
  for (int t = 0; t < threads; ++t) {
    // The log is captured by reference, so every thread must be joined before the log is
    // destroyed.
    running.emplace_back([&log, logIndex, t, messages] {
      for (int i = 0; i < messages; ++i) {
        log.log(CException::severityInfo, CMessage("%1-%2-%3") << logIndex << t << i, 0);
      }
    });
  }
}

TEST(CExtFileTarget, ThreadsOfOneLogWriteEveryLineWhole) {
  const testsupport::TempDir dir;
  FileLog f(dir.file("a.log"));
  std::vector<std::thread> threads;
  // Eight threads each log 1000 messages through one log and its one file target.
  logFromThreads(f.log(), 0, 8, 1000, threads);
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(f.file()->isEnabled());
  expectEveryLineOnceAndWhole(dir.file("a.log"), 1, 8, 1000);
}

TEST(CExtFileTarget, TwoLogsShareOneFileWithoutTearingLines) {
  const testsupport::TempDir dir;
  FileLog first(dir.file("a.log"));
  // A second controller opens its own log and file target on the same path, so two targets append
  // to one file at once.
  FileLog second(dir.file("a.log"));
  std::vector<std::thread> threads;
  logFromThreads(first.log(), 0, 4, 1000, threads);
  logFromThreads(second.log(), 1, 4, 1000, threads);
  for (std::thread& t : threads) t.join();
  expectEveryLineOnceAndWhole(dir.file("a.log"), 2, 4, 1000);
}

}  // namespace
