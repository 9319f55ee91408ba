// One transfer of a TFTP client program (corvalc) through a lossy relay (LossyRelay.h) to a real
// TFTP server on loopback, and the verdict on how it ended. A download replaces a file the user
// already had (only when it completes); an upload sends a file of the user's. Used by corvalc's
// relay tests and by the statistics program lossy_stats.
#pragma once

#include "testsupport/ChildProgram.h"
#include "testsupport/LossyRelay.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

enum class LossyVerdict {
  kIdentical,     // exit status 0, and the copy holds exactly the original's bytes
  kFailed,        // a failure status, and the user's files are as they were
  kWrongSuccess,  // exit status 0 with a copy that differs from the original
  kUserFileLost,  // a failed download removed the user's file
  kFileDamaged,   // a failed transfer changed the user's file, or left another file beside it
  kHung,          // the program did not end in time, or ended by a signal
};

const char* verdictName(LossyVerdict verdict);

struct LossySetup {
  std::string program;     // the client: corvalc's command line
  std::string serverRoot;  // the folder the server serves
  uint16_t serverPort = 0;
  RelayRule toServer;
  RelayRule toClient;
  size_t size = 1 << 20;
  int blockSize = 8192;
  std::string tag;  // in the file names on the server, which tests may share
  std::chrono::seconds limit{300};
};

struct LossyRun {
  LossyVerdict verdict = LossyVerdict::kHung;
  int status = -1;
  std::string detail;  // what was found, for a failure message
  ProgramRun run;
  RelayCounters toServer;
  RelayCounters toClient;
};

/// Runs one transfer with time-outs of 1 s through a relay seeded from `seed`; the original's
/// bytes also follow the seed.
LossyRun runLossy(const LossySetup& setup, bool download, uint64_t seed);

}  // namespace testsupport
