/*
 * Tests the TFTP servers in two ways. The suite SharedServerTest runs once per server kind against
 * the server the fixture started; SetUp reads that server's state with SharedServer::get, and each
 * test talks raw TFTP to it from a loopback UDP socket, then checks each reply packet by packet.
 * The SharedServerState tests need no fixture: one feeds readState good and damaged files, and the
 * other starts and stops its own atftpd in a private state folder to check that a stale server is
 * replaced and that cleanup removes everything.
 */
#include "testsupport/SharedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// How long a test waits for each reply, and for a written file to reach its full size; the failure
// text in receive says "3 s", so it must change along with this value.
constexpr auto kWait = 3s;

// Runs against the servers that the fixture tftp_servers started (see CMakeLists.txt).
class SharedServerTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    // get throws when the test lacks the fixture or the server has died, which fails the test;
    // only a state that names a reason for being unavailable skips it.
    _server = SharedServer::get(GetParam());
    if (!_server.unavailable.empty()) GTEST_SKIP() << _server.unavailable;
  }

  // Tests share the server and run in parallel: every file name is their own.
  std::string fileName(const std::string& base) const {
    // The kind's test name is part of the file name, so the two instances of a test never use the
    // same name.
    return base + "-" + serverKindTestName(GetParam()) + ".bin";
  }

  // Records a failure instead of throwing and returns an empty Datagram, so the ASSERT on the
  // parsed packet that follows stops the test there.
  Datagram receive(const UdpSocket& client) {
    auto datagram = client.receive(kWait);
    if (!datagram) {
      ADD_FAILURE() << "no answer within 3 s; server log " << _server.log;
      return Datagram();
    }
    return *datagram;
  }

  SharedServer _server;
};

// A 700-byte file comes back as a full 512-byte block and then a 188-byte block; a block shorter
// than 512 bytes ends the transfer.
TEST_P(SharedServerTest, ReadRequestIsAnsweredInBlocksFromATransferPort) {
  const Bytes content = patternBytes(700);
  const std::string name = fileName("plain-read");
  writeFileBytes(_server.root + "/" + name, content);

  const UdpSocket client(Family::kIPv4);
  client.sendTo(makeRequest(kRrq, name, "octet"), _server.port);
  const Datagram first = receive(client);
  const TftpPacket block1 = TftpPacket::parse(first.bytes);
  ASSERT_EQ(block1.describe(), "DATA 1 (512 bytes)");
  EXPECT_EQ(block1.data, Bytes(content.begin(), content.begin() + 512));
  // The request goes to the well-known port, but the server answers from a new port for this
  // transfer, and every later packet has to go there.
  EXPECT_NE(first.senderPort, _server.port) << "a transfer runs on a port of its own";

  client.sendTo(makeAck(1), first.senderPort);
  const Datagram second = receive(client);
  const TftpPacket block2 = TftpPacket::parse(second.bytes);
  ASSERT_EQ(block2.describe(), "DATA 2 (188 bytes)");
  EXPECT_EQ(block2.data, Bytes(content.begin() + 512, content.end()));
  EXPECT_EQ(second.senderPort, first.senderPort);
  // The last ACK lets the server end the transfer instead of sending block 2 again.
  client.sendTo(makeAck(2), first.senderPort);
}

TEST_P(SharedServerTest, ReadRequestWithOptionsIsAnsweredWithOack) {
  const Bytes content = patternBytes(700, 5);
  const std::string name = fileName("option-read");
  writeFileBytes(_server.root + "/" + name, content);

  const UdpSocket client(Family::kIPv4);
  // blksize 1024 lets all 700 bytes fit in one block; tsize 0 asks the server for the file's size,
  // which the OACK answers with 700.
  client.sendTo(makeRequest(kRrq, name, "octet", {{"blksize", "1024"}, {"tsize", "0"}}),
                _server.port);
  const Datagram first = receive(client);
  const TftpPacket oack = TftpPacket::parse(first.bytes);
  ASSERT_EQ(oack.opcode, kOack) << oack.describe();
  EXPECT_EQ(oack.option("blksize"), "1024");
  EXPECT_EQ(oack.option("tsize"), "700");

  // ACK 0 acknowledges the OACK; only then does the server send data.
  client.sendTo(makeAck(0), first.senderPort);
  const TftpPacket block1 = TftpPacket::parse(receive(client).bytes);
  ASSERT_EQ(block1.describe(), "DATA 1 (700 bytes)");
  EXPECT_EQ(block1.data, content);
  client.sendTo(makeAck(1), first.senderPort);
}

TEST_P(SharedServerTest, WriteRequestIsAcceptedAndStored) {
  const Bytes content = patternBytes(300, 9);
  const std::string name = fileName("write");
  const std::string path = _server.root + "/" + name;

  const UdpSocket client(Family::kIPv4);
  // A write request is answered with ACK 0, and one 300-byte DATA block ends the upload because it
  // is shorter than 512 bytes.
  client.sendTo(makeRequest(kWrq, name, "octet"), _server.port);
  const Datagram first = receive(client);
  ASSERT_EQ(TftpPacket::parse(first.bytes).describe(), "ACK 0");
  client.sendTo(makeData(1, content), first.senderPort);
  EXPECT_EQ(TftpPacket::parse(receive(client).bytes).describe(), "ACK 1");

  // The server may close the file just after its last ACK.
  const auto until = std::chrono::steady_clock::now() + kWait;
  // Polls every 20 ms until the file exists and holds at least 300 bytes, or kWait has passed; the
  // comparison below then reports anything that is still missing.
  while (std::chrono::steady_clock::now() < until &&
         (!std::filesystem::exists(path) || std::filesystem::file_size(path) < content.size())) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(readFileBytes(path), content);
}

// The generator names each instance after its kind, so the test names differ between the two
// server kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, SharedServerTest,
                         ::testing::Values(ServerKind::kTftpdHpa, ServerKind::kAtftpd),
                         [](const auto& kindInfo) { return serverKindTestName(kindInfo.param); });

TEST(SharedServerState, ReadsAGoodFileAndRefusesDamagedOnes) {
  TempDir dir;
  const std::string good =
      "kind=atftpd\naddress=127.0.0.1\nport=10542\nroot=/r\npid=4321\nbinary=/b\nlog=/l\n";
  writeFileBytes(dir.file("good"), Bytes(good.begin(), good.end()));
  const SharedServer state = SharedServer::readState(dir.file("good"));
  EXPECT_EQ(state.kind, ServerKind::kAtftpd);
  EXPECT_EQ(state.serverText(), "127.0.0.1:10542");
  EXPECT_EQ(state.root, "/r");
  EXPECT_EQ(state.pid, 4321);
  EXPECT_EQ(state.binary, "/b");
  EXPECT_EQ(state.log, "/l");
  EXPECT_EQ(state.unavailable, "");

  const std::string off = "kind=tftpd-hpa\nunavailable=tftpd-hpa runs only as root\n";
  writeFileBytes(dir.file("off"), Bytes(off.begin(), off.end()));
  EXPECT_EQ(SharedServer::readState(dir.file("off")).unavailable, "tftpd-hpa runs only as root");

  struct Case {
    const char* name;
    const char* text;
  };
  // Each case must throw. The port must lie in 1..65535 and be all digits. The pid must be
  // positive and fit in pid_t, which 99999999999 does not. A running server also needs a binary.
  // kind is always required, and it must be a known kind even when the file only gives a reason
  // for being unavailable.
  const Case bad[] = {
      {"no kind", "address=127.0.0.1\nport=1\nroot=/r\npid=1\nbinary=/b\n"},
      {"unknown kind", "kind=inetd\nunavailable=x\n"},
      {"port 0", "kind=atftpd\naddress=a\nport=0\nroot=/r\npid=1\nbinary=/b\n"},
      {"port too large", "kind=atftpd\naddress=a\nport=65536\nroot=/r\npid=1\nbinary=/b\n"},
      {"port not a number", "kind=atftpd\naddress=a\nport=12a\nroot=/r\npid=1\nbinary=/b\n"},
      {"negative pid", "kind=atftpd\naddress=a\nport=1\nroot=/r\npid=-1\nbinary=/b\n"},
      {"huge pid", "kind=atftpd\naddress=a\nport=1\nroot=/r\npid=99999999999\nbinary=/b\n"},
      {"no binary", "kind=atftpd\naddress=a\nport=1\nroot=/r\npid=1\n"},
      {"line without =", "kind=atftpd\nport\n"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text;
    writeFileBytes(dir.file("bad"), Bytes(text.begin(), text.end()));
    EXPECT_THROW(SharedServer::readState(dir.file("bad")), std::runtime_error);
  }
  // A missing file throws std::runtime_error like a damaged one does, not std::system_error.
  EXPECT_THROW(SharedServer::readState(dir.file("missing")), std::runtime_error);
}

TEST(SharedServerState, StartReplacesAStaleServerAndStopCleansUp) {
  // atftpd runs for any user, so this holds without root too.
  TempDir stateDir;
  const SharedServer stale = SharedServer::startShared(ServerKind::kAtftpd, stateDir.path(), 120s);
  // The second start finds the first one's state file and stops that server before it starts its
  // own.
  const SharedServer fresh = SharedServer::startShared(ServerKind::kAtftpd, stateDir.path(), 120s);
  EXPECT_FALSE(serverRunning(stale.pid, stale.binary));
  EXPECT_TRUE(serverRunning(fresh.pid, fresh.binary));
  EXPECT_TRUE(serverAnswers(fresh.port, kWait));

  const std::string stateFile = SharedServer::stateFile(ServerKind::kAtftpd, stateDir.path());
  const SharedServer written = SharedServer::readState(stateFile);
  EXPECT_EQ(written.pid, fresh.pid);
  EXPECT_EQ(written.port, fresh.port);
  EXPECT_TRUE(std::filesystem::is_directory(written.root));

  // The first stop finds a running server and returns true; the second finds no state to act on
  // and returns false.
  EXPECT_TRUE(SharedServer::stopShared(ServerKind::kAtftpd, stateDir.path()));
  EXPECT_FALSE(serverRunning(fresh.pid, fresh.binary));
  EXPECT_FALSE(std::filesystem::exists(stateFile));
  EXPECT_FALSE(std::filesystem::exists(written.root));
  EXPECT_FALSE(SharedServer::stopShared(ServerKind::kAtftpd, stateDir.path()));
}

}  // namespace
}  // namespace testsupport
