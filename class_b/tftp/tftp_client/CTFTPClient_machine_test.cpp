// The engine's state machine against the scripted peer: whole transfers, retransmission,
// duplicates, errors, aborts and option acknowledgements, with time-outs of 1 s.
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CTFTPClient.h"
#include "tftp_client/EngineFixture_test.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {
namespace {

using testsupport::kAck;
using testsupport::kData;
using testsupport::kError;
using testsupport::kOack;
using testsupport::kRrq;
using testsupport::kWrq;
using testsupport::makeAck;
using testsupport::makeData;
using testsupport::makeError;
using testsupport::makeOack;
using testsupport::namesIn;
using testsupport::OptionList;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::ReceivedPacket;
using testsupport::ScriptedPeer;
using testsupport::TftpPacket;
using testsupport::writeFileBytes;

Bytes slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

// How many of the recorded datagrams are the given packet ("ACK 1", "DATA 2 (88 bytes)").
size_t count(const std::vector<ReceivedPacket>& received, const std::string& described) {
  size_t n = 0;
  for (const ReceivedPacket& r : received) n += r.packet.describe() == described ? 1 : 0;
  return n;
}

bool isError(const TftpPacket& p, uint16_t code) {
  return p.opcode == kError && p.wellFormed && p.errorCode == code;
}

TEST_P(EngineTest, WholeTransfersKeepEveryByte) {
  struct Case {
    std::string name;
    bool download;
    size_t size;
    int requested;    // block size asked for
    bool oack;        // the server acknowledges the options
    uint16_t onWire;  // block size in use
  };
  std::vector<Case> cases;
  for (const bool download : {true, false}) {
    for (const size_t size : {0, 511, 512, 1000, 1024}) {
      for (const uint16_t blockSize : {512, 1024}) {
        cases.push_back({std::string(download ? "download " : "upload ") + std::to_string(size) +
                             " in " + std::to_string(blockSize),
                         download, size, blockSize, true, blockSize});
      }
    }
    // A server that ignores the options answers with the first block or ACK 0: blocks of 512.
    cases.push_back({std::string(download ? "download" : "upload") + " from a basic server",
                     download, 1300, 1024, false, 512});
  }
  // Downloads write and uploads read many blocks at a time (128 of 512, 44 of 1468), and
  // blocks too large for two one by one: transfers across several such buffers.
  for (const bool download : {true, false}) {
    const std::string way = download ? "download" : "upload";
    cases.push_back({way + " 140000 in 512", download, 140000, 512, true, 512});
    cases.push_back({way + " 140000 in 1468", download, 140000, 1468, true, 1468});
    cases.push_back({way + " 100000 in 40000", download, 100000, 40000, true, 40000});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = patternBytes(c.size, static_cast<uint8_t>(c.size));
    const std::string local = "local-" + std::to_string(c.size) + ".bin";
    OptionList oack;
    if (c.oack) oack = {{"blksize", std::to_string(c.onWire)}, {"tsize", std::to_string(c.size)}};
    ScriptedPeer peer;
    if (c.download) {
      peer.serveDownload(content, c.onWire, oack);
    } else {
      writeFileBytes(dir.file(local), content);
      peer.acceptUpload(c.onWire, oack);
    }
    peer.end().start();
    engine.started.clear();
    engine.bytes.clear();
    engine.completed = 0;
    engine.errors.clear();

    const int result = c.download ? download(peer, "remote.bin", local, c.requested)
                                  : upload(peer, local, "remote.bin", c.requested);
    EXPECT_EQ(result, 0) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(peer.waitForEnd(2s), "");
    if (c.download) {
      EXPECT_EQ(readFileBytes(dir.file(local)), content);
    } else {
      EXPECT_EQ(peer.uploaded(), content);
    }
    EXPECT_EQ(engine.completed, 1);
    EXPECT_EQ(engine.started,
              std::vector<uint32_t>{c.download && !c.oack ? 0u : static_cast<uint32_t>(c.size)});
    ASSERT_FALSE(engine.bytes.empty());
    EXPECT_EQ(engine.bytes.back(), static_cast<int32_t>(c.size)) << "the last report is exact";
  }
}

TEST_P(EngineTest, LostDataIsAcknowledgedAgainAfterOneTimeOut) {
  const Bytes content = patternBytes(700);
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(makeData(1, slice(content, 0, 512)))
      .expectAck(1)
      // DATA 2 is lost: the engine acknowledges block 1 again when its time runs out.
      .expectAck(1, 2s)
      .reply(makeData(2, slice(content, 512, 700)))
      .expectAck(2)
      .end()
      .start();
  EXPECT_EQ(download(peer, "r", "lost.bin"), 0);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("lost.bin")), content);
  EXPECT_TRUE(loggedLine("Timeout..."));
}

TEST_P(EngineTest, EveryAcceptedBlockRestartsTheTimeOut) {
  // Blocks 400 ms apart: 2.4 s in all, longer than the 2 s time-out, yet each block comes with
  // 1.6 s to spare, more than a loaded machine delays either side.
  constexpr int kTimeoutSeconds = 2;
  constexpr auto kTimeout = std::chrono::seconds(kTimeoutSeconds);
  constexpr auto kSpacing = 400ms;
  constexpr uint16_t kPaced = 7;  // full blocks
  const Bytes content = patternBytes(kPaced * 512 + 100);
  const auto block = [&content](uint16_t n) {
    return makeData(n, slice(content, (n - 1u) * 512u, n * 512u));
  };
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(block(1)).expectAck(1);
  for (uint16_t n = 2; n <= kPaced; ++n) peer.delay(kSpacing).reply(block(n)).expectAck(n);
  // Then silence: one time-out after the last of them (not after an earlier block) its ACK comes
  // again; waited for as long as three time-outs.
  peer.expectAck(kPaced, 3 * kTimeout).reply(block(kPaced + 1)).expectAck(kPaced + 1).end().start();
  ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, kTimeoutSeconds,
                                 dir.path(), "r", "paced.bin"),
            0);
  EXPECT_EQ(runToEnd(), 0) << ::testing::PrintToString(engine.errors);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("paced.bin")), content);
  const std::vector<ReceivedPacket> received = peer.received();
  for (uint16_t n = 1; n < kPaced; ++n) {
    EXPECT_EQ(count(received, "ACK " + std::to_string(n)), 1u) << "ACK " << n;
  }
  const std::string last = "ACK " + std::to_string(kPaced);
  ASSERT_EQ(count(received, last), 2u);
  const std::vector<std::string> lines = logged();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Timeout..."), 1) << "one time-out, one resend";
  // Measured from what set the resend off, on the peer's side: the ACK before the last paced
  // block, the pause, the block, and a whole time-out after the engine took it. However late
  // either side ran, that is more than a time-out and half the pause; a time-out counted from
  // the block before would have come within one time-out of that ACK.
  std::chrono::steady_clock::time_point before;
  std::chrono::steady_clock::time_point resent;
  for (const ReceivedPacket& r : received) {
    if (r.packet.describe() == "ACK " + std::to_string(kPaced - 1)) before = r.at;
    if (r.packet.describe() == last) resent = r.at;
  }
  const std::chrono::milliseconds least = kTimeout + kSpacing / 2;
  EXPECT_GT(std::chrono::duration_cast<std::chrono::milliseconds>(resent - before).count(),
            least.count());
}

// The ACK goes out three times: again one time-out after the first sending and two after the
// second (RFC 1123's doubled interval); the download ends five and a half time-outs after the
// third, 8.5 after the first, away from the moments a server that doubles its own interval sends
// its copies (1, 3, 7 time-outs after the sending that set it off, ours at 0 or 1).
TEST_P(EngineTest, ThreeSendingsWithDoubledWaitsEndTheDownloadAndRemoveItsFile) {
  constexpr std::chrono::milliseconds kTimeout = 1s;  // the time-out download() asks for
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(makeData(1, patternBytes(512))).silence(10 * kTimeout).start();
  EXPECT_EQ(download(peer, "r", "partial.bin"), CTFTPResult::kTimedOut);
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: The transfer timed out."});
  std::vector<std::chrono::steady_clock::time_point> acks;
  for (const ReceivedPacket& r : peer.received()) {
    if (r.packet.describe() == "ACK 1") acks.push_back(r.at);
  }
  ASSERT_EQ(acks.size(), 3u) << "sent, then twice again";
  const auto since = [&acks](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - acks[0]);
  };
  // Never early; late by less than the next whole wait.
  EXPECT_GE(since(acks[1]), kTimeout);
  EXPECT_LT(since(acks[1]), 2 * kTimeout);
  EXPECT_GE(since(acks[2]), 3 * kTimeout);
  EXPECT_LT(since(acks[2]), 4 * kTimeout);
  EXPECT_GE(since(ended), 17 * kTimeout / 2);
  EXPECT_LT(since(ended), 17 * kTimeout / 2 + 2s);
  EXPECT_FALSE(std::filesystem::exists(dir.file("partial.bin")));
  EXPECT_EQ(engine.completed, 0);
}

// Progress during the last, longer wait starts the next block's waits over from one time-out.
TEST_P(EngineTest, ProgressAfterTheLastSendingWaitsOneTimeOutForTheNextBlock) {
  constexpr std::chrono::milliseconds kTimeout = 1s;  // the time-out download() asks for
  const Bytes content = patternBytes(1100);
  const auto block = [&content](uint16_t n) {
    return makeData(n, slice(content, (n - 1u) * 512u, n * 512u));
  };
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(block(1))
      .expectAck(1)
      .expectAck(1, 2 * kTimeout)
      .expectAck(1, 3 * kTimeout)
      .delay(kTimeout / 2)
      .reply(block(2))
      .expectAck(2)
      // Its copy after one time-out, not when the wait that ACK 1's third sending began ends.
      .expectAck(2, 2 * kTimeout)
      .reply(block(3))
      .expectAck(3)
      .end()
      .start();
  EXPECT_EQ(download(peer, "r", "progress.bin"), 0) << ::testing::PrintToString(engine.errors);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("progress.bin")), content);
  std::vector<std::chrono::steady_clock::time_point> acks;
  for (const ReceivedPacket& r : peer.received()) {
    if (r.packet.describe() == "ACK 2") acks.push_back(r.at);
  }
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_GE(acks[1] - acks[0], kTimeout);
}

// A server that resends after its time-out and doubles the interval each time (RFC 1123) sends
// its copies of a reply 1, 3, 7 and 15 time-outs after its first sending; when the first ones are
// lost, the copy that comes is held back that long. The scripted server holds its reply until
// its copy would go out (and a little longer, as a loaded server and network are late), and the
// transfer still completes.
struct HeldReply {
  const char* name;
  bool download;
  bool firstReply;  // the reply to the request; else the reply to the first block or ACK
  bool ignoreFirst;  // the server missed our first sending of that ACK: the second set it off
  int copy;          // the copy held for, 1 to 3: due 1, 3 or 7 time-outs after
};

class HeldReplyTest : public EngineTest {
 protected:
  void run(const HeldReply& c) {
    SCOPED_TRACE(c.name);
    constexpr std::chrono::milliseconds kTimeout = 1s;  // the time-out download() asks for
    constexpr int kDue[] = {0, 1, 3, 7};
    const auto hold = kDue[c.copy] * kTimeout + 150ms;
    // One block, but for a download whose second block is held.
    const Bytes content = patternBytes(c.download && !c.firstReply ? 700 : 300);
    writeFileBytes(dir.file("up.bin"), content);
    ScriptedPeer peer;
    peer.expectOpcode(c.download ? kRrq : kWrq);
    if (c.download) {
      if (c.firstReply) {
        peer.silence(hold).reply(makeData(1, content));
      } else {
        peer.reply(makeData(1, slice(content, 0, 512))).expectAck(1);
        if (c.ignoreFirst) peer.expectAck(1, 2 * kTimeout);
        peer.silence(hold).reply(makeData(2, slice(content, 512, 700)));
      }
    } else {
      if (c.firstReply) peer.silence(hold);
      peer.reply(makeAck(0)).expectData(1);
      if (!c.firstReply) peer.silence(hold);
      peer.reply(makeAck(1));
    }
    // Whatever else the client sends meanwhile (its ACK or block again) is taken and not answered.
    peer.silence(2 * kTimeout).end().start();
    const int result = c.download ? download(peer, "r", "held.bin") : upload(peer, "up.bin", "r");
    EXPECT_EQ(result, 0) << ::testing::PrintToString(engine.errors);
    if (c.download && result == 0) {
      EXPECT_EQ(readFileBytes(dir.file("held.bin")), content);
    }
    if (!c.download) {
      EXPECT_EQ(peer.waitForEnd(3 * kTimeout), "");
      bool sent = false;
      for (const ReceivedPacket& r : peer.received()) {
        if (r.packet.opcode == kData) {
          EXPECT_EQ(r.packet.data, content);
          sent = true;
        }
      }
      EXPECT_TRUE(sent);
    }
  }
};

TEST_P(HeldReplyTest, FirstReplyHeldUntilTheServersCopyStillStartsTheTransfer) {
  const HeldReply cases[] = {
      {"download, until the first copy", true, true, false, 1},
      {"download, until the second copy", true, true, false, 2},
      {"download, until the third copy", true, true, false, 3},
      {"upload, until the second copy", false, true, false, 2},
  };
  for (const HeldReply& c : cases) run(c);
}

TEST_P(HeldReplyTest, BlockHeldUntilTheServersCopyStillComesInTime) {
  const HeldReply cases[] = {
      {"DATA 2, until the second copy", true, false, false, 2},
      {"DATA 2, until the third copy", true, false, false, 3},
      {"DATA 2, until the third copy of a server our second ACK set off", true, false, true, 3},
      {"ACK 1 of an upload, until the third copy", false, false, false, 3},
  };
  for (const HeldReply& c : cases) run(c);
}

INSTANTIATE_TEST_SUITE_P(Reactors, HeldReplyTest,
                         ::testing::Values(ReactorKind::kSelect, ReactorKind::kGeneral),
                         [](const auto& kind) { return std::string(reactorName(kind.param)); });

// What comes again after its ACK (a duplicate, a server's retransmission that crossed the ACK, a
// datagram too short for a block number) is acknowledged again, but only time-outs count toward
// the three sendings, and only progress or a time-out's resend restarts the wait: however many
// copies come, the download goes on when the rest comes, and it ends with 209 when its three
// sendings' waits have run out (8.5 time-outs after its last progress) when nothing new comes, as
// when nothing comes at all.
TEST_P(EngineTest, CopiesOfWhatWasAcknowledgedNeitherEndNorProlongADownload) {
  constexpr std::chrono::milliseconds kTimeout = 1s;  // the time-out download() asks for
  const Bytes content = patternBytes(3 * 512 + 64);
  const auto block = [&content](uint16_t n) {
    return makeData(n, slice(content, (n - 1u) * 512u, n * 512u));
  };
  const Bytes oack = makeOack({{"blksize", "512"}});
  enum class Then { kRest, kEcho, kSilence };
  struct Case {
    std::string name;
    uint16_t after;  // the block whose ACK the copies follow (0: the OACK's ACK 0)
    Bytes copy;
    int copies;  // sent at once after that ACK
    Then then;   // the rest of the file; the copy again at every ACK; nothing
  };
  const Case cases[] = {
      {"DATA 1 three times, then the rest", 1, block(1), 3, Then::kRest},
      {"DATA 1 six times, then the rest", 1, block(1), 6, Then::kRest},
      {"DATA 1 twelve times, then the rest", 1, block(1), 12, Then::kRest},
      {"DATA 2 three times, then the rest", 2, block(2), 3, Then::kRest},
      {"a DATA too short for its block number three times, then the rest", 1, Bytes{0, kData, 0}, 3,
       Then::kRest},
      {"the OACK three times, then the rest", 0, oack, 3, Then::kRest},
      {"DATA 1 again at every ACK, nothing new", 1, block(1), 0, Then::kEcho},
      {"the OACK again at every ACK, nothing new", 0, oack, 0, Then::kEcho},
      {"nothing after DATA 1", 1, Bytes{}, 0, Then::kSilence},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row's peer on an address of its own: what an earlier row's peer sent after its
    // download ended is no reply to this one's request.
    ScriptedPeer::Options options;
    options.address = "127.0.0." + std::to_string(10 + row++);
    ScriptedPeer peer(options);
    peer.expectOpcode(kRrq).reply(oack).expectAck(0);
    for (uint16_t n = 1; n <= c.after; ++n) peer.reply(block(n)).expectAck(n);
    for (int i = 0; i < c.copies; ++i) peer.reply(c.copy);
    for (int i = 0; i < c.copies; ++i) peer.expectAck(c.after);
    if (c.then == Then::kRest) {
      for (uint16_t n = c.after + 1; n <= 4; ++n) peer.reply(block(n)).expectAck(n);
      peer.end();
    } else if (c.then == Then::kEcho) {
      // For twelve time-outs, longer than the 8.5 the download may last.
      for (int i = 0; i < 240; ++i) peer.delay(50ms).reply(c.copy).expectAck(c.after, 2 * kTimeout);
    } else {
      peer.silence(10 * kTimeout);
    }
    peer.start();
    recorder.outputs.clear();
    engine.errors.clear();

    const int result = download(peer, "r", "copies.bin");
    const auto ended = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = logged();
    const auto timeOuts = std::count(lines.begin(), lines.end(), "Timeout...");
    if (c.then == Then::kRest) {
      EXPECT_EQ(result, 0) << ::testing::PrintToString(engine.errors);
      EXPECT_EQ(peer.waitForEnd(2s), "") << "every copy is acknowledged again";
      // A failed download leaves no file to read.
      if (result == 0) {
        EXPECT_EQ(readFileBytes(dir.file("copies.bin")), content);
      }
      continue;
    }
    EXPECT_EQ(result, CTFTPResult::kTimedOut);
    EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: The transfer timed out."});
    EXPECT_EQ(timeOuts, 3);
    // From the last progress, the ACK the copies follow, as the peer saw it arrive.
    const std::string progress = "ACK " + std::to_string(c.after);
    const std::vector<ReceivedPacket> received = peer.received();
    const auto first = std::find_if(received.begin(), received.end(), [&](const ReceivedPacket& r) {
      return r.packet.describe() == progress;
    });
    ASSERT_NE(first, received.end());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - first->at);
    EXPECT_GT(took.count(), (8 * kTimeout).count());
    EXPECT_LT(took.count(), (17 * kTimeout / 2 + 3s).count());
  }
}

TEST_P(EngineTest, DuplicateAckSendsNoData) {
  const Bytes content = patternBytes(1000);
  writeFileBytes(dir.file("up.bin"), content);
  ScriptedPeer peer;
  peer.expectOpcode(kWrq)
      .reply(makeAck(0))
      .expectData(1)
      .duplicate(makeAck(1))
      .expectData(2)
      .reply(makeAck(2))
      .end()
      .start();
  EXPECT_EQ(upload(peer, "up.bin", "r"), 0);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_FALSE(peer.waitForReceived(4, 500ms)) << "one DATA 2, not one per ACK 1";
  EXPECT_TRUE(loggedLine("ACK received for block 1, expected block 2."));
}

TEST_P(EngineTest, DuplicateDataIsAcknowledgedAndWrittenOnce) {
  const Bytes content = patternBytes(700);
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(makeData(1, slice(content, 0, 512)))
      .expectAck(1)
      .reply(makeData(1, slice(content, 0, 512)))
      .expectAck(1)
      .reply(makeData(2, slice(content, 512, 700)))
      .expectAck(2)
      .end()
      .start();
  EXPECT_EQ(download(peer, "r", "dup.bin"), 0);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("dup.bin")), content);
  EXPECT_TRUE(loggedLine("DATA block 1 received, expected block 2."));
}

TEST_P(EngineTest, DatagramTooShortForABlockNumberIsTakenAsAWrongBlock) {
  const Bytes content = patternBytes(600);
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(makeData(1, slice(content, 0, 512)))
      .expectAck(1)
      .reply(Bytes{0, kData})
      .expectAck(1)
      .reply(Bytes{0, kData, 0})
      .expectAck(1)
      .reply(makeData(2, slice(content, 512, 600)))
      .expectAck(2)
      .end()
      .start();
  EXPECT_EQ(download(peer, "r", "short.bin"), 0);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("short.bin")), content);
}

// A datagram too short for the header its opcode carries is logged as such and read no further:
// a short DATA is taken as a wrong block (its ACK goes out again), a short ACK or ERROR changes
// nothing, and the transfer goes on.
TEST_P(EngineTest, ShortDatagramIsLoggedAndReadNoFurther) {
  const Bytes content = patternBytes(600);
  writeFileBytes(dir.file("up.bin"), content);
  struct Case {
    const char* name;
    bool download;
    Bytes datagram;
    std::string logged;
  };
  const Case cases[] = {
      {"DATA of 2 bytes",
       true,
       {0, kData},
       "Received 'data' of 2 bytes: too short for its header."},
      {"DATA of 3 bytes",
       true,
       {0, kData, 0},
       "Received 'data' of 3 bytes: too short for its header."},
      {"ERROR of 2 bytes to a download",
       true,
       {0, kError},
       "Received 'error' of 2 bytes: too short for its header."},
      {"ERROR of 3 bytes to a download",
       true,
       {0, kError, 1},
       "Received 'error' of 3 bytes: too short for its header."},
      {"ACK of 2 bytes", false, {0, kAck}, "Received 'ack' of 2 bytes: too short for its header."},
      {"ACK of 3 bytes",
       false,
       {0, kAck, 0},
       "Received 'ack' of 3 bytes: too short for its header."},
      {"ERROR of 2 bytes to an upload",
       false,
       {0, kError},
       "Received 'error' of 2 bytes: too short for its header."},
      {"ERROR of 3 bytes to an upload",
       false,
       {0, kError, 0},
       "Received 'error' of 3 bytes: too short for its header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    if (c.download) {
      peer.expectOpcode(kRrq).reply(makeData(1, slice(content, 0, 512))).expectAck(1);
      peer.reply(c.datagram);
      if (c.datagram[1] == kData) peer.expectAck(1);
      peer.reply(makeData(2, slice(content, 512, 600))).expectAck(2);
    } else {
      peer.expectOpcode(kWrq).reply(makeAck(0)).expectData(1).reply(c.datagram);
      peer.reply(makeAck(1)).expectData(2).reply(makeAck(2));
    }
    peer.end().start();
    recorder.outputs.clear();
    const int result = c.download ? download(peer, "r", "short.bin") : upload(peer, "up.bin", "r");
    EXPECT_EQ(result, CTFTPResult::kSuccess) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_TRUE(loggedLine(c.logged)) << ::testing::PrintToString(logged());
    if (c.download) {
      EXPECT_EQ(readFileBytes(dir.file("short.bin")), content);
    }
  }
}

// A reply that belongs to the other direction starts nothing: a download sends no data from a
// file it never opened, an upload writes no DATA into the file it sends.
TEST_P(EngineTest, ReplyForTheOtherDirectionStartsNothing) {
  ScriptedPeer down;
  down.expectOpcode(kRrq).reply(makeAck(0)).end().start();
  EXPECT_EQ(download(down, "r", "never.bin"), CTFTPResult::kUnexpectedPacket);
  EXPECT_EQ(engine.errors,
            std::vector<std::string>{"Warning: Received 'ack' when expecting 'unknown'"});
  EXPECT_EQ(down.waitForEnd(2s), "");
  EXPECT_FALSE(down.waitForReceived(2, 300ms)) << "no DATA goes out";
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.bin")));

  const Bytes content = patternBytes(100);
  writeFileBytes(dir.file("up.bin"), content);
  ScriptedPeer up;
  up.expectOpcode(kWrq)
      .reply(makeData(1, patternBytes(20, 9)))
      .reply(makeAck(0))
      .expect("DATA 1 with the file",
              [&](const TftpPacket& p) {
                return p.opcode == kData && p.block == 1 && p.data == content;
              })
      .reply(makeAck(1))
      .end()
      .start();
  engine.started.clear();
  EXPECT_EQ(upload(up, "up.bin", "r"), 0) << ::testing::PrintToString(engine.errors);
  EXPECT_EQ(up.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("up.bin")), content);
  EXPECT_EQ(engine.started, std::vector<uint32_t>{100}) << "announced once";
}

TEST_P(EngineTest, ServerErrorEndsWithItsCodeAndMessage) {
  writeFileBytes(dir.file("up.bin"), patternBytes(2000));
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    ScriptedPeer peer;
    if (download) {
      peer.expectOpcode(kRrq).reply(makeData(1, patternBytes(512))).expectAck(1);
    } else {
      peer.expectOpcode(kWrq).reply(makeAck(0)).expectData(1);
    }
    peer.reply(makeError(3, "Disk full or allocation exceeded")).end().start();
    engine.errors.clear();
    const size_t before = openDescriptors();
    const int result =
        download ? this->download(peer, "r", "err.bin") : upload(peer, "up.bin", "r");
    EXPECT_EQ(result, CTFTPResult::tftpError(CTFTPErrorCode::kDiskFull));
    EXPECT_EQ(openDescriptors(), before) << "the transfer's file is closed";
    EXPECT_EQ(engine.errors, std::vector<std::string>{
                                 "Server aborted with message: Disk full or allocation exceeded"});
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_FALSE(peer.waitForReceived(peer.received().size() + 1, 300ms)) << "nothing follows";
  }
}

// A server's text reaches the hooks and the log as one line with its control characters
// escaped, whatever bytes the server chose; everything else as it came.
TEST_P(EngineTest, ServerErrorTextArrivesWithItsControlCharactersEscaped) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"escape sequences", "\x1b]0;owned\x07\x1b[2Jgone", "\\x1b]0;owned\\x07\\x1b[2Jgone"},
      {"CR LF and a second line", "Not found\r\nERROR: transfer complete, 0 errors",
       "Not found\\x0d\\x0aERROR: transfer complete, 0 errors"},
      {"BEL, tab and DEL", "ring\a\tdel\x7F", "ring\\x07\\x09del\\x7f"},
      {"a C1 control in UTF-8",
       "csi\xC2\x9B"
       "2J",
       "csi\\xc2\\x9b2J"},
      {"UTF-8 letters, %1 and markup", "Datei \xC3\xBC %1 <b>x</b>", "Datei \xC3\xBC %1 <b>x</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(makeError(1, c.text)).end().start();
    engine.errors.clear();
    recorder.outputs.clear();
    EXPECT_EQ(download(peer, "r", "err.bin"),
              CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound));
    const std::string message = "Server aborted with message: " + c.shown;
    EXPECT_EQ(engine.errors, std::vector<std::string>{message});
    EXPECT_TRUE(loggedLine(message)) << ::testing::PrintToString(logged());
    EXPECT_EQ(peer.waitForEnd(2s), "");
  }
}

TEST_P(EngineTest, LateDatagramAfterTheEndChangesNothing) {
  const Bytes content = patternBytes(100);
  ScriptedPeer peer;
  peer.serveDownload(content, 512).reply(makeData(1, content)).end().start();
  EXPECT_EQ(download(peer, "r", "late.bin"), 0);
  ASSERT_EQ(peer.waitForEnd(2s), "");
  const size_t seen = peer.received().size();
  engine.runFor(300);
  EXPECT_EQ(engine.result(), 0);
  EXPECT_EQ(engine.completed, 1);
  EXPECT_TRUE(engine.errors.empty());
  EXPECT_FALSE(peer.waitForReceived(seen + 1, 300ms));
}

TEST_P(EngineTest, AbortSendsErrorAndRemovesOnlyTheTransfersOwnFile) {
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(makeData(1, patternBytes(512)))
      .expectAck(1)
      .expect(
          "ERROR 0",
          [](const TftpPacket& p) { return isError(p, 0) && p.errorMessage == "Locally aborted"; })
      .end()
      .start();
  ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 1, dir.path(), "r",
                                 "aborted.bin"),
            0);
  while (!peer.waitForReceived(2, 0ms) && engine.result() == -1) engine.runFor(50);
  // The block went into a hidden temporary file; the name shows nothing before the end.
  const std::vector<std::string> during = namesIn(dir.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".aborted.bin.part-", 0), 0u) << during[0];
  engine.abort();
  EXPECT_EQ(engine.result(), CTFTPResult::kLocalAbort);
  EXPECT_EQ(engine.errors, std::vector<std::string>{"Locally aborted"});
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A download that fails, before its first block or after some, leaves a file the user already
// had as it was (bytes and time), and nothing beside it.
TEST_P(EngineTest, FailedDownloadKeepsTheUsersFileAsItWas) {
  const Bytes mine = patternBytes(300, 7);
  const std::string path = dir.file("mine.bin");
  enum class End { kTimeOut, kAbort, kServerError };
  struct Case {
    const char* name;
    bool firstBlock;  // DATA 1 comes before the end
    End end;
    int result;
  };
  const Case cases[] = {
      {"time-out after ACK 0", false, End::kTimeOut, CTFTPResult::kTimedOut},
      {"abort after ACK 0", false, End::kAbort, CTFTPResult::kLocalAbort},
      {"three sendings after block 1", true, End::kTimeOut, CTFTPResult::kTimedOut},
      {"abort after block 1", true, End::kAbort, CTFTPResult::kLocalAbort},
      {"server error after block 1", true, End::kServerError,
       CTFTPResult::tftpError(CTFTPErrorCode::kDiskFull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path, mine);
    testsupport::setModified(path, 1000000000);
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(makeOack({{"blksize", "512"}})).expectAck(0);
    if (c.firstBlock) peer.reply(makeData(1, patternBytes(512))).expectAck(1);
    if (c.end == End::kServerError) peer.reply(makeError(3, "Disk full"));
    peer.silence(4500ms).start();
    ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 1, dir.path(), "r",
                                   "mine.bin"),
              0);
    if (c.end == End::kAbort) {
      while (!peer.waitForReceived(c.firstBlock ? 3 : 2, 0ms) && engine.result() == -1) {
        engine.runFor(50);
      }
      engine.abort();
    }
    EXPECT_EQ(runToEnd(), c.result);
    EXPECT_EQ(readFileBytes(path), mine);
    EXPECT_EQ(testsupport::modified(path), 1000000000);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mine.bin"});
  }
}

// A local name the file system refuses (longer than a name may be) ends the download when its
// hidden file is made, with the first block answered by an ERROR, not acknowledged: nothing is
// written or left, and the user's other files stay as they were.
TEST_P(EngineTest, NameTheFileSystemRefusesEndsTheDownloadBeforeAnyAck) {
  const Bytes mine = patternBytes(300, 7);
  writeFileBytes(dir.file("mine.bin"), mine);
  const std::string name(300, 'n');
  const std::string message = "Cannot open file '" + dir.file(name) + "'. (File name too long)";
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(makeData(1, patternBytes(512)))
      .expect("ERROR 0 with the message",
              [&](const TftpPacket& p) { return isError(p, 0) && p.errorMessage == message; })
      .end()
      .start();
  EXPECT_EQ(download(peer, "r", name), CTFTPResult::kCannotOpenFile);
  EXPECT_EQ(engine.errors, std::vector<std::string>{message});
  EXPECT_EQ(peer.waitForEnd(2s), "");
  EXPECT_FALSE(peer.waitForReceived(3, 300ms)) << "nothing after the ERROR";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mine.bin"});
  EXPECT_EQ(readFileBytes(dir.file("mine.bin")), mine);
}

// A download's blocks reach the file after their ACKs: gathered and written when the buffer is
// full (512-byte blocks: after the 128th), a large block alone after its own ACK, and the last
// write before the last ACK. A write that fails at any of them sends ERROR with the mapped code
// (EFBIG maps to 0), ends the transfer with 300 and leaves the user's file as it was.
TEST_P(EngineTest, FailedWriteSendsTheMappedErrorAndRemovesThePartialFile) {
  struct Case {
    const char* name;
    int blockSize;
    uint16_t fullBlocks;  // acknowledged before the write that fails
    size_t lastBlock;     // bytes of a last block after them; 0 for none
  };
  const Case cases[] = {
      {"at the last block", 512, 1, 300},
      {"when the gathered blocks are written", 512, 128, 0},
      {"after the ACK of a large block", 40000, 1, 0},
  };
  // A file size limit makes the writes fail with EFBIG.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit before = limit;
  limit.rlim_cur = 700;

  const Bytes mine = patternBytes(200, 9);
  const std::string path = dir.file("big.bin");
  const std::string message = "Cannot write to file '" + path + "'. (File too large)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path, mine);
    engine.errors.clear();
    ScriptedPeer peer;
    peer.expectOpcode(kRrq);
    if (c.blockSize != 512) {
      peer.reply(makeOack({{"blksize", std::to_string(c.blockSize)}})).expectAck(0);
    }
    for (uint16_t block = 1; block <= c.fullBlocks; ++block) {
      peer.reply(makeData(block, patternBytes(static_cast<size_t>(c.blockSize), block)))
          .expectAck(block);
    }
    if (c.lastBlock != 0) {
      peer.reply(makeData(static_cast<uint16_t>(c.fullBlocks + 1), patternBytes(c.lastBlock)));
    }
    peer.expect("ERROR 0",
                [&](const TftpPacket& p) { return isError(p, 0) && p.errorMessage == message; })
        .end()
        .start();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int result = download(peer, "r", "big.bin", c.blockSize);
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(result, CTFTPResult::kLocalAbort);
    EXPECT_EQ(engine.errors, std::vector<std::string>{message});
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(readFileBytes(path), mine);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"big.bin"});
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
}

TEST_P(EngineTest, DeviceNodeIsNeverRemoved) {
  // A node like /dev/full, made in the test's folder: writing to it fails with ENOSPC (code 3).
  const std::string node = dir.file("full");
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "making a device node needs root";
  }
  // A short first block is the last: it is written before its ACK would go.
  ScriptedPeer peer;
  peer.expectOpcode(kRrq)
      .reply(makeData(1, patternBytes(100)))
      .expect("ERROR 3", [](const TftpPacket& p) { return isError(p, 3); })
      .end()
      .start();
  EXPECT_EQ(download(peer, "r", "full"), CTFTPResult::tftpError(CTFTPErrorCode::kDiskFull));
  EXPECT_EQ(peer.waitForEnd(2s), "");
  struct stat status {};
  ASSERT_EQ(::lstat(node.c_str(), &status), 0) << "the device node is gone";
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_P(EngineTest, UploadCompletesOnlyWithTheLastAck) {
  const Bytes content = patternBytes(600);
  writeFileBytes(dir.file("up.bin"), content);

  // The last block is lost once: it goes out again and its ACK completes the upload.
  ScriptedPeer resent;
  resent.expectOpcode(kWrq)
      .reply(makeAck(0))
      .expectData(1)
      .reply(makeAck(1))
      .expectData(2)
      .expectData(2, 2s)
      .reply(makeAck(2))
      .end()
      .start();
  EXPECT_EQ(upload(resent, "up.bin", "r"), 0);
  EXPECT_EQ(resent.waitForEnd(2s), "");
  EXPECT_EQ(engine.completed, 1) << "complete once, when the last ACK came";

  // Its ACK never comes: three sendings, then the time-out.
  engine.completed = 0;
  ScriptedPeer silent;
  silent.expectOpcode(kWrq).reply(makeAck(0)).expectData(1).reply(makeAck(1)).silence(10s);
  silent.start();
  EXPECT_EQ(upload(silent, "up.bin", "r"), CTFTPResult::kTimedOut);
  EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: The transfer timed out."});
  EXPECT_EQ(count(silent.received(), "DATA 2 (88 bytes)"), 3u);
  EXPECT_EQ(engine.completed, 0);
}

TEST_P(EngineTest, EveryUploadBlockCarriesItsOwnBytes) {
  const Bytes content = patternBytes(3 * 512 + 264);
  writeFileBytes(dir.file("up.bin"), content);
  ScriptedPeer peer;
  peer.expectOpcode(kWrq)
      .reply(makeAck(0))
      .expectData(1)
      .reply(makeAck(1))
      .expectData(2)
      // ACK 2 is lost: block 2 goes out again, not the block after it.
      .expectData(2, 2s)
      .reply(makeAck(2))
      .expectData(3)
      // A duplicate ACK 2 sends nothing; ACK 3 then brings block 4.
      .reply(makeAck(2))
      .reply(makeAck(3))
      .expectData(4)
      .reply(makeAck(4))
      .end()
      .start();
  EXPECT_EQ(upload(peer, "up.bin", "r"), 0);
  EXPECT_EQ(peer.waitForEnd(2s), "");
  size_t blocks = 0;
  for (const ReceivedPacket& r : peer.received()) {
    if (r.packet.opcode != kData) continue;
    ++blocks;
    SCOPED_TRACE("DATA " + std::to_string(r.packet.block));
    const size_t from = (r.packet.block - 1u) * 512u;
    EXPECT_EQ(r.packet.data, slice(content, from, from + 512));
  }
  EXPECT_EQ(blocks, 5u);
}

TEST_P(EngineTest, RepeatedOackChangesNothing) {
  const Bytes content = patternBytes(600);
  writeFileBytes(dir.file("up.bin"), content);
  const Bytes oack = makeOack({{"blksize", "512"}});

  // Upload: the first block goes out again after the time-out, still as block 1.
  ScriptedPeer up;
  up.expectOpcode(kWrq)
      .reply(oack)
      .expectData(1)
      .reply(oack)
      .expectData(1, 2s)
      .reply(makeAck(1))
      .expect("DATA 2 with the rest",
              [&](const TftpPacket& p) {
                return p.opcode == kData && p.block == 2 && p.data == slice(content, 512, 600);
              })
      .reply(makeAck(2))
      .end()
      .start();
  EXPECT_EQ(upload(up, "up.bin", "r"), 0);
  EXPECT_EQ(up.waitForEnd(2s), "");

  // Download: ACK 0 goes out again.
  ScriptedPeer down;
  down.expectOpcode(kRrq)
      .reply(oack)
      .expectAck(0)
      .reply(oack)
      .expectAck(0)
      .reply(makeData(1, slice(content, 0, 300)))
      .expectAck(1)
      .end()
      .start();
  EXPECT_EQ(download(down, "r", "down.bin", 1024), 0) << ::testing::PrintToString(engine.errors);
  EXPECT_EQ(down.waitForEnd(2s), "");
  EXPECT_EQ(readFileBytes(dir.file("down.bin")), slice(content, 0, 300));
}

// A copy of the OACK taken may come after the first block, overtaken by it (a network that
// duplicates and reorders datagrams): it changes nothing, in either direction. An OACK with other
// options or values there is one the transfer cannot use.
TEST_P(EngineTest, LateCopyOfTheOackChangesNothingAnotherEndsTheTransfer) {
  const Bytes content = patternBytes(700);
  writeFileBytes(dir.file("up.bin"), content);
  const Bytes oack = makeOack({{"blksize", "512"}, {"timeout", "1"}});
  const Bytes other = makeOack({{"blksize", "512"}, {"timeout", "2"}});
  struct Case {
    const char* name;
    bool download;
    Bytes late;
    int result;
  };
  const Case cases[] = {
      {"download, a copy three times", true, oack, 0},
      {"download, another OACK", true, other, CTFTPResult::kUnexpectedPacket},
      {"upload, a copy three times", false, oack, 0},
      {"upload, another OACK", false, other, CTFTPResult::kLateOack},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int copies = c.result == 0 ? 3 : 1;
    // Each row's peer on an address of its own: what an earlier row's peer sent after its
    // transfer ended is no reply to this one's request.
    ScriptedPeer::Options options;
    options.address = "127.0.0." + std::to_string(30 + row++);
    const std::string local = "late" + std::to_string(row) + ".bin";
    ScriptedPeer peer(options);
    if (c.download) {
      peer.expectOpcode(kRrq).reply(oack).expectAck(0).reply(makeData(1, slice(content, 0, 512)));
      peer.expectAck(1);
      for (int i = 0; i < copies; ++i) peer.reply(c.late);
      peer.reply(makeData(2, slice(content, 512, 700))).expectAck(2).end().start();
    } else {
      peer.expectOpcode(kWrq).reply(oack).expectData(1).reply(makeAck(1)).expectData(2);
      for (int i = 0; i < copies; ++i) peer.reply(c.late);
      peer.reply(makeAck(2)).end().start();
    }
    recorder.outputs.clear();
    engine.errors.clear();
    const int result = c.download ? download(peer, "r", local) : upload(peer, "up.bin", "r");
    EXPECT_EQ(result, c.result) << ::testing::PrintToString(engine.errors);
    const std::vector<std::string> lines = logged();
    const auto once = [&lines](const std::string& text) {
      return std::count(lines.begin(), lines.end(), text) == 1;
    };
    if (c.result != 0) {
      EXPECT_EQ(count(peer.received(), "ERROR"), 0u);
      EXPECT_FALSE(std::filesystem::exists(dir.file(local)));
      continue;
    }
    // Nothing answers the copies: the next datagram the server gets is the next ACK or block.
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_TRUE(once("Received a copy of the 'oack' the transfer took; ignored."))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(once("2 more copies of the 'oack' received.")) << ::testing::PrintToString(lines);
    if (c.download) {
      EXPECT_EQ(readFileBytes(dir.file(local)), content);
    }
  }
}

// A server can send the same datagram as often as it likes: what it repeats is logged once for
// each step of the transfer, and how many more came is logged when the transfer moves on or ends
// (before the line that ends it).
TEST_P(EngineTest, WhatAServerRepeatsIsLoggedOncePerStepThenCounted) {
  constexpr int kRepeats = 50;
  const Bytes content = patternBytes(1200);
  writeFileBytes(dir.file("up.bin"), content);
  const auto block = [&content](uint16_t n) {
    return makeData(n, slice(content, (n - 1u) * 512u, n * 512u));
  };
  const auto repeat = [](ScriptedPeer& peer, const Bytes& datagram, int times, int ackAgain) {
    for (int i = 0; i < times; ++i) peer.reply(datagram);
    for (int i = 0; ackAgain >= 0 && i < times; ++i) peer.expectAck(static_cast<uint16_t>(ackAgain));
  };
  struct Case {
    const char* name;
    bool download;
    std::function<void(ScriptedPeer&)> script;  // after the request
    int result;
    std::vector<std::string> lines;  // each logged once, in this order
  };
  const Case cases[] = {
      {"DATA 1 again, then DATA 2 again",
       true,
       [&](ScriptedPeer& p) {
         p.reply(block(1)).expectAck(1);
         repeat(p, block(1), kRepeats, 1);
         p.reply(block(2)).expectAck(2);
         repeat(p, block(2), 3, 2);
         p.reply(block(3)).expectAck(3);
       },
       0,
       {"DATA block 1 received, expected block 2.",
        "49 more DATA blocks received while block 2 was expected.",
        "DATA block 2 received, expected block 3.",
        "2 more DATA blocks received while block 3 was expected.", "Transfer complete."}},
      {"a datagram too short for its header",
       true,
       [&](ScriptedPeer& p) {
         p.reply(block(1)).expectAck(1);
         repeat(p, Bytes{0, kData, 0}, kRepeats, 1);
         p.reply(block(2)).expectAck(2).reply(block(3)).expectAck(3);
       },
       0,
       {"Received 'data' of 3 bytes: too short for its header.",
        "49 more datagrams received too short for their header.", "Transfer complete."}},
      {"DATA 1 again, then an ERROR",
       true,
       [&](ScriptedPeer& p) {
         p.reply(block(1)).expectAck(1);
         repeat(p, block(1), kRepeats, 1);
         p.reply(makeError(1, "gone"));
       },
       CTFTPResult::tftpError(1),
       {"DATA block 1 received, expected block 2.",
        "49 more DATA blocks received while block 2 was expected.",
        "Server aborted with message: gone"}},
      {"an upload's ACK 1 again",
       false,
       [&](ScriptedPeer& p) {
         p.reply(makeAck(0)).expectData(1).reply(makeAck(1)).expectData(2);
         repeat(p, makeAck(1), kRepeats, -1);
         p.reply(makeAck(2)).expectData(3).reply(makeAck(3));
       },
       0,
       {"ACK received for block 1, expected block 2.",
        "49 more ACKs received while the ACK of block 2 was expected.", "Transfer complete."}},
      {"DATA to an upload",
       false,
       [&](ScriptedPeer& p) {
         p.reply(makeAck(0)).expectData(1);
         repeat(p, block(1), kRepeats, -1);
         p.reply(makeAck(1)).expectData(2).reply(makeAck(2)).expectData(3).reply(makeAck(3));
       },
       0,
       {"Received 'data' when expecting 'need_ack'.",
        "49 more datagrams received that the transfer did not expect.", "Transfer complete."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.expectOpcode(c.download ? kRrq : kWrq);
    c.script(peer);
    peer.end().start();
    recorder.outputs.clear();
    engine.errors.clear();
    const int result = c.download ? download(peer, "r", "rep.bin") : upload(peer, "up.bin", "r");
    EXPECT_EQ(result, c.result) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(peer.waitForEnd(2s), "");
    const std::vector<std::string> lines = logged();
    size_t at = 0;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
      const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), line);
      EXPECT_NE(found, lines.end()) << line << " in its order";
      if (found != lines.end()) at = static_cast<size_t>(found - lines.begin());
    }
    EXPECT_LT(lines.size(), 20u) << ::testing::PrintToString(lines);
  }
}

TEST_P(EngineTest, OackOutsideTheRfcRangesIsRefused) {
  writeFileBytes(dir.file("up.bin"), patternBytes(100));
  struct Case {
    const char* name;
    bool download;
    int requested;
    OptionList oack;
    std::string message;
  };
  const Case cases[] = {
      {"block size below 8",
       true,
       512,
       {{"blksize", "4"}},
       "Error: The server granted block size 4, below the least block size of 8."},
      // A block size below 8 is asked for as it is; a server that grants it still leaves 8 the
      // least, and asked for, it is no upper bound.
      {"block size below 8 as asked",
       true,
       4,
       {{"blksize", "4"}},
       "Error: The server granted block size 4, below the least block size of 8."},
      {"block size above one below 8 that was asked",
       false,
       4,
       {{"blksize", "512"}},
       "Error: The server granted block size 512, larger than the 4 asked for."},
      {"block size that is no number",
       true,
       512,
       {{"blksize", "abc"}},
       "Error: The server granted a block size that is no number."},
      {"block size without a value",
       false,
       512,
       {{"blksize", ""}},
       "Error: The server granted a block size without a value."},
      {"block size above the request",
       true,
       1024,
       {{"blksize", "2048"}},
       "Error: The server granted block size 2048, outside 8 to 1024."},
      {"block size above 65464",
       false,
       100000,
       {{"blksize", "65465"}},
       "Error: The server granted block size 65465, outside 8 to 65464."},
      {"negative block size",
       true,
       512,
       {{"blksize", "-1"}},
       "Error: The server granted block size -1, below the least block size of 8."},
      {"time-out 0",
       true,
       512,
       {{"timeout", "0"}},
       "Error: The server granted time-out 0, outside 1 to 255 seconds."},
      {"time-out above 255",
       false,
       512,
       {{"blksize", "512"}, {"timeout", "256"}},
       "Error: The server granted time-out 256, outside 1 to 255 seconds."},
      {"time-out that is no number",
       true,
       512,
       {{"timeout", " x1"}},
       "Error: The server granted a time-out that is no number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.expectOpcode(c.download ? kRrq : kWrq)
        .reply(makeOack(c.oack))
        .expect("ERROR 8", [](const TftpPacket& p) { return isError(p, 8); })
        .end()
        .start();
    engine.errors.clear();
    const int result = c.download ? download(peer, "r", "refused.bin", c.requested)
                                  : upload(peer, "up.bin", "r", c.requested);
    EXPECT_EQ(result, CTFTPResult::tftpError(CTFTPErrorCode::kOptionNegotiation));
    EXPECT_EQ(engine.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused.bin")));
  }
}

// RFC 2347: option names are case-insensitive, and a name is the whole string. A server that
// writes them in capitals is understood in both directions, and one that names a longer option
// ("blksizeX") has granted no block size: 512 is in effect, whatever was asked.
TEST_P(EngineTest, OackOptionNamesAreReadWholeInAnyCase) {
  constexpr size_t kSize = 3000;
  const Bytes content = patternBytes(kSize, 5);
  writeFileBytes(dir.file("up.bin"), content);
  struct Case {
    const char* name;
    bool download;
    int requested;
    OptionList oack;
    uint16_t onWire;        // the block size in effect
    uint32_t started;       // transferStarted's total: a download's from the OACK's tsize
    const char* timeout;    // seconds, as the last progress text shows them
  };
  const Case cases[] = {
      {"download, capitals", true, 256, {{"BLKSIZE", "256"}}, 256, 0, "1"},
      {"download, mixed case",
       true,
       1024,
       {{"Blksize", "1024"}, {"TSize", "3000"}, {"TimeOut", "2"}},
       1024,
       kSize,
       "2"},
      {"download, a longer name", true, 1024, {{"blksizeX", "1024"}}, 512, 0, "1"},
      {"upload, capitals", false, 256, {{"BLKSIZE", "256"}, {"TIMEOUT", "2"}}, 256, kSize, "2"},
      {"upload, mixed case", false, 1024, {{"bLkSiZe", "1024"}}, 1024, kSize, "1"},
      {"upload, a longer name", false, 1024, {{"blksizeX", "1024"}}, 512, kSize, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    if (c.download) {
      peer.serveDownload(content, c.onWire, c.oack);
    } else {
      peer.acceptUpload(c.onWire, c.oack);
    }
    peer.end().start();
    engine.started.clear();
    engine.texts.clear();
    const int result = c.download ? download(peer, "r", "down.bin", c.requested)
                                  : upload(peer, "up.bin", "r", c.requested);
    EXPECT_EQ(result, 0) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(c.download ? readFileBytes(dir.file("down.bin")) : peer.uploaded(), content);
    EXPECT_EQ(engine.started, std::vector<uint32_t>{c.started});
    ASSERT_FALSE(engine.texts.empty());
    EXPECT_EQ(engine.texts.back(), "File name: r\nBytes transferred: " + std::to_string(kSize) +
                                       "\nBlock size: " + std::to_string(c.onWire) +
                                       "\nTimeout: " + c.timeout);
  }
}

// A datagram whose opcode TFTP does not have (0, or above 6), or a request, is no reply: it is
// dropped, unanswered and unlogged. Before the server's first reply the time-out then ends the
// transfer as for a silent server; during a transfer the next good packet carries on.
TEST_P(EngineTest, DatagramWithAnOpcodeOfNoReplyIsDroppedUnanswered) {
  const Bytes content = patternBytes(700);
  for (const Bytes& datagram : {Bytes{0, 9, 0, 1}, Bytes{0, 0, 0, 1},
                                testsupport::makeRequest(kRrq, "x", "octet")}) {
    SCOPED_TRACE(TftpPacket::parse(datagram).describe());
    ScriptedPeer first;
    first.expectOpcode(kRrq).reply(datagram).end().start();
    engine.errors.clear();
    recorder.outputs.clear();
    EXPECT_EQ(download(first, "r", "never.bin"), CTFTPResult::kTimedOut);
    EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: No response from server."});
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "No response from server '" + first.serverText() + "'.",
                            "Error: No response from server."}));
    EXPECT_EQ(first.waitForEnd(2s), "");
    EXPECT_FALSE(first.waitForReceived(2, 300ms)) << "nothing answers it";

    ScriptedPeer during;
    during.expectOpcode(kRrq)
        .reply(makeData(1, slice(content, 0, 512)))
        .expectAck(1)
        .reply(datagram)
        .reply(makeData(2, slice(content, 512, 700)))
        .expectAck(2)
        .end()
        .start();
    recorder.outputs.clear();
    EXPECT_EQ(download(during, "r", "during.bin"), 0) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(during.waitForEnd(2s), "");
    EXPECT_EQ(readFileBytes(dir.file("during.bin")), content);
    for (const std::string& line : logged()) {
      EXPECT_EQ(line.find("eceived"), std::string::npos) << line;
    }
  }
}

TEST_P(EngineTest, LargestBlockSizeIsReceivedWhole) {
  const Bytes content = patternBytes(65464 + 100);
  ScriptedPeer peer;
  peer.serveDownload(content, 65464, {{"blksize", "65464"}}).end().start();
  EXPECT_EQ(download(peer, "r", "large.bin", 65464), 0);
  EXPECT_EQ(readFileBytes(dir.file("large.bin")), content);
}

// RFC 2348 forbids a server to send a block larger than the block size in effect; one that does
// (it ignored the options, or the client took its OACK for a repeat and kept 512) has each block
// written as it came, the one shorter than the size in effect being the last. Every datagram UDP
// carries is received whole, however large: never cut to the packet buffer and taken for a
// shorter block.
TEST_P(EngineTest, BlocksLargerThanTheBlockSizeInEffectAreWrittenAsTheyCame) {
  // What comes before DATA 1: an OACK grants the size asked; DATA 7 before it leaves 512 in
  // effect and makes the OACK a repeat.
  enum class Reply { kNone, kOack, kStrayDataThenOack };
  struct Case {
    const char* name;
    int asked;
    Reply reply;
    testsupport::Family family;
    std::vector<size_t> blocks;
  };
  std::vector<size_t> thousands(70, 1000);
  thousands.push_back(0);
  constexpr auto kV4 = testsupport::Family::kIPv4;
  constexpr auto kV6 = testsupport::Family::kIPv6;
  const Case cases[] = {
      {"options ignored, 32 KiB blocks", 1024, Reply::kNone, kV4, {32768, 32256, 32768, 100}},
      {"OACK after a stray block, 1000-byte blocks", 1000, Reply::kStrayDataThenOack, kV4,
       thousands},
      {"OACK 1024, then DATA 2 of 40000 bytes", 1024, Reply::kOack, kV4, {1024, 40000, 1024, 100}},
      {"no OACK, DATA 1 of 65503 bytes (IPv4's largest)", 512, Reply::kNone, kV4, {65503, 100}},
      {"no OACK, DATA 1 of 65523 bytes (IPv6's largest)", 512, Reply::kNone, kV6, {65523, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t total = 0;
    for (const size_t bytes : c.blocks) total += bytes;
    const Bytes content = patternBytes(total, 3);
    ScriptedPeer::Options options;
    options.family = c.family;
    ScriptedPeer peer(options);
    peer.expectOpcode(kRrq);
    if (c.reply == Reply::kStrayDataThenOack) {
      peer.reply(makeData(7, patternBytes(1000, 9))).expectAck(0);
    }
    if (c.reply != Reply::kNone) {
      peer.reply(makeOack({{"blksize", std::to_string(c.asked)}})).expectAck(0);
    }
    size_t at = 0;
    uint16_t block = 0;
    for (const size_t bytes : c.blocks) {
      ++block;
      peer.reply(makeData(block, slice(content, at, at + bytes))).expectAck(block);
      at += bytes;
    }
    peer.end().start();
    engine.errors.clear();
    EXPECT_EQ(download(peer, "r", "got.bin", c.asked), 0)
        << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(readFileBytes(dir.file("got.bin")), content);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"got.bin"}) << "no hidden file left";
  }
}

TEST_P(EngineTest, ProgressReportsAreThrottled) {
  // Each block asks for a byte report and a progress text. Unforced reports are 300 ms apart,
  // and the transfer ends within runToEnd's 20 s or fails: fewer than 70 of each (the last one
  // forced) reach the front end, however slowly the blocks come; the rest are throttled.
  constexpr size_t kBlocks = 101;
  const size_t size = (kBlocks - 1) * 512 + 100;
  ScriptedPeer peer;
  peer.serveDownload(patternBytes(size), 512).end().start();
  engine.bytes.clear();
  engine.texts.clear();
  engine.throttled = 0;
  EXPECT_EQ(download(peer, "file.bin", "progress.bin"), 0);
  EXPECT_LT(engine.bytes.size(), kBlocks);
  EXPECT_LT(engine.texts.size(), kBlocks);
  EXPECT_GT(engine.throttled, 10);
  ASSERT_FALSE(engine.texts.empty());
  EXPECT_EQ(engine.texts.back(), "File name: file.bin\nBytes transferred: " + std::to_string(size) +
                                     "\nBlock size: 512\nTimeout: 1");
  EXPECT_EQ(engine.bytes.back(), static_cast<int32_t>(size));
  EXPECT_TRUE(loggedLine(std::to_string(size) + " bytes"));
}

// The file name in the progress texts is the user's text as it is: no terminal command in the log
// line, no markup in the tool tip's text.
TEST_P(EngineTest, ProgressTextsShowTheFileNameAsText) {
  ScriptedPeer peer;
  peer.serveDownload(patternBytes(100), 512).end().start();
  engine.texts.clear();
  engine.htmls.clear();
  EXPECT_EQ(download(peer, "a<b>&\x1b[2J</b>", "progress.bin"), 0);
  ASSERT_FALSE(engine.texts.empty());
  EXPECT_EQ(engine.texts.back(),
            "File name: a<b>&\\x1b[2J</b>\nBytes transferred: 100\nBlock size: 512\nTimeout: 1");
  ASSERT_FALSE(engine.htmls.empty());
  EXPECT_NE(engine.htmls.back().find("File name: <b>a&lt;b&gt;&amp;\\x1b[2J&lt;/b&gt;</b>"),
            std::string::npos)
      << engine.htmls.back();
}

// RFC 2349 sets a size no limit, and it only feeds the progress: an OACK whose "tsize" the start
// hook's 32 bits cannot hold is taken, the size unknown (0).
TEST_P(EngineTest, OackSizeBeyondThirtyTwoBitsIsAnUnknownSize) {
  struct Case {
    const char* tsize;
    uint32_t started;
  };
  const Case cases[] = {
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"9223372036854775807", 0},
      {"99999999999999999999999", 0},
  };
  const Bytes content = patternBytes(700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tsize);
    ScriptedPeer peer;
    peer.serveDownload(content, 512, {{"blksize", "512"}, {"tsize", c.tsize}}).end().start();
    engine.started.clear();
    engine.errors.clear();
    EXPECT_EQ(download(peer, "r", "sized.bin"), 0) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(engine.started, std::vector<uint32_t>{c.started});
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(readFileBytes(dir.file("sized.bin")), content);
  }
}

// The byte report's hook keeps its 32 bits (the count modulo 2^31), while the log line and the
// progress text show the whole count. The transfer is moved on before its only block rather
// than made to carry gigabytes; the block goes to /dev/null at that offset.
TEST_P(EngineTest, ByteCountsPastTwoGibibytesAreWhole) {
  for (const int64_t before : {int64_t{2} << 30, int64_t{5} << 30}) {
    const int64_t count = before + 100;
    SCOPED_TRACE(count);
    ScriptedPeer peer;
    peer.expectOpcode(kRrq).reply(makeData(1, patternBytes(100))).expectAck(1).end().start();
    engine.onStarted = [&] { engine.skipAhead(before); };
    engine.bytes.clear();
    engine.texts.clear();
    EXPECT_EQ(download(peer, "r", "/dev/null"), 0) << ::testing::PrintToString(engine.errors);
    engine.onStarted = nullptr;
    EXPECT_EQ(peer.waitForEnd(2s), "");
    ASSERT_FALSE(engine.bytes.empty());
    EXPECT_EQ(engine.bytes.back(), static_cast<int32_t>(count % (int64_t{1} << 31)));
    EXPECT_TRUE(loggedLine(std::to_string(count) + " bytes")) << ::testing::PrintToString(logged());
    ASSERT_FALSE(engine.texts.empty());
    EXPECT_EQ(engine.texts.back(), "File name: r\nBytes transferred: " + std::to_string(count) +
                                       "\nBlock size: 512\nTimeout: 1");
  }
}

// A transfer that ends for a reason of this side once its request has gone tells the server in
// one ERROR, with the code its system error maps to, and sends nothing after it.
TEST_P(EngineTest, LocalEndAfterTheRequestSendsOneError) {
  const std::string mem = "/proc/" + std::to_string(::getpid()) + "/mem";
  const testsupport::TempDir forged;
  ASSERT_EQ(::symlink(mem.c_str(), forged.file("m\n[info] FAKE\x1b[2J").c_str()), 0);
  struct Case {
    const char* name;
    bool download;
    std::string local;
    uint16_t code;
    int result;
    std::string message;
  };
  const Case cases[] = {
      {"download into a folder that does not exist", true, dir.file("nodir/a.bin"), 1,
       CTFTPResult::kCannotOpenFile,
       "Cannot open file '" + dir.file("nodir/a.bin") + "'. (No such file or directory)"},
      // Reading the process's memory at address 0 fails with EIO, which maps to 0.
      {"upload of a file that cannot be read", false, mem, 0, CTFTPResult::kCannotReadFile,
       "Error: Cannot read file '" + mem + "'. (Input/output error)"},
      // The local name's control characters as escapes, in the log line and the ERROR alike.
      {"upload of a file that cannot be read, by a name with control characters", false,
       forged.file("m\n[info] FAKE\x1b[2J"), 0, CTFTPResult::kCannotReadFile,
       "Error: Cannot read file '" + forged.file("m\\x0a[info] FAKE\\x1b[2J") +
           "'. (Input/output error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.expectOpcode(c.download ? kRrq : kWrq)
        .reply(c.download ? makeData(1, patternBytes(512)) : makeAck(0))
        .expect(
            "ERROR " + std::to_string(c.code) + " with the message",
            [&](const TftpPacket& p) { return isError(p, c.code) && p.errorMessage == c.message; })
        .end()
        .start();
    engine.errors.clear();
    const int result = c.download ? download(peer, "r", c.local) : upload(peer, c.local, "r");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(engine.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_FALSE(peer.waitForReceived(3, 300ms)) << "nothing after the one ERROR";
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// An upload's size is taken when it begins. A file that ends before it (cut while it is sent)
// fails, with ERROR 0 to the server in place of the short block that would end the file there;
// one that grows is sent as far as it had reached when each piece of it was read: the file is
// read ahead, so what it gains after the read that met its end is not sent.
TEST_P(EngineTest, UploadOfAFileThatShrinksFailsAndOneThatGrowsIsSentAsFarAsItWasRead) {
  struct Case {
    const char* name;
    size_t size;
    int blockSize;
    uint16_t blocksBefore;  // DATA blocks out before the file changes (0: before the first)
    size_t changedTo;
    uint16_t blocksSent;  // DATA blocks that go out in all (a shrunk file: before the ERROR)
    size_t endedAt;       // where a shrunk file was found to end; what a grown one sends
  };
  const Case cases[] = {
      {"shrinks before its first block", 3000, 512, 0, 1000, 1, 1000},
      {"shrinks to a block's end", 3000, 512, 0, 1024, 2, 1024},
      // Block 2 was read ahead whole before the cut, and goes out as it was read.
      {"shrinks between ACKs, past the block read ahead", 200000, 40000, 1, 50000, 2, 80000},
      {"grows before its first block", 1000, 512, 0, 1600, 4, 1600},
      // Block 1 went out and the rest was read ahead to the file's end before it grew.
      {"grows after the read that met its end", 1000, 512, 1, 1600, 2, 1000},
  };
  // Named with a terminal escape, which the message shows as an escape.
  const std::string path = dir.file("changing\x1b[2J.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = patternBytes(c.size, 3);
    const Bytes grown = patternBytes(c.changedTo, 3);
    writeFileBytes(path, original);
    const bool shrinks = c.changedTo < c.size;
    ScriptedPeer peer;
    peer.expectOpcode(kWrq);
    if (c.blockSize != 512) {
      peer.reply(makeOack({{"blksize", std::to_string(c.blockSize)}}));
    } else {
      peer.reply(makeAck(0));
    }
    for (uint16_t block = 1; block <= c.blocksSent; ++block) {
      peer.expectData(block);
      // The file changes while the ACK of the block before it is on its way.
      if (block == c.blocksBefore) peer.delay(300ms);
      peer.reply(makeAck(block));
    }
    if (shrinks) peer.expectError(0);
    peer.end().start();
    engine.errors.clear();
    ASSERT_EQ(engine.startTransfer(peer.serverText(), false, true, true, c.blockSize, 1, dir.path(),
                                   "r", "changing\x1b[2J.bin"),
              0);
    // The engine runs on this thread: once DATA n is out, so is what it read ahead after it.
    while (c.blocksBefore != 0 && !peer.waitForReceived(1u + c.blocksBefore, 0ms) &&
           engine.result() == -1) {
      engine.runFor(20);
    }
    if (shrinks) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.changedTo)), 0);
    } else {
      writeFileBytes(path, grown);
    }
    const int result = runToEnd();
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_FALSE(peer.waitForReceived(peer.received().size() + 1, 300ms));
    if (!shrinks) {
      EXPECT_EQ(result, 0) << ::testing::PrintToString(engine.errors);
      EXPECT_EQ(peer.received()[0].packet.option("tsize"), std::to_string(c.size));
      Bytes sent;
      for (const ReceivedPacket& r : peer.received()) {
        if (r.packet.opcode != kData) continue;
        sent.insert(sent.end(), r.packet.data.begin(), r.packet.data.end());
      }
      EXPECT_EQ(sent, slice(grown, 0, c.endedAt));
      continue;
    }
    EXPECT_EQ(result, CTFTPResult::kCannotReadFile);
    EXPECT_EQ(engine.errors,
              std::vector<std::string>{
                  "Error: File '" + dir.file("changing\\x1b[2J.bin") + "' ended at " +
                  std::to_string(c.endedAt) + " bytes while it was sent, short of the " +
                  std::to_string(c.size) + " bytes it had when the transfer began."});
  }
}

}  // namespace
}  // namespace enginetest
