#include "extended/CExtFileTarget.h"

#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CLogTLS.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A controller whose log writes to its "file" target with `setting`.
struct FileLog {
  explicit FileLog(const std::string& setting, const char* levels = "error,info") {
    set(qelm::CConfigNames::systemLogTargets(), "file");
    set(qelm::CConfigNames::systemLogLevels(), levels);
    set("system.log.target.file", setting);
    controller.reopenLog();
  }
  void set(const std::string& key, const std::string& value) {
    controller.config()->set(key, value);
  }
  CSyncLog& log() { return *controller.log(); }
  qelm::CLogTarget* file() { return log().logTLS()->targets().at("file"); }

  CClientController controller;
};

TEST(CExtFileTarget, QuotedAndUnquotedSettingsNameOneFile) {
  const testsupport::TempDir dir;
  const std::string path = dir.file("a.log");
  const std::string settings[] = {path, "\"" + path + "\"", "  \"" + path + "\"  ",
                                  "\"\"" + path + "\"\"", "  " + path + " "};
  size_t expected = 0;
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    CExtFileTarget target(nullptr, "file");
    target.reconfigure(setting);
    target.output("host", "tftpclient", 1, "master", "extended", 3, CException::severityInfo, -1, 0,
                  "line");
    EXPECT_EQ(testsupport::readFileLines(path).size(), ++expected);
  }
}

TEST(CExtFileTarget, ExpressionTheEvaluatorRefusesDisablesTheTargetAtOpen) {
  FileLog f("[1 + 2]", "all");
  Strings journal;
  RecordingTarget recorder("rec", nullptr, &journal);
  f.log().registerTarget(&recorder);
  f.controller.reopenLog();
  EXPECT_FALSE(f.file()->isEnabled());
  EXPECT_EQ(journal[0],
            "rec: Failed to configure log target 'file' with setting '[1 + 2]'. This target is "
            "disabled.");
  f.log().log(CException::severityInfo, CMessage("Nowhere."), 0);
  EXPECT_EQ(journal.back(), "rec: Nowhere.") << "the others go on";
  f.log().deregisterTarget(&recorder);
}

// One file failure through the log: the target is disabled, the others hear of it before the
// message itself, the file is not tried again, and reopening the log writes once the cause is
// gone. Returns what went wrong, or "".
struct FailureCase {
  const char* name;
  std::function<std::string(const testsupport::TempDir&)> makeSetting;
  const char* systemText;
  std::function<void(const testsupport::TempDir&, FileLog&)> removeCause;
};

std::string checkFailure(const FailureCase& c, const testsupport::TempDir& dir) {
  const std::string setting = c.makeSetting(dir);
  FileLog f(setting);
  Strings journal;
  RecordingTarget recorder("rec", nullptr, &journal);
  f.log().registerTarget(&recorder);
  f.log().log(CException::severityInfo, CMessage("Hello."), 0);
  const Strings expected = {
      "rec: Cannot open log file '" + setting + "'. (" + c.systemText + ")",
      "rec: Hello.",
  };
  if (journal != expected) return "told the others: " + (journal.empty() ? "" : journal[0]);
  if (recorder.outputs[0].severity != CException::severityError) return "not an error";
  if (f.file()->isEnabled()) return "still enabled";

  c.removeCause(dir, f);
  f.log().log(CException::severityInfo, CMessage("Not tried again."), 0);
  const std::string now = f.controller.config()->value("system.log.target.file");
  if (!testsupport::readFileLines(now).empty()) return "a disabled target wrote";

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
         d.makeFolder("plain");
       }},
      {"folder without write permission",
       [](const testsupport::TempDir& d) {
         ::chmod(d.makeFolder("locked").c_str(), 0500);
         return d.file("locked/a.log");
       },
       "Permission denied",
       [](const testsupport::TempDir& d, FileLog&) { ::chmod(d.file("locked").c_str(), 0700); }},
      {"name over 255 bytes",
       [](const testsupport::TempDir& d) { return d.file(std::string(256, 'n')); },
       "File name too long",
       [](const testsupport::TempDir& d, FileLog& f) {
         f.set("system.log.target.file", d.file(std::string(255, 'n')));
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::TempDir dir;
    // Root writes into any folder: the case runs in a child that gives root up first, owning the
    // folder it works in.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
    EXPECT_EXIT(
        {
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
  const std::regex line(
      R"(^\[info\] \[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \[unregistered-task\] \[0x[0-9a-f]+\] )"
      R"(\[extended\] (\d+-\d+-\d+)$)");
  std::map<std::string, int> seen;
  size_t torn = 0;
  for (const std::string& l : testsupport::readFileLines(path)) {
    std::smatch match;
    if (!std::regex_match(l, match, line)) {
      if (++torn < 5) ADD_FAILURE() << "torn line: " << l;
      continue;
    }
    ++seen[match[1]];
  }
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(seen.size(), static_cast<size_t>(logs * threads * messages));
  for (const auto& entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
}

void logFromThreads(CSyncLog& log, int logIndex, int threads, int messages,
                    std::vector<std::thread>& running) {
  for (int t = 0; t < threads; ++t) {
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
  logFromThreads(f.log(), 0, 8, 1000, threads);
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(f.file()->isEnabled());
  expectEveryLineOnceAndWhole(dir.file("a.log"), 1, 8, 1000);
}

TEST(CExtFileTarget, TwoLogsShareOneFileWithoutTearingLines) {
  const testsupport::TempDir dir;
  FileLog first(dir.file("a.log"));
  FileLog second(dir.file("a.log"));
  std::vector<std::thread> threads;
  logFromThreads(first.log(), 0, 4, 1000, threads);
  logFromThreads(second.log(), 1, 4, 1000, threads);
  for (std::thread& t : threads) t.join();
  expectEveryLineOnceAndWhole(dir.file("a.log"), 2, 4, 1000);
}

}  // namespace
