// Test helper: runs the corvalc program built beside the tests in a folder of the test's choice,
// with its standard output and error collected, under a hard deadline.
#pragma once

#include "testsupport/ChildProgram.h"

#include <chrono>
#include <string>
#include <vector>

namespace corvalctest {

using CorvalcRun = testsupport::ProgramRun;
using testsupport::hasLineEnding;

/// Runs corvalc with `args` in `folder`. With `closedOutput` its standard output is a pipe nobody
/// reads. Kills it when `limit` passes.
inline CorvalcRun runCorvalc(const std::vector<std::string>& args, const std::string& folder,
                             bool closedOutput = false,
                             std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  testsupport::ProgramOptions options;
  options.folder = folder;
  options.closedOutput = closedOutput;
  options.limit = limit;
  return testsupport::runProgram(CORVALC_PATH, args, options);
}

}  // namespace corvalctest
