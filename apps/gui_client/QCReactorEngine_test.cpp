// The transfer engine driven by Qt's event loop alone: CTFTPClient over the process-wide
// QCReactor, as the dialog program runs it, against the scripted peer and tftpd-hpa. No test
// calls the engine's own loop; the waits run Qt's.
#include "gui_client/QCReactor.h"
#include "gui_client/QCReactorInstaller.h"
#include "gui_client/testsupport/QtMessages.h"
#include "gui_client/testsupport/WaitFor.h"
#include "testsupport/RealServer.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/ServerLauncher.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"
#include "tftp_client/CTFTPClient.h"

#include <ace/Reactor.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using guitest::qtWarnings;
using guitest::waitFor;
using testsupport::Bytes;
using testsupport::kData;
using testsupport::kRrq;
using testsupport::kWrq;
using testsupport::makeAck;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ReceivedPacket;
using testsupport::ScriptedPeer;
using testsupport::writeFileBytes;

int64_t millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class EngineUnderQt : public ::testing::Test {
 protected:
  // Runs Qt's loop until the engine's transfer has ended; its result.
  int finish(const CTFTPClient& engine, std::chrono::milliseconds within = 20s) {
    EXPECT_TRUE(waitFor([&] { return engine.result() != -1; }, within, "the transfer's end"));
    return engine.result();
  }
  int transfer(CTFTPClient& engine, bool isDownload, const std::string& server,
               const std::string& remote, const std::string& local, int blockSize = 512) {
    const int started = engine.startTransfer(server, isDownload, true, true, blockSize, 1,
                                             dir.path(), remote, local);
    return started != 0 ? started : finish(engine);
  }

  QCReactor reactor;
  QCReactorInstaller installed{reactor};
  testsupport::TempDir dir;
};

TEST_F(EngineUnderQt, DownloadsAndUploadsKeepEveryByte) {
  CTFTPClient engine(ACE_Reactor::instance());
  ASSERT_EQ(engine.initialize(false), 0);
  for (const bool isDownload : {true, false}) {
    SCOPED_TRACE(isDownload ? "download" : "upload");
    const Bytes content = patternBytes(3000, isDownload ? 7 : 11);
    ScriptedPeer peer;
    if (isDownload) {
      peer.serveDownload(content, 1024, {{"blksize", "1024"}, {"tsize", "3000"}});
    } else {
      writeFileBytes(dir.file("up.bin"), content);
      peer.acceptUpload(512);
    }
    peer.end().start();
    EXPECT_EQ(transfer(engine, isDownload, peer.serverText(), "remote.bin",
                       isDownload ? "down.bin" : "up.bin", 1024),
              0);
    EXPECT_EQ(peer.waitForEnd(5s), "");
    EXPECT_EQ(isDownload ? readFileBytes(dir.file("down.bin")) : peer.uploaded(), content);
  }
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

TEST_F(EngineUnderQt, ADroppedBlockIsSentAgainAfterOneTimeOut) {
  CTFTPClient engine(ACE_Reactor::instance());
  ASSERT_EQ(engine.initialize(false), 0);
  const Bytes content = patternBytes(700);
  writeFileBytes(dir.file("up.bin"), content);
  ScriptedPeer peer;
  peer.expectOpcode(kWrq).reply(makeAck(0)).drop().collectUpload(512).end().start();
  ASSERT_EQ(engine.startTransfer(peer.serverText(), false, true, true, 512, 1, dir.path(),
                                 "remote.bin", "up.bin"),
            0);
  EXPECT_EQ(finish(engine), 0);
  EXPECT_EQ(peer.waitForEnd(5s), "");
  EXPECT_EQ(peer.uploaded(), content);

  // The peer stamps the request before it answers, so the engine's time-out, restarted by that
  // answer, starts after the stamp: the block cannot come again within 1 s of it, however late
  // the peer's thread stamped anything.
  Clock::time_point request;
  std::vector<Clock::time_point> firstBlock;
  for (const ReceivedPacket& r : peer.received()) {
    if (r.packet.opcode == kWrq) request = r.at;
    if (r.packet.opcode == kData && r.packet.block == 1) firstBlock.push_back(r.at);
  }
  ASSERT_EQ(firstBlock.size(), 2u) << "sent once, and once more after the time-out";
  EXPECT_GE(millisecondsBetween(request, firstBlock[1]), 1000) << "sent again before its time-out";
}

TEST_F(EngineUnderQt, ASilentServerEndsIn209AfterTheRequestsWait) {
  CTFTPClient engine(ACE_Reactor::instance());
  ASSERT_EQ(engine.initialize(false), 0);
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).silence(10s).end().start();
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 1, dir.path(),
                                 "remote.bin", "never.bin"),
            0);
  EXPECT_EQ(finish(engine), 209);
  // 8.5 time-outs: as long as a block's three sendings wait together.
  EXPECT_GE(millisecondsBetween(start, Clock::now()), 8500) << "not before its wait";
  size_t requests = 0;
  for (const ReceivedPacket& r : peer.received()) requests += r.packet.opcode == kRrq ? 1 : 0;
  EXPECT_EQ(requests, 1u) << "its wait ends it: the request is not sent again";
}

// A socket reported readable may hold nothing by the time it is read (Linux drops a datagram
// with a bad checksum only then): the read must find nothing at once, not wait inside the
// dialog's loop for the next datagram.
TEST_F(EngineUnderQt, AReadThatFindsNothingReturnsAtOnce) {
  CTFTPClient engine(ACE_Reactor::instance());
  ASSERT_EQ(engine.initialize(false), 0);
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).end().start();
  ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 5, dir.path(),
                                 "remote.bin", "never.bin"),
            0);
  ASSERT_EQ(peer.waitForEnd(5s), "");
  const int fd = testsupport::socketOnPort(peer.received().front().senderPort);
  ASSERT_GE(fd, 0) << "the engine's socket";
  ASSERT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a read of an empty socket would wait";
  EXPECT_EQ(engine.handle_input(fd), 0);
  EXPECT_EQ(engine.result(), -1) << "nothing read, nothing changed";
  engine.abort();
  EXPECT_EQ(engine.result(), 300);
}

TEST_F(EngineUnderQt, DownloadsFromTftpdHpa) {
  const std::string reason = testsupport::serverCannotRunReason(testsupport::ServerKind::kTftpdHpa);
  if (!reason.empty()) GTEST_SKIP() << reason;
  testsupport::RealServer server(testsupport::ServerKind::kTftpdHpa);
  const Bytes content = patternBytes(100000, 3);
  writeFileBytes(server.root() + "/served.bin", content);
  CTFTPClient engine(ACE_Reactor::instance());
  ASSERT_EQ(engine.initialize(false), 0);
  EXPECT_EQ(transfer(engine, true, server.serverText(), "served.bin", "served.bin"), 0)
      << server.logText();
  EXPECT_EQ(readFileBytes(dir.file("served.bin")), content);
}

TEST_F(EngineUnderQt, EnginesComeAndGoOnOneReactor) {
  // Each engine's socket tends to take the descriptor the one before closed.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Bytes content = patternBytes(1500, static_cast<uint8_t>(round));
    ScriptedPeer peer;
    peer.serveDownload(content).end().start();
    CTFTPClient engine(ACE_Reactor::instance());
    ASSERT_EQ(engine.initialize(false), 0);
    const std::string local = "round" + std::to_string(round) + ".bin";
    EXPECT_EQ(transfer(engine, true, peer.serverText(), "remote.bin", local), 0);
    EXPECT_EQ(readFileBytes(dir.file(local)), content);
  }
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

}  // namespace
