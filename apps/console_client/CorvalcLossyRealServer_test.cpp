// corvalc through a lossy relay to the shared tftpd-hpa: whatever the relay does to the datagrams,
// a transfer ends with an identical copy or a failure status, never success with a wrong or
// short file, and a failed download leaves the user's file as it was. Time-outs of 1 s;
// fixed seeds, though the server's retransmissions follow the clock, so a seed does not fix the
// fate of every datagram.
#include "testsupport/LossyTransfer.h"
#include "testsupport/ServerLauncher.h"
#include "testsupport/SharedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace corvalctest {
namespace {

using testsupport::LossyRun;
using testsupport::LossySetup;
using testsupport::LossyVerdict;
using testsupport::RelayRule;
using testsupport::ServerKind;
using testsupport::SharedServer;

std::string describe(const LossyRun& r) {
  return std::string(testsupport::verdictName(r.verdict)) + " (status " + std::to_string(r.status) +
         ") " + r.detail + "; to the server: " + std::to_string(r.toServer.received) + " taken, " +
         std::to_string(r.toServer.dropped) + " dropped, " + std::to_string(r.toServer.duplicated) +
         " duplicated, " + std::to_string(r.toServer.reordered) +
         " held; to corvalc: " + std::to_string(r.toClient.received) + " taken, " +
         std::to_string(r.toClient.dropped) + " dropped, " + std::to_string(r.toClient.duplicated) +
         " duplicated, " + std::to_string(r.toClient.reordered) + " held\n" + r.run.out + r.run.err;
}

class LossyRelayTest : public ::testing::TestWithParam<uint64_t> {
 protected:
  void SetUp() override {
    _server = SharedServer::get(ServerKind::kTftpdHpa);
    if (!_server.unavailable.empty()) GTEST_SKIP() << _server.unavailable;
    _setup.program = CORVALC_PATH;
    _setup.serverRoot = _server.root;
    _setup.serverPort = _server.port;
  }

  SharedServer _server;
  LossySetup _setup;
};

using CorvalcLossRealServer = LossyRelayTest;

TEST_P(CorvalcLossRealServer, TwoPercentLossEndsIdenticalOrFailed) {
  _setup.toServer.drop = 0.02;
  _setup.toClient.drop = 0.02;
  _setup.tag = "loss";
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    const LossyRun r = testsupport::runLossy(_setup, download, GetParam());
    EXPECT_TRUE(r.verdict == LossyVerdict::kIdentical || r.verdict == LossyVerdict::kFailed)
        << describe(r);
  }
}

using CorvalcReorderRealServer = LossyRelayTest;

TEST_P(CorvalcReorderRealServer, DuplicatesAndReorderingNeverBreakATransfer) {
  // A datagram is held at most 200 ms, well within the time-out of 1 s: held longer, it would
  // count as lost to both peers' timers.
  RelayRule rule;
  rule.duplicate = 0.1;
  rule.reorder = 0.1;
  rule.holdLimit = std::chrono::milliseconds(200);
  _setup.toServer = rule;
  _setup.toClient = rule;
  _setup.tag = "reorder";
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    const LossyRun r = testsupport::runLossy(_setup, download, GetParam());
    EXPECT_EQ(r.verdict, LossyVerdict::kIdentical) << describe(r);
  }
}

std::string seedName(const ::testing::TestParamInfo<uint64_t>& info) {
  return "seed_" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CorvalcLossRealServer, ::testing::Values(1, 2, 3), seedName);
INSTANTIATE_TEST_SUITE_P(Seeds, CorvalcReorderRealServer, ::testing::Values(11, 12, 13), seedName);

}  // namespace
}  // namespace corvalctest
