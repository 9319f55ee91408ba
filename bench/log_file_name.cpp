// The "file" log target's own work for every message when its setting is an expression: one
// evaluation of the computed file name (`CExtFileTarget::fileName`), with the programs'
// evaluator. Opening and writing the file are not counted.
//
//   log_file_name [--seconds S] [--rounds R] [SETTING]
//
// SETTING defaults to ['/var/log/corval.log']. One line per round on standard output, then the
// least and the median over the rounds:
//   round=1 evaluations=1234567 cpu_ns_per_evaluation=81.0 wall_ns_per_evaluation=83.2
//   min_cpu_ns_per_evaluation=80.2 median_cpu_ns_per_evaluation=81.0 rounds=9 setting=[...] ...
// The cost is the thread's CPU time, which other work on a busy machine changes far less than
// the wall time; a processor shared with another thread still slows a round down, so compare
// the least of many rounds. Build it in Release (a debug or sanitizer build says little).
#include "extended/CClientController.h"
#include "extended/CExtFileTarget.h"
#include "standard/CException.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuNs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

int usage() {
  std::fprintf(stderr, "usage: log_file_name [--seconds S] [--rounds R] [SETTING]\n");
  return 2;
}

// Reads a positive number; false for anything else.
bool positive(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value > 0;
}

// Reads a whole number of at least 1; false for anything else.
bool count(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= 1;
}

// Evaluations per round, checking the clock every so many of them only.
constexpr int kBatch = 1000;

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0.5;
  long rounds = 9;
  std::string setting = "['/var/log/corval.log']";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      if (!positive(argv[++i], seconds)) return usage();
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      if (!count(argv[++i], rounds)) return usage();
    } else if (argv[i][0] == '-') {
      return usage();
    } else {
      setting = argv[i];
    }
  }

  try {
    CClientController controller;
    CExtFileTarget target(controller.expEval(), "file");
    target.reconfigure(setting);
    const std::string name = target.fileName();

    std::vector<double> costs;
    volatile size_t sink = 0;  // keeps the evaluations from being optimised away
    for (long round = 1; round <= rounds; ++round) {
      const Clock::time_point start = Clock::now();
      const Clock::time_point stop = start + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
      const double cpuStart = threadCpuNs();
      long long evaluations = 0;
      Clock::time_point now = start;
      while (now < stop) {
        for (int i = 0; i < kBatch; ++i) sink = sink + target.fileName().size();
        evaluations += kBatch;
        now = Clock::now();
      }
      const double count = static_cast<double>(evaluations);
      const double cpu = (threadCpuNs() - cpuStart) / count;
      const double wall = std::chrono::duration<double, std::nano>(now - start).count() / count;
      costs.push_back(cpu);
      std::printf(
          "round=%ld evaluations=%lld cpu_ns_per_evaluation=%.1f wall_ns_per_evaluation=%.1f\n",
          round, evaluations, cpu, wall);
    }
    std::sort(costs.begin(), costs.end());
    std::printf(
        "min_cpu_ns_per_evaluation=%.1f median_cpu_ns_per_evaluation=%.1f rounds=%zu setting=%s "
        "name=%s\n",
        costs.front(), costs[costs.size() / 2], costs.size(), setting.c_str(), name.c_str());
    return 0;
  } catch (const qelm::CException& e) {
    std::fprintf(stderr, "log_file_name: %s\n", e.report().c_str());
    return 1;
  }
}
