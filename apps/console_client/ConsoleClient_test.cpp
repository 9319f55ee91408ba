// The console main body called in-process: usage, command-line errors, exit statuses.
#include "console_client/ConsoleClient.h"

#include "console_client/ExpectedUsage_test.h"
#include "tftp_base/CTFTPResult.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Takes `args` by value so that the `char*` pointers from `data()` stay valid while `runConsole`
// runs; the trailing null follows the argv convention and is not counted in argc, so {"corvalc",
// "-h"} gives argc 2.
Outcome run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Both streams are captured before the call and read right after it, so everything the console
  // body prints ends up in the outcome rather than in the test log.
  const int code = runConsole(static_cast<int>(args.size()), argv.data());
  Outcome outcome{code, ::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
  return outcome;
}

using corvalctest::kUsage;

// An asked-for usage goes to standard output with status 0; an incomplete transfer prints the same
// text on standard error and returns 1. Both are compared whole against `kUsage`.
TEST(ConsoleClient, UsageWhenAskedOrIncomplete) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool asked;  // usage on standard output, 0; else on standard error, 1
  };
  const Case cases[] = {
      {"no arguments", {"/usr/local/bin/corvalc"}, true},
      {"-h", {"corvalc", "-h"}, true},
      {"--help with a whole transfer", {"./corvalc", "--help", "127.0.0.1:9", "a.bin"}, true},
      // A script whose variable was empty must not read "no transfer" as "transferred".
      {"server without source", {"corvalc", "--server=127.0.0.1:9"}, false},
      {"source without server", {"corvalc", "--source=a.bin"}, false},
      {"a bare server", {"corvalc", "127.0.0.1:9"}, false},
      {"an upload of nothing", {"corvalc", "--put", "127.0.0.1:9"}, false},
      {"an empty server", {"corvalc", "", "a.bin"}, false},
      {"an empty source", {"corvalc", "127.0.0.1:9", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.code, c.asked ? 0 : 1);
    EXPECT_EQ(outcome.out, c.asked ? kUsage : "");
    EXPECT_EQ(outcome.err, c.asked ? "" : kUsage);
  }
}

// Each case must return 1 with nothing on standard output, since the run stops before any
// transfer.
TEST(ConsoleClient, BadCommandLineReportsOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string report;
  };
  const Case cases[] = {
      {"block size no number",
       {"corvalc", "--blksize=abc", "127.0.0.1:9", "a"},
       "Cannot deserialize number 'abc' from text."},
      {"time-out beyond 32 bits",
       {"corvalc", "--timeout=4294967296", "127.0.0.1:9", "a"},
       "Cannot deserialize number from text."},
      {"time-out above 255",
       {"corvalc", "--timeout=256", "127.0.0.1:9", "a"},
       "Cannot use the timeout of 256 seconds. (The timeout must not exceed 255 seconds.)"},
      {"a fourth bare argument",
       {"corvalc", "127.0.0.1:9", "a", "b", "c"},
       "Error parsing command line arguments. (Unrecognized parameter 'c'.)"},
      {"value for a switch",
       {"corvalc", "--put=yes", "127.0.0.1:9", "a"},
       "Error parsing command line arguments. (Parameter '--put' does not accept arguments.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "") << "no transfer was started";
    // `rfind(report, 0) == 0` only checks whether standard error starts with the report, so text
    // after it does not matter.
    EXPECT_EQ(outcome.err.rfind(c.report, 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n');
  }
}

// The exit codes the README's table lists: its first column, with "a, b" and "a to b" spread.
std::set<int> readmeExitCodes() {
  std::ifstream readme(QELM_SOURCE_DIR "/README.md");
  std::string line;
  // Skips everything up to the table's header row; if that row is missing, the set stays empty.
  while (std::getline(readme, line) && line != "| exit code | meaning |") {
  }
  std::set<int> codes;
  const std::regex range("(\\d+) to (\\d+)");
  const std::regex number("\\d+");
  // Rows are read until the first line that does not start with '|'. The separator row's cell
  // holds no digits, so it adds nothing.
  while (std::getline(readme, line) && line.rfind("|", 0) == 0) {
    // The cell is the text between the first and second '|'. For example, "| 2 to 4 | ... |" gives
    // " 2 to 4 ", which inserts 2, 3 and 4.
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    std::smatch m;
    // The range is tried first so that "2 to 4" is not read as just 2 and 4; a cell like "1, 255"
    // falls through to the number loop and yields 1 and 255.
    if (std::regex_search(cell, m, range)) {
      for (int code = std::stoi(m[1]); code <= std::stoi(m[2]); ++code) codes.insert(code);
      continue;
    }
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), number);
         it != std::sregex_iterator(); ++it) {
      codes.insert(std::stoi(it->str()));
    }
  }
  return codes;
}

TEST(ConsoleClient, ReadmeListsEveryExitCodeAndNoOther) {
  // The test fails if the README lists a code outside this set or leaves one out.
  std::set<int> expected{1, 255};  // a refused command line; any other result above 255
  for (const CTFTPResult::Entry& result : CTFTPResult::kAll) {
    if (result.endsTransfer) expected.insert(exitStatus(result.code));
  }
  EXPECT_EQ(readmeExitCodes(), expected);
}

}  // namespace
