// Test helper: one corvalc transfer through a lossy relay (testsupport/LossyRelay.h) to a real
// TFTP server on loopback, and the verdict on how it ended. A download overwrites a file the
// user already had; an upload sends a file of the user's. Used by the relay tests and by the
// statistics program lossy_stats.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_client/CorvalcProcess_test.h"
#include "testsupport/LossyRelay.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"

namespace corvalctest {

enum class LossyVerdict {
  kIdentical,     // exit status 0, and the copy holds exactly the original's bytes
  kFailed,        // a failure status, and the user's files are as they must be
  kWrongSuccess,  // exit status 0 with a copy that differs from the original
  kUserFileLost,  // a failed download removed the user's file before any block came
  kFileDamaged,   // a file left that is neither the user's, nor blocks of the original
  kHung,          // corvalc did not end in time, or ended by a signal
};

inline const char* verdictName(LossyVerdict verdict) {
  switch (verdict) {
    case LossyVerdict::kIdentical:
      return "identical";
    case LossyVerdict::kFailed:
      return "failed";
    case LossyVerdict::kWrongSuccess:
      return "wrong success";
    case LossyVerdict::kUserFileLost:
      return "user file lost";
    case LossyVerdict::kFileDamaged:
      return "file damaged";
    case LossyVerdict::kHung:
      return "hung";
  }
  return "?";
}

struct LossySetup {
  std::string serverRoot;  // the folder the server serves
  uint16_t serverPort = 0;
  testsupport::RelayRule toServer;
  testsupport::RelayRule toClient;
  size_t size = 1 << 20;
  int blockSize = 8192;
  std::string tag;  // in the file names on the server, which tests may share
  std::chrono::seconds limit{300};
};

struct LossyRun {
  LossyVerdict verdict = LossyVerdict::kHung;
  int status = -1;
  std::string detail;  // what was found, for a failure message
  CorvalcRun run;
  testsupport::RelayCounters toServer;
  testsupport::RelayCounters toClient;
};

/// Whether corvalc's log reports bytes written or sent ("... 8192 bytes"): the first block's
/// report is never held back, so a download without one never opened its file.
inline bool reportedBytes(const std::string& out) {
  static const std::regex bytes(".* [1-9][0-9]* bytes$");
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, bytes)) return true;
  }
  return false;
}

inline bool isPrefixOf(const testsupport::Bytes& part, const testsupport::Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

/// Runs one transfer with time-outs of 1 s through a relay seeded from `seed`; the original's
/// bytes also follow the seed.
inline LossyRun runLossy(const LossySetup& setup, bool download, uint64_t seed) {
  using testsupport::Bytes;
  testsupport::TempDir local("corvalc-lossy-");
  const Bytes original = testsupport::patternBytes(setup.size, static_cast<uint8_t>(seed * 37));
  const Bytes mine = testsupport::patternBytes(5000, 0xa5);
  const std::string remote = setup.tag + (download ? "-down-" : "-up-") + std::to_string(seed);
  const std::string onServer = setup.serverRoot + "/" + remote;
  const std::string localFile = local.file(download ? "got.bin" : "source.bin");
  std::filesystem::remove(onServer);
  if (download) {
    testsupport::writeFileBytes(onServer, original);
    testsupport::writeFileBytes(localFile, mine);
  } else {
    testsupport::writeFileBytes(localFile, original);
  }

  testsupport::LossyRelay::Options options;
  options.serverPort = setup.serverPort;
  // A download and an upload of one seed meet fates of their own.
  options.seed = 2 * seed + (download ? 0 : 1);
  options.toServer = setup.toServer;
  options.toClient = setup.toClient;
  testsupport::LossyRelay relay(options);

  std::vector<std::string> args{"--timeout=1", "--blksize=" + std::to_string(setup.blockSize)};
  if (download) {
    args.insert(args.end(), {"--source=" + remote, "--dest=got.bin"});
  } else {
    args.insert(args.end(), {"--put", "--source=source.bin", "--dest=" + remote});
  }
  args.push_back("--server=" + relay.serverText());
  LossyRun result;
  result.run = runCorvalc(args, local.path(), false, setup.limit);
  relay.stop();
  result.toServer = relay.counters(testsupport::RelayDirection::kToServer);
  result.toClient = relay.counters(testsupport::RelayDirection::kToClient);
  result.status = result.run.status;

  const auto verdict = [&result](LossyVerdict v, std::string detail) {
    result.verdict = v;
    result.detail = std::move(detail);
    return result;
  };
  if (result.run.timedOut || result.run.signal != 0) {
    return verdict(LossyVerdict::kHung, "signal " + std::to_string(result.run.signal));
  }

  if (!download) {
    if (!std::filesystem::exists(localFile) || testsupport::readFileBytes(localFile) != original) {
      return verdict(LossyVerdict::kFileDamaged, "the uploaded file changed");
    }
    if (result.status != 0) return verdict(LossyVerdict::kFailed, "");
    // The server may close the file just after its last ACK.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until &&
           (!std::filesystem::exists(onServer) ||
            std::filesystem::file_size(onServer) < original.size())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Bytes stored = std::filesystem::exists(onServer) ? testsupport::readFileBytes(onServer)
                                                            : Bytes();
    if (stored != original) {
      return verdict(LossyVerdict::kWrongSuccess,
                     "the server holds " + std::to_string(stored.size()) + " bytes");
    }
    return verdict(LossyVerdict::kIdentical, "");
  }

  const bool exists = std::filesystem::exists(localFile);
  const Bytes got = exists ? testsupport::readFileBytes(localFile) : Bytes();
  if (result.status == 0) {
    if (!exists || got != original) {
      return verdict(LossyVerdict::kWrongSuccess,
                     "the copy holds " + std::to_string(got.size()) + " bytes");
    }
    return verdict(LossyVerdict::kIdentical, "");
  }
  if (!exists) {
    if (!reportedBytes(result.run.out)) {
      return verdict(LossyVerdict::kUserFileLost, "gone, and no block was written");
    }
    return verdict(LossyVerdict::kFailed, "");
  }
  if (got != mine && !isPrefixOf(got, original)) {
    return verdict(LossyVerdict::kFileDamaged,
                   "a failed download left " + std::to_string(got.size()) + " other bytes");
  }
  return verdict(LossyVerdict::kFailed, "");
}

}  // namespace corvalctest
