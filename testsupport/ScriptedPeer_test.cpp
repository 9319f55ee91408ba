/*
 * Drives ScriptedPeer, a scripted UDP TFTP counterpart, from a real client socket on loopback.
 * Each test builds a script of steps, starts it, exchanges raw packets with it, and then checks
 * three things: the replies the client got, the text from waitForEnd ("" on success, else the
 * failure) and the peer's record of received datagrams. Case tables run in one loop, and
 * SCOPED_TRACE names the failing case. receivePacket reads every reply with the same bounded wait.
 */
#include "testsupport/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "testsupport/FreePort.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One bound for every receive and waitForEnd, so a peer that stops answering fails the test after
// two seconds instead of hanging it.
constexpr auto kWait = 2000ms;

// Receives one datagram or fails the test with what was expected.
TftpPacket receivePacket(const UdpSocket& client, Datagram* from = nullptr) {
  // On timeout it adds a non-fatal failure and returns a default TftpPacket, so the caller's
  // opcode checks fail next instead of the test stopping here.
  auto datagram = client.receive(kWait);
  if (!datagram) {
    ADD_FAILURE() << "nothing received within " << kWait.count() << " ms";
    return TftpPacket();
  }
  // from is filled only when a datagram actually came.
  if (from != nullptr) *from = *datagram;
  return TftpPacket::parse(datagram->bytes);
}

TEST(ScriptedPeer, ServesADownloadInBlocks) {
  struct Case {
    const char* name;
    size_t size;
    uint16_t blockSize;
    OptionList oack;
    std::vector<size_t> blockSizes;
  };
  // Expected block sizes follow from size and blockSize: 1024 over 512 gives 512, 512 and then an
  // empty block, because the size is a whole multiple; 600 gives 512 and 88; 3000 over 1428 gives
  // 1428, 1428 and 144 (3000 - 2856). The client always asks for blksize 1428, but the peer uses
  // the case's blockSize and scripted OACK.
  const Case cases[] = {
      {"whole blocks end with an empty one", 1024, 512, {}, {512, 512, 0}},
      {"short last block after an OACK", 600, 512, {{"blksize", "512"}, {"tsize", "600"}},
       {512, 88}},
      {"large blocks", 3000, 1428, {{"blksize", "1428"}}, {1428, 1428, 144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = patternBytes(c.size);
    ScriptedPeer peer;
    peer.serveDownload(content, c.blockSize, c.oack).start();

    const UdpSocket client(Family::kIPv4);
    client.sendTo(makeRequest(kRrq, "dir/file.bin", "octet", {{"blksize", "1428"}}), peer.port());
    // Only a scripted OACK comes before DATA 1, and the client must acknowledge it with ACK 0
    // before the data flows.
    if (!c.oack.empty()) {
      const TftpPacket oack = receivePacket(client);
      EXPECT_EQ(oack.opcode, kOack);
      EXPECT_EQ(oack.options, c.oack);
      client.sendTo(makeAck(0), peer.port());
    }
    Bytes got;
    for (size_t i = 0; i < c.blockSizes.size(); ++i) {
      Datagram from;
      const TftpPacket data = receivePacket(client, &from);
      ASSERT_EQ(data.opcode, kData);
      EXPECT_EQ(data.block, i + 1);
      EXPECT_EQ(data.data.size(), c.blockSizes[i]);
      // Data leaves from the port the request went to.
      EXPECT_EQ(from.senderPort, peer.port());
      got.insert(got.end(), data.data.begin(), data.data.end());
      client.sendTo(makeAck(data.block), peer.port());
    }
    EXPECT_EQ(got, content);
    EXPECT_EQ(peer.waitForEnd(kWait), "");

    const auto record = peer.received();
    // The record holds the request plus one ACK per data block, plus ACK 0 after an OACK. Both the
    // first case (3 + 1) and the second (2 + 2) give 4.
    ASSERT_EQ(record.size(), c.blockSizes.size() + (c.oack.empty() ? 1 : 2));
    const TftpPacket& request = record[0].packet;
    EXPECT_EQ(request.opcode, kRrq);
    EXPECT_EQ(request.fileName, "dir/file.bin");
    EXPECT_EQ(request.mode, "octet");
    EXPECT_EQ(request.options, (OptionList{{"blksize", "1428"}}));
    for (size_t i = 0; i < record.size(); ++i) {
      EXPECT_EQ(record[i].senderAddress, "127.0.0.1");
      EXPECT_EQ(record[i].senderPort, client.port());
      if (i > 0) {
        // Receive times in the record never go backwards.
        EXPECT_LE(record[i - 1].at, record[i].at);
      }
    }
    EXPECT_EQ(record.back().packet.opcode, kAck);
    // The last ACK names the last block, so its number equals the count of data blocks.
    EXPECT_EQ(record.back().packet.block, c.blockSizes.size());
  }
}

TEST(ScriptedPeer, CollectsAnUploadOnceEvenWhenABlockComesTwice) {
  struct Case {
    const char* name;
    OptionList oack;
    uint16_t blockSize;
  };
  const Case cases[] = {
      {"answered with ACK 0", {}, 512},
      {"answered with OACK", {{"blksize", "1024"}}, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For blockSize 512 this is 1034 bytes, sent as blocks 1 to 3 of 512, 512 and 10 bytes.
    const Bytes content = patternBytes(c.blockSize * 2 + 10, 3);
    ScriptedPeer peer;
    peer.acceptUpload(c.blockSize, c.oack).start();

    const UdpSocket client(Family::kIPv4);
    client.sendTo(makeRequest(kWrq, "up.bin", "octet", {{"blksize", "1024"}}), peer.port());
    const TftpPacket first = receivePacket(client);
    if (c.oack.empty()) {
      EXPECT_EQ(first.describe(), "ACK 0");
    } else {
      EXPECT_EQ(first.describe(), "OACK blksize=1024");
    }
    uint16_t block = 1;
    // The loop runs while at <= size, so content that is a whole multiple of blockSize would end
    // with an empty block. Here at takes 0, 512 and 1024, then 1536 ends it.
    for (size_t at = 0; at <= content.size(); at += c.blockSize, ++block) {
      const size_t to = std::min(content.size(), at + c.blockSize);
      const Bytes packet = makeData(block, Bytes(content.begin() + at, content.begin() + to));
      client.sendTo(packet, peer.port());
      EXPECT_EQ(receivePacket(client).describe(), "ACK " + std::to_string(block));
      // The first block is resent right after its ACK.
      if (block == 1) {
        // As if our ACK were lost: the same block again must be acknowledged, not stored.
        client.sendTo(packet, peer.port());
        EXPECT_EQ(receivePacket(client).describe(), "ACK 1");
      }
    }
    EXPECT_EQ(peer.waitForEnd(kWait), "");
    // uploaded() must hold the content exactly once, despite the repeated block 1.
    EXPECT_EQ(peer.uploaded(), content);
  }
}

TEST(ScriptedPeer, DropsDuplicatesDelaysAndAnswersFromOtherSockets) {
  ScriptedPeer::Options options;
  options.otherHost = "127.0.0.2";
  // otherHost gives the peer a socket on a second loopback address, which replyFrom(kOtherHost)
  // needs.
  ScriptedPeer peer(options);
  // Steps are numbered from 0 in call order. The record's step field below refers to these
  // indexes: drop is 2, expectAck is 3 and silence is 6.
  peer.expectOpcode(kRrq)
      .replyFrom(PeerSocket::kSecond, makeData(1, {1}))
      .drop()
      .expectAck(1)
      .delay(200ms)
      .duplicate(makeData(2, {}))
      .silence(300ms)
      .replyFrom(PeerSocket::kOtherHost, makeError(5, "Unknown transfer ID"))
      .replyFrom(PeerSocket::kMain, makeError(0, "stranger"))
      .end()
      .start();

  const UdpSocket client(Family::kIPv4);
  client.sendTo(makeRequest(kRrq, "f", "octet"), peer.port());
  Datagram from;
  EXPECT_EQ(receivePacket(client, &from).describe(), "DATA 1 (1 bytes)");
  EXPECT_EQ(from.senderPort, peer.port(PeerSocket::kSecond));

  // Sent to the second socket like a client that adopted the transfer port; dropped unanswered.
  client.sendTo(makeAck(1), peer.port(PeerSocket::kSecond));
  // drop consumes this ACK, so nothing may come back within 150 ms.
  EXPECT_FALSE(client.receive(150ms).has_value());

  const auto resent = Clock::now();
  client.sendTo(makeAck(1), peer.port(PeerSocket::kSecond));
  EXPECT_EQ(receivePacket(client, &from).describe(), "DATA 2 (0 bytes)");
  // The delay step holds the reply back by at least 200 ms.
  EXPECT_GE(Clock::now() - resent, 200ms);
  EXPECT_EQ(from.senderPort, peer.port(PeerSocket::kSecond))
      << "a reply leaves by the socket it answers";
  // duplicate sends the same DATA 2 twice.
  EXPECT_EQ(receivePacket(client).describe(), "DATA 2 (0 bytes)");

  // During the silence everything is taken and nothing answered.
  client.sendTo(makeAck(2), peer.port(PeerSocket::kSecond));
  // Waiting for four records (RRQ, two ACK 1, the first ACK 2) before the next send fixes the
  // order of the two ACK 2 entries in the record.
  ASSERT_TRUE(peer.waitForReceived(4, kWait));  // two sockets ready at once are read main first
  client.sendTo(makeAck(2), peer.port(PeerSocket::kMain));
  EXPECT_EQ(receivePacket(client, &from).describe(), "ERROR 5 'Unknown transfer ID'");
  // The other-host socket answers from the second address, not from the main one.
  EXPECT_EQ(from.senderAddress, "127.0.0.2");
  EXPECT_EQ(receivePacket(client, &from).describe(), "ERROR 0 'stranger'");
  EXPECT_EQ(from.senderPort, peer.port(PeerSocket::kMain));
  EXPECT_EQ(peer.waitForEnd(kWait), "");

  // After the end datagrams are still recorded, under step -1.
  client.sendTo(makeAck(9), peer.port());
  ASSERT_TRUE(peer.waitForReceived(6, kWait));

  const auto record = peer.received();
  ASSERT_EQ(record.size(), 6u);
  struct Seen {
    const char* what;
    PeerSocket socket;
    int step;
  };
  const Seen seen[] = {
      {"RRQ f octet", PeerSocket::kMain, 0},  {"ACK 1", PeerSocket::kSecond, 2},
      {"ACK 1", PeerSocket::kSecond, 3},      {"ACK 2", PeerSocket::kSecond, 6},
      {"ACK 2", PeerSocket::kMain, 6},        {"ACK 9", PeerSocket::kMain, -1},
  };
  for (size_t i = 0; i < record.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record[i].packet.describe(), seen[i].what);
    EXPECT_EQ(record[i].socket, seen[i].socket);
    EXPECT_EQ(record[i].step, seen[i].step);
  }
}

TEST(ScriptedPeer, ReportsTheStepThatFailedAndWhy) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    Bytes send;  // empty: send nothing
    const char* failure;
  };
  // Each failure text starts with the step index, the step's description and then the reason. Only
  // the prefix is compared, because the text can go on with the client's address and port. The
  // hard-deadline case sets no wait of its own, so the 300 ms deadline from the options ends it.
  const Case cases[] = {
      {"wrong block", [](ScriptedPeer& p) { p.expectAck(1); }, makeAck(2),
       "step 0 (expect ACK 1): got ACK 2 from 127.0.0.1:"},
      {"wrong opcode", [](ScriptedPeer& p) { p.expectData(1); }, makeAck(1),
       "step 0 (expect DATA 1): got ACK 1 from"},
      {"malformed ack", [](ScriptedPeer& p) { p.expectAck(1); }, Bytes{0, 4, 0, 1, 0},
       "step 0 (expect ACK 1): got ACK 1 [malformed]"},
      {"nothing in time", [](ScriptedPeer& p) { p.expectOpcode(kRrq, 100ms); }, {},
       "step 0 (expect opcode 1): nothing within 100 ms"},
      {"reply before anything came", [](ScriptedPeer& p) { p.reply(makeAck(0)); }, {},
       "step 0 (reply ACK 0): nothing has been received yet"},
      {"upload out of order", [](ScriptedPeer& p) { p.collectUpload(512); }, makeData(2, {}),
       "step 0 (collect upload in blocks of 512): expected DATA 1, got DATA 2 (0 bytes)"},
      {"hard deadline", [](ScriptedPeer& p) { p.expectOpcode(kWrq); }, {},
       "step 0 (expect opcode 2): the hard deadline of 300 ms passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer::Options options;
    options.deadline = 300ms;
    ScriptedPeer peer(options);
    c.script(peer);
    peer.expectOpcode(kRrq);  // never reached
    peer.start();
    const UdpSocket client(Family::kIPv4);
    if (!c.send.empty()) client.sendTo(c.send, peer.port());
    const std::string failure = peer.waitForEnd(kWait);
    // rfind(prefix, 0) == 0 checks that failure starts with the expected text.
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
  }
}

TEST(ScriptedPeer, WorksOverIPv6) {
  ScriptedPeer::Options options;
  options.family = Family::kIPv6;
  ScriptedPeer peer(options);
  // serverText puts an IPv6 address in brackets before the port.
  EXPECT_EQ(peer.serverText(), "[::1]:" + std::to_string(peer.port()));
  peer.serveDownload(Bytes{7, 8, 9}).start();

  const UdpSocket client(Family::kIPv6);
  client.sendTo(makeRequest(kRrq, "six", "octet"), peer.port());
  const TftpPacket data = receivePacket(client);
  EXPECT_EQ(data.data, (Bytes{7, 8, 9}));
  client.sendTo(makeAck(1), peer.port());
  EXPECT_EQ(peer.waitForEnd(kWait), "");
  // The sender of an IPv6 datagram is recorded as plain "::1", without brackets.
  EXPECT_EQ(peer.received().at(0).senderAddress, "::1");
}

TEST(ScriptedPeer, BindsTheAddressAndPortItIsGiven) {
  ScriptedPeer::Options options;
  options.address = "127.0.0.5";
  // mainPort is a free port chosen up front, which the peer must bind as given.
  options.mainPort = freeUdpPort();
  ScriptedPeer peer(options);
  EXPECT_EQ(peer.port(), options.mainPort);
  // The second socket gets its own port, different from the given main port.
  EXPECT_NE(peer.port(PeerSocket::kSecond), options.mainPort);
  EXPECT_EQ(peer.serverText(), "127.0.0.5:" + std::to_string(options.mainPort));
  peer.expectOpcode(kWrq).reply(makeAck(0)).start();

  const UdpSocket client(Family::kIPv4);
  client.sendTo(makeRequest(kWrq, "w", "octet"), options.mainPort, "127.0.0.5");
  Datagram from;
  EXPECT_EQ(receivePacket(client, &from).describe(), "ACK 0");
  EXPECT_EQ(from.senderAddress, "127.0.0.5");
  EXPECT_EQ(peer.waitForEnd(kWait), "");
}

TEST(ScriptedPeer, RefusesLateStepsAndStopsWithoutWaitingForItsDeadline) {
  ScriptedPeer::Options options;
  options.deadline = 60s;
  const auto begun = Clock::now();
  {
    ScriptedPeer peer(options);
    peer.expectOpcode(kRrq).start();
    // Once started, the script refuses new steps and a second start with std::logic_error.
    EXPECT_THROW(peer.expectAck(0), std::logic_error);
    EXPECT_THROW(peer.start(), std::logic_error);
    // A waitForEnd that times out while the script still runs reports the step it is waiting at.
    EXPECT_EQ(peer.waitForEnd(50ms).rfind("still at step 0 (expect opcode 1)", 0), 0u);
  }
  // Leaving the block destroys the running peer. The 10 s bound shows the destructor does not sit
  // out the 60 s deadline.
  EXPECT_LT(Clock::now() - begun, 10s);

  ScriptedPeer::Options ipv6;
  ipv6.family = Family::kIPv6;
  ipv6.otherHost = "127.0.0.2";
  // An IPv4 otherHost with an IPv6 peer is rejected at construction.
  EXPECT_THROW(ScriptedPeer{ipv6}, std::invalid_argument);
  ScriptedPeer plain;
  // A kOtherHost reply is refused when no otherHost was configured.
  EXPECT_THROW(plain.replyFrom(PeerSocket::kOtherHost, makeAck(0)), std::invalid_argument);
  EXPECT_EQ(plain.waitForEnd(10ms), "the script was never started");
}

}  // namespace
}  // namespace testsupport
