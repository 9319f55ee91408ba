/*
 * Runs the client program once through a fresh lossy relay and classifies how it ended. runLossy
 * writes a seeded original to the server for a download, or to the local folder for an upload. For
 * a download it also places a differently patterned file of the user's at the destination. It then
 * runs the program against relay.serverText() with the setup's block size and time limit, and
 * stops the relay so its counters stay fixed. Finally it checks, in a fixed order: a hang, the
 * user's files, the copy, and stray files.
 */
#include "testsupport/LossyTransfer.h"

#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

namespace testsupport {

const char* verdictName(LossyVerdict verdict) {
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
  // Reached only for a value outside the listed enumerators.
  return "?";
}

LossyRun runLossy(const LossySetup& setup, bool download, uint64_t seed) {
  TempDir local("corvalc-lossy-");
  // The content follows the seed; the product is cut to 8 bits, so it wraps.
  const Bytes original = patternBytes(setup.size, static_cast<uint8_t>(seed * 37));
  // The user's own file at the download destination. Its pattern differs from the original's, so a
  // failed download that wrote into it can be detected.
  const Bytes mine = patternBytes(5000, 0xa5);
  // Tag, direction and seed in the name keep runs that share one server folder apart.
  const std::string remote = setup.tag + (download ? "-down-" : "-up-") + std::to_string(seed);
  const std::string onServer = setup.serverRoot + "/" + remote;
  const std::string localFile = local.file(download ? "got.bin" : "source.bin");
  // Removed first so that a file left by an earlier run of the same name cannot pass the upload's
  // check.
  std::filesystem::remove(onServer);
  if (download) {
    writeFileBytes(onServer, original);
    writeFileBytes(localFile, mine);
  } else {
    writeFileBytes(localFile, original);
  }

  LossyRelay::Options options;
  options.serverPort = setup.serverPort;
  // A download and an upload of one seed meet fates of their own.
  options.seed = 2 * seed + (download ? 0 : 1);
  options.toServer = setup.toServer;
  options.toClient = setup.toClient;
  LossyRelay relay(options);

  std::vector<std::string> args{"--timeout=1", "--blksize=" + std::to_string(setup.blockSize)};
  if (download) {
    args.insert(args.end(), {"--source=" + remote, "--dest=got.bin"});
  } else {
    args.insert(args.end(), {"--put", "--source=source.bin", "--dest=" + remote});
  }
  args.push_back("--server=" + relay.serverText());
  LossyRun result;
  ProgramOptions program;
  program.folder = local.path();
  program.limit = setup.limit;
  result.run = runProgram(setup.program, args, program);
  // Stopped before the counters are read, so they stay fixed.
  relay.stop();
  result.toServer = relay.counters(RelayDirection::kToServer);
  result.toClient = relay.counters(RelayDirection::kToClient);
  result.status = result.run.status;

  // Fills in the verdict and detail and returns a copy of the whole result.
  const auto verdict = [&result](LossyVerdict v, std::string detail) {
    result.verdict = v;
    result.detail = std::move(detail);
    return result;
  };
  // A hang takes precedence; the files are not judged when the program was cut off.
  if (result.run.timedOut || result.run.signal != 0) {
    return verdict(LossyVerdict::kHung, "signal " + std::to_string(result.run.signal));
  }

  if (!download) {
    // An upload must leave its source untouched, whether it succeeded or not.
    if (!std::filesystem::exists(localFile) || readFileBytes(localFile) != original) {
      return verdict(LossyVerdict::kFileDamaged, "the uploaded file changed");
    }
    if (result.status != 0) return verdict(LossyVerdict::kFailed, "");
    // The server may close the file just after its last ACK.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 s until the server's file has at least the original's size.
    while (std::chrono::steady_clock::now() < until &&
           (!std::filesystem::exists(onServer) ||
            std::filesystem::file_size(onServer) < original.size())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Bytes stored = std::filesystem::exists(onServer) ? readFileBytes(onServer) : Bytes();
    if (stored != original) {
      return verdict(LossyVerdict::kWrongSuccess,
                     "the server holds " + std::to_string(stored.size()) + " bytes");
    }
    return verdict(LossyVerdict::kIdentical, "");
  }

  // A download replaces the user's file only when it is complete, and leaves nothing beside it.
  const size_t files = namesIn(local.path()).size();
  const bool exists = std::filesystem::exists(localFile);
  const Bytes got = exists ? readFileBytes(localFile) : Bytes();
  if (result.status == 0) {
    if (!exists || got != original) {
      return verdict(LossyVerdict::kWrongSuccess,
                     "the copy holds " + std::to_string(got.size()) + " bytes");
    }
  } else if (!exists) {
    return verdict(LossyVerdict::kUserFileLost, "gone after a failed download");
  } else if (got != mine) {
    return verdict(LossyVerdict::kFileDamaged,
                   "a failed download left " + std::to_string(got.size()) + " other bytes");
  }
  // Applies after a success too, so a leftover file turns a good copy into kFileDamaged.
  if (files != 1) {
    return verdict(LossyVerdict::kFileDamaged,
                   std::to_string(files - 1) + " other file(s) left beside the destination");
  }
  return verdict(result.status == 0 ? LossyVerdict::kIdentical : LossyVerdict::kFailed, "");
}

}  // namespace testsupport
