// By-hand statistics of corvalc over a lossy link: RUNS seeded runs of a 1 MB download and a 1 MB
// upload through the lossy relay to a tftpd-hpa of its own (root only), with 2% of the datagrams
// (or LOSS percent) dropped each way and time-outs of 1 s; prints how many completed with
// identical bytes, how many failed (by exit status) and how many reported success wrongly (which
// must be none).
//   lossy_stats RUNS [JOBS [LOSS]]     seeds 1 to RUNS; JOBS runs at once (default 4); LOSS a
//                                      percentage from 0 to 100 (default 2)
// Exits 0 when no run succeeded wrongly, lost or damaged a user's file, or hung; 1 otherwise;
// 2 on a bad command line; 77 when tftpd-hpa cannot run here.
#include "testsupport/LossyTransfer.h"
#include "testsupport/RealServer.h"
#include "testsupport/ServerLauncher.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::LossyRun;
using testsupport::LossySetup;
using testsupport::LossyVerdict;

struct Tally {
  int runs = 0;
  std::map<LossyVerdict, int> verdicts;
  std::map<int, int> failures;  // exit status -> runs
  std::vector<std::string> faults;
  std::vector<std::string> failed;  // seed, status and corvalc's last line
};

// The last line corvalc wrote (its failure message), without the log line's leading fields.
std::string lastLine(const std::string& out) {
  size_t end = out.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t begin = out.rfind('\n', end);
  const std::string line = out.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
  const size_t field = line.rfind("] ");
  return field == std::string::npos ? line : line.substr(field + 2);
}

int number(const char* text, int fallback) {
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 100000) return -1;
  return static_cast<int>(value);
}

// A percentage from 0 to 100 as a fraction; -1 for anything else.
double fraction(const char* text, double fallback) {
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0 && value <= 100)) return -1;
  return value / 100;
}

void print(const char* direction, const Tally& t) {
  const auto count = [&t](LossyVerdict v) {
    const auto found = t.verdicts.find(v);
    return found == t.verdicts.end() ? 0 : found->second;
  };
  std::printf("%s: %d runs\n", direction, t.runs);
  std::printf("  completed with identical bytes: %d\n", count(LossyVerdict::kIdentical));
  std::printf("  failed with a failure status:   %d", count(LossyVerdict::kFailed));
  const char* separator = " (";
  for (const auto& [status, runs] : t.failures) {
    std::printf("%sstatus %d: %d", separator, status, runs);
    separator = ", ";
  }
  std::printf("%s\n", t.failures.empty() ? "" : ")");
  std::printf("  wrong success:                  %d\n", count(LossyVerdict::kWrongSuccess));
  std::printf("  user file lost:                 %d\n", count(LossyVerdict::kUserFileLost));
  std::printf("  file damaged:                   %d\n", count(LossyVerdict::kFileDamaged));
  std::printf("  hung:                           %d\n", count(LossyVerdict::kHung));
  for (const std::string& fault : t.faults) std::printf("  %s\n", fault.c_str());
  for (const std::string& failure : t.failed) std::printf("    %s\n", failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = number(argc >= 2 ? argv[1] : nullptr, -1);
  const int jobs = number(argc >= 3 ? argv[2] : nullptr, 4);
  const double loss = fraction(argc >= 4 ? argv[3] : nullptr, 0.02);
  if (argc < 2 || argc > 4 || runs < 1 || jobs < 1 || loss < 0) {
    std::fprintf(stderr, "usage: %s RUNS [JOBS [LOSS]]\n", argv[0]);
    return 2;
  }
  const std::string reason = testsupport::serverCannotRunReason(testsupport::ServerKind::kTftpdHpa);
  if (!reason.empty()) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 77;
  }

  try {
    testsupport::RealServer server(testsupport::ServerKind::kTftpdHpa, std::chrono::hours(4));
    LossySetup setup;
    setup.program = CORVALC_PATH;
    setup.serverRoot = server.root();
    setup.serverPort = server.port();
    setup.toServer.drop = loss;
    setup.toClient.drop = loss;
    setup.tag = "stats";
    std::printf(
        "%d seeded runs each way: %zu bytes in blocks of %d, %g%% of the datagrams dropped "
        "each way, time-outs of 1 s, %d at once\n",
        runs, setup.size, setup.blockSize, loss * 100, jobs);
    std::fflush(stdout);

    std::atomic<int> next{0};
    std::mutex lock;
    Tally tallies[2];  // download, upload
    const auto started = std::chrono::steady_clock::now();
    const auto work = [&] {
      for (;;) {
        const int i = next++;
        if (i >= 2 * runs) return;
        const bool download = i % 2 == 0;
        const uint64_t seed = static_cast<uint64_t>(i / 2 + 1);
        const LossyRun r = testsupport::runLossy(setup, download, seed);
        std::lock_guard<std::mutex> guard(lock);
        Tally& t = tallies[download ? 0 : 1];
        ++t.runs;
        ++t.verdicts[r.verdict];
        if (r.verdict == LossyVerdict::kFailed) {
          ++t.failures[r.status];
          t.failed.push_back("seed " + std::to_string(seed) + ", status " +
                             std::to_string(r.status) + ", " +
                             std::to_string(r.toServer.dropped + r.toClient.dropped) +
                             " dropped: " + lastLine(r.run.out));
        }
        if (r.verdict != LossyVerdict::kIdentical && r.verdict != LossyVerdict::kFailed) {
          t.faults.push_back("seed " + std::to_string(seed) + ": " +
                             testsupport::verdictName(r.verdict) + ", " + r.detail);
        }
      }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();

    print("download", tallies[0]);
    print("upload", tallies[1]);
    std::printf("took %lld s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    return tallies[0].faults.empty() && tallies[1].faults.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
