/*
 * For each server kind that can run on this machine, starts one real server and reads a two-byte
 * file from it over TFTP. It then checks that stop() ends the process and that a second stop()
 * returns false. Finally it checks that the temporary folder is gone once the server object is
 * destroyed.
 */
#include "testsupport/RealServer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

class RealServerTest : public ::testing::TestWithParam<ServerKind> {};

TEST_P(RealServerTest, StartsAnswersAndStopsByProcessId) {
  const std::string cannot = serverCannotRunReason(GetParam());
  if (!cannot.empty()) GTEST_SKIP() << cannot;

  std::string folder;
  {
    RealServer server(GetParam());
    // The root's parent is the temporary folder; its path is kept outside the block so its removal
    // can be checked after the destructor.
    folder = std::filesystem::path(server.root()).parent_path();
    EXPECT_EQ(server.serverText(), "127.0.0.1:" + std::to_string(server.port()));
    writeFileBytes(server.root() + "/hello.txt", Bytes{'h', 'i'});

    const UdpSocket client(Family::kIPv4);
    client.sendTo(makeRequest(kRrq, "hello.txt", "octet"), server.port());
    const auto reply = client.receive(3s);
    ASSERT_TRUE(reply.has_value()) << server.logText();
    EXPECT_EQ(TftpPacket::parse(reply->bytes).describe(), "DATA 1 (2 bytes)");
    // Acknowledging the only, short block finishes the transfer before the server is stopped.
    client.sendTo(makeAck(1), reply->senderPort);

    const pid_t pid = server.pid();
    EXPECT_TRUE(server.stop());
    EXPECT_EQ(server.pid(), 0);
    // Signal 0 only tests whether the pid can be signalled; -1 is expected because the process is
    // gone.
    EXPECT_EQ(::kill(pid, 0), -1) << "the server process is still there";
    // Once the process is gone, nothing should answer on the port.
    EXPECT_FALSE(serverAnswers(server.port(), 300ms));
    EXPECT_FALSE(server.stop());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealServerTest,
                         ::testing::Values(ServerKind::kTftpdHpa, ServerKind::kAtftpd),
                         [](const auto& kindInfo) { return serverKindTestName(kindInfo.param); });

}  // namespace
}  // namespace testsupport
