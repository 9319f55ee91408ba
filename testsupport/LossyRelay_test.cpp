/*
 * Checks the relay with bare loopback sockets, a scripted peer and a real TFTP server.
 * sendNumbered and sendNumberedToClient push a burst of two-byte numbered datagrams through a
 * fresh relay in one direction and return the arrival order with that direction's counters, so the
 * fate tests can compare runs of equal and different seeds. The other tests check the port
 * mapping, the rule of each direction, the constructor's range checks, and whole transfers.
 * RawClient carries those transfers without retransmission, so any loss in the relay shows up as a
 * failure.
 */
#include "testsupport/LossyRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "testsupport/RealServer.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Encodes n as two big-endian bytes, so numbers 0..65535 survive the trip; for example 300 becomes
// {1, 44}, and drainNumbers decodes it back as 1 << 8 | 44.
Bytes numbered(int n) { return Bytes{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }

// The numbers of the datagrams that reach `socket`, in arrival order, until it stays quiet.
std::vector<int> drainNumbers(const UdpSocket& socket, std::chrono::milliseconds quiet = 300ms) {
  std::vector<int> numbers;
  // Each receive waits up to `quiet`, and the first wait that sees nothing ends the loop. A relay
  // delay longer than `quiet` would therefore cut the list short.
  while (auto datagram = socket.receive(quiet)) {
    // at() throws on a datagram shorter than two bytes instead of reading past its end.
    numbers.push_back(datagram->bytes.at(0) << 8 | datagram->bytes.at(1));
  }
  return numbers;
}

// The arrival order seen at the far socket, with the counters of the direction under test.
struct RelayRun {
  std::vector<int> arrived;
  RelayCounters counters;
};

// Sends datagrams 0..count-1 in one burst through a relay whose rule toward the server is rule.
RelayRun sendNumbered(uint64_t seed, const RelayRule& rule, int count) {
  // The server is a bare socket, so the datagrams need no TFTP form and only the relay's rule
  // decides what arrives.
  const UdpSocket server(Family::kIPv4);
  LossyRelay::Options options;
  options.serverPort = server.port();
  options.seed = seed;
  options.toServer = rule;
  LossyRelay relay(options);
  const UdpSocket client(Family::kIPv4);
  // Every datagram comes from one client socket, so all of them pass one server-facing socket and
  // draw from the single toServer stream in sending order.
  for (int i = 0; i < count; ++i) client.sendTo(numbered(i), relay.port(), relay.address());
  RelayRun run;
  run.arrived = drainNumbers(server);
  run.counters = relay.counters(RelayDirection::kToServer);
  return run;
}

// The same toward the client: one datagram from the client opens the session, then the server
// sends its burst to the relay's server-facing socket.
RelayRun sendNumberedToClient(uint64_t seed, const RelayRule& rule, int count) {
  const UdpSocket server(Family::kIPv4);
  LossyRelay::Options options;
  options.serverPort = server.port();
  options.seed = seed;
  options.toClient = rule;
  LossyRelay relay(options);
  const UdpSocket client(Family::kIPv4);
  // This datagram goes toward the server under the default rule, whose chances are all 0, so it
  // passes unchanged. Its sender port at the server is the relay's server-facing socket for this
  // client.
  client.sendTo(numbered(0), relay.port(), relay.address());
  const auto opening = server.receive(3s);
  if (!opening) {
    ADD_FAILURE() << "the client's datagram did not reach the server";
    return {};
  }
  // The burst goes back to that server-facing socket from the server's main port. It is therefore
  // counted in the toClient direction and forwarded to the client from port().
  for (int i = 0; i < count; ++i) server.sendTo(numbered(i), opening->senderPort);
  RelayRun run;
  run.arrived = drainNumbers(client);
  run.counters = relay.counters(RelayDirection::kToClient);
  return run;
}

TEST(LossyRelay, StandsInForEachServerPortAndKeepsClientsApart) {
  // The DATA comes from the peer's second socket, which stands for a transfer port. The ERROR
  // comes from its main port, so both reply paths through the relay are exercised.
  ScriptedPeer server;
  server.expectOpcode(kRrq)
      .replyFrom(PeerSocket::kSecond, makeData(1, Bytes{'a'}))
      .expectAck(1)
      .replyFrom(PeerSocket::kMain, makeError(0, "from the main port"))
      .expectOpcode(kWrq)
      .reply(makeAck(0))
      .end();
  server.start();

  LossyRelay::Options options;
  options.serverPort = server.port();
  options.address = "127.0.0.3";  // the client must see the relay's address on every reply
  LossyRelay relay(options);

  const UdpSocket client(Family::kIPv4);
  client.sendTo(makeRequest(kRrq, "a.bin"), relay.port(), relay.address());
  const auto data = client.receive(3s);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(TftpPacket::parse(data->bytes).describe(), "DATA 1 (1 bytes)");
  EXPECT_EQ(data->senderAddress, "127.0.0.3");
  EXPECT_NE(data->senderPort, relay.port()) << "a transfer port stands apart from the main port";
  EXPECT_EQ(relay.transferPorts(), std::vector<uint16_t>{data->senderPort});

  // The ACK goes to the relay's transfer socket and must reach the peer's second socket; seen[1]
  // checks this below.
  client.sendTo(makeAck(1), data->senderPort, relay.address());
  const auto error = client.receive(3s);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(TftpPacket::parse(error->bytes).describe(), "ERROR 0 'from the main port'");
  EXPECT_EQ(error->senderAddress, "127.0.0.3");
  EXPECT_EQ(error->senderPort, relay.port());

  // A second client socket must get a server-facing socket of its own, which seen[2] checks.
  const UdpSocket otherClient(Family::kIPv4);
  otherClient.sendTo(makeRequest(kWrq, "b.bin"), relay.port(), relay.address());
  const auto ack = otherClient.receive(3s);
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(TftpPacket::parse(ack->bytes).describe(), "ACK 0");
  EXPECT_EQ(server.waitForEnd(5s), "");

  const std::vector<ReceivedPacket> seen = server.received();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].socket, PeerSocket::kMain);
  EXPECT_EQ(seen[1].socket, PeerSocket::kSecond) << "the ACK goes to the server's transfer port";
  EXPECT_EQ(seen[1].senderPort, seen[0].senderPort) << "one client, one server-facing socket";
  EXPECT_NE(seen[2].senderPort, seen[0].senderPort) << "another client, another socket";

  // Only the transfer's own client may use a transfer socket.
  const UdpSocket stranger(Family::kIPv4);
  // The stranger writes to the client's transfer socket from another port. The relay must count it
  // as a stray and forward nothing, so the server still holds three packets.
  stranger.sendTo(makeAck(1), data->senderPort, relay.address());
  const auto until = Clock::now() + 3s;
  while (relay.strays() == 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(relay.strays(), 1u);
  EXPECT_EQ(server.received().size(), 3u);

  const RelayCounters toServer = relay.counters(RelayDirection::kToServer);
  const RelayCounters toClient = relay.counters(RelayDirection::kToClient);
  // Three each way: RRQ, ACK 1 and WRQ toward the server; DATA 1, the ERROR and ACK 0 back. The
  // stray is counted in neither direction.
  EXPECT_EQ(toServer.received, 3u);
  EXPECT_EQ(toServer.sent, 3u);
  EXPECT_EQ(toClient.received, 3u);
  EXPECT_EQ(toClient.sent, 3u);
}

TEST(LossyRelay, SameSeedGivesTheSameFateToEveryDatagram) {
  RelayRule lossy;
  lossy.drop = 0.3;
  lossy.duplicate = 0.2;
  const int count = 120;
  // Each run builds a new relay whose generators start from the seed, so two runs with seed 7 must
  // match datagram for datagram.
  const RelayRun first = sendNumbered(7, lossy, count);
  const RelayRun again = sendNumbered(7, lossy, count);
  const RelayRun otherSeed = sendNumbered(8, lossy, count);

  EXPECT_EQ(first.arrived, again.arrived);
  EXPECT_NE(first.arrived, otherSeed.arrived);
  // Without delay or reordering, a second copy follows its original at once. The list therefore
  // stays sorted, with repeats.
  EXPECT_TRUE(std::is_sorted(first.arrived.begin(), first.arrived.end()))
      << "neither delay nor reordering was asked for";

  const std::set<int> distinct(first.arrived.begin(), first.arrived.end());
  const RelayCounters& c = first.counters;
  EXPECT_EQ(c.received, static_cast<uint64_t>(count));
  // Every number arrives at least once or was dropped. For example, 36 drops out of 120 leave 84
  // distinct numbers, and each arrival beyond those 84 is a second copy.
  EXPECT_EQ(c.dropped + distinct.size(), static_cast<uint64_t>(count));
  EXPECT_EQ(c.duplicated, first.arrived.size() - distinct.size());
  EXPECT_EQ(c.sent, first.arrived.size());
  // The bounds are loose around the means: about 36 drops at 0.3 of 120, and about 17 duplicates
  // at 0.2 of the roughly 84 that survive.
  EXPECT_GT(c.dropped, 15u);
  EXPECT_LT(c.dropped, 60u);
  EXPECT_GT(c.duplicated, 5u);

  // Every datagram draws the same numbers whatever the rule, so the same seed drops the same
  // datagrams with duplication off.
  RelayRule dropOnly;
  dropOnly.drop = 0.3;
  // With duplication off, each datagram still draws its duplicate number, so seed 7 must drop
  // exactly the datagrams it dropped above.
  const RelayRun withoutDuplicates = sendNumbered(7, dropOnly, count);
  EXPECT_EQ(std::set<int>(withoutDuplicates.arrived.begin(), withoutDuplicates.arrived.end()),
            distinct);
  EXPECT_EQ(withoutDuplicates.arrived.size(), distinct.size());
}

// Each seed and direction draws a stream of its own: seeds 1 and 2 once shared theirs, with the
// directions swapped.
TEST(LossyRelay, EverySeedAndDirectionDrawsItsOwnFates) {
  RelayRule lossy;
  lossy.drop = 0.3;
  const int count = 60;
  const std::vector<int> oneToServer = sendNumbered(1, lossy, count).arrived;
  // The same seed as the line above, but toward the client; that direction's own generator must
  // give a different pattern of drops.
  const std::vector<int> oneToClient = sendNumberedToClient(1, lossy, count).arrived;
  const std::vector<int> twoToServer = sendNumbered(2, lossy, count).arrived;
  const std::vector<int> twoToClient = sendNumberedToClient(2, lossy, count).arrived;
  // A second run toward the client with seed 1 shows that the toClient stream is also fixed by the
  // seed.
  EXPECT_EQ(sendNumberedToClient(1, lossy, count).arrived, oneToClient) << "still fixed by the seed";
  EXPECT_NE(oneToServer, oneToClient);
  EXPECT_NE(oneToServer, twoToClient);
  EXPECT_NE(oneToClient, twoToServer);
  EXPECT_NE(oneToServer, twoToServer);
}

TEST(LossyRelay, ReorderHoldsADatagramBehindTheNextOrUntilTheHoldLimit) {
  RelayRule always;
  always.reorder = 1;
  // A 5 s limit makes each held datagram wait for the next one rather than for the timer.
  always.holdLimit = 5s;
  const RelayRun pairs = sendNumbered(1, always, 6);
  // Datagram 0 is held; 1 goes, then 0 right after it. Datagram 2 is held again, since none is
  // held any more, and so on. That gives three pairs and three reordered datagrams.
  EXPECT_EQ(pairs.arrived, (std::vector<int>{1, 0, 3, 2, 5, 4}));
  EXPECT_EQ(pairs.counters.reordered, 3u);

  // A datagram with none behind it goes alone once the limit has passed.
  always.holdLimit = 300ms;
  const UdpSocket server(Family::kIPv4);
  LossyRelay::Options options;
  options.serverPort = server.port();
  options.toServer = always;
  LossyRelay relay(options);
  const UdpSocket client(Family::kIPv4);
  const auto sentAt = Clock::now();
  client.sendTo(numbered(9), relay.port(), relay.address());
  const auto arrived = server.receive(3s);
  ASSERT_TRUE(arrived.has_value());
  // The 10 ms below the limit leave room for clock and scheduling slack.
  EXPECT_GE(Clock::now() - sentAt, 290ms);
  EXPECT_EQ(relay.counters(RelayDirection::kToServer).reordered, 1u);
}

TEST(LossyRelay, AppliesEachDirectionsOwnRule) {
  ScriptedPeer server;
  server.expectOpcode(kRrq).reply(makeError(1, "File not found")).end();
  server.start();
  LossyRelay::Options options;
  options.serverPort = server.port();
  // A fixed 150 ms delay toward the server, with drop = 1 toward the client, so the server sees
  // the RRQ late and its reply is always lost.
  options.toServer.minDelay = 150ms;
  options.toServer.maxDelay = 150ms;
  options.toClient.drop = 1;
  LossyRelay relay(options);

  const UdpSocket client(Family::kIPv4);
  const auto sentAt = Clock::now();
  client.sendTo(makeRequest(kRrq, "a.bin"), relay.port(), relay.address());
  ASSERT_TRUE(server.waitForReceived(1, 3s));
  // The arrival time is taken by the peer, so 5 ms below the delay leave slack for timing.
  EXPECT_GE(server.received()[0].at - sentAt, 145ms);
  EXPECT_EQ(server.waitForEnd(3s), "");
  EXPECT_FALSE(client.receive(300ms).has_value()) << "every reply is dropped";

  const RelayCounters toServer = relay.counters(RelayDirection::kToServer);
  const RelayCounters toClient = relay.counters(RelayDirection::kToClient);
  EXPECT_EQ(toServer.delayed, 1u);
  EXPECT_EQ(toServer.sent, 1u);
  EXPECT_EQ(toClient.received, 1u);
  EXPECT_EQ(toClient.dropped, 1u);
  EXPECT_EQ(toClient.sent, 0u);
}

TEST(LossyRelay, RefusesRulesOutsideTheirRange) {
  struct Case {
    const char* name;
    RelayRule rule;
  };
  RelayRule negative;
  negative.drop = -0.1;
  RelayRule aboveOne;
  aboveOne.duplicate = 1.5;
  RelayRule reversedDelays;
  reversedDelays.minDelay = 20ms;
  reversedDelays.maxDelay = 10ms;
  const Case cases[] = {
      {"negative chance", negative},
      {"chance above one", aboveOne},
      {"delay range reversed", reversedDelays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LossyRelay::Options options;
    // Port 9 passes the server-port check, so only the rule under test can be refused.
    options.serverPort = 9;
    options.toClient = c.rule;
    EXPECT_THROW(LossyRelay relay(options), std::invalid_argument);
  }
  // Default Options keep serverPort at 0, which the constructor refuses.
  EXPECT_THROW(LossyRelay relay(LossyRelay::Options{}), std::invalid_argument) << "no server port";
}

// A plain RFC 1350 client without retransmission: the relay below loses nothing.
class RawClient {
 public:
  // Holds a reference to the relay, so the relay must outlive the client.
  explicit RawClient(const LossyRelay& relay) : _relay(relay) {}

  // Downloads name; transferPort is where its DATA came from.
  Bytes download(const std::string& name, uint16_t& transferPort) {
    _socket.sendTo(makeRequest(kRrq, name), _relay.port(), _relay.address());
    Bytes file;
    for (uint16_t block = 1;; ++block) {
      // The first DATA fixes transferPort, and every later reply must come from that same port.
      const auto reply = receiveFromRelay(block == 1, transferPort);
      if (!reply) return file;
      const TftpPacket packet = TftpPacket::parse(reply->bytes);
      if (packet.opcode != kData || packet.block != block) {
        ADD_FAILURE() << "expected DATA " << block << ", got " << packet.describe();
        return file;
      }
      file.insert(file.end(), packet.data.begin(), packet.data.end());
      _socket.sendTo(makeAck(block), transferPort, _relay.address());
      // A block shorter than 512 bytes ends the file. The 3000-byte download below ends with a
      // sixth block of 440 bytes; a file whose size is a multiple of 512 would end with an empty
      // block.
      if (packet.data.size() < 512) return file;
    }
  }

  // Uploads content as name; transferPort is where its ACKs came from. True when every block
  // was acknowledged.
  bool upload(const std::string& name, const Bytes& content, uint16_t& transferPort) {
    _socket.sendTo(makeRequest(kWrq, name), _relay.port(), _relay.address());
    for (uint16_t block = 0;; ++block) {
      const auto reply = receiveFromRelay(block == 0, transferPort);
      if (!reply) return false;
      const TftpPacket packet = TftpPacket::parse(reply->bytes);
      if (packet.opcode != kAck || packet.block != block) {
        ADD_FAILURE() << "expected ACK " << block << ", got " << packet.describe();
        return false;
      }
      const size_t from = static_cast<size_t>(block) * 512;
      // For 1300 bytes: ACK 0 sends 0..512 as block 1, ACK 1 sends 512..1024, and ACK 2 sends the
      // 276-byte block 3. ACK 3 gives from = 1536, which is past the end, so the upload is done.
      // For exactly 1024 bytes, ACK 2 sends an empty block 3.
      if (from > content.size()) return true;  // the short last block is acknowledged
      const size_t to = std::min(content.size(), from + 512);
      _socket.sendTo(makeData(static_cast<uint16_t>(block + 1),
                              Bytes(content.begin() + static_cast<std::ptrdiff_t>(from),
                                    content.begin() + static_cast<std::ptrdiff_t>(to))),
                     transferPort, _relay.address());
    }
  }

 private:
  std::optional<Datagram> receiveFromRelay(bool first, uint16_t& transferPort) {
    auto reply = _socket.receive(3s);
    if (!reply) {
      ADD_FAILURE() << "no reply";
      return reply;
    }
    EXPECT_EQ(reply->senderAddress, _relay.address());
    if (first) transferPort = reply->senderPort;
    EXPECT_EQ(reply->senderPort, transferPort) << "one transfer, one port";
    return reply;
  }

  const LossyRelay& _relay;
  UdpSocket _socket{Family::kIPv4};
};

TEST(LossyRelay, CarriesTransfersOfTftpdHpaOnItsTransferPorts) {
  const std::string cannot = serverCannotRunReason(ServerKind::kTftpdHpa);
  // Skips with the reason when no such server can run on this machine.
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  RealServer server(ServerKind::kTftpdHpa);
  const Bytes file = patternBytes(3000, 1);
  writeFileBytes(server.root() + "/down.bin", file);

  LossyRelay::Options options;
  options.serverPort = server.port();
  LossyRelay relay(options);
  RawClient client(relay);

  uint16_t downloadPort = 0;
  EXPECT_EQ(client.download("down.bin", downloadPort), file) << server.logText();
  const Bytes content = patternBytes(1300, 2);
  uint16_t uploadPort = 0;
  ASSERT_TRUE(client.upload("up.bin", content, uploadPort)) << server.logText();
  EXPECT_EQ(readFileBytes(server.root() + "/up.bin"), content);

  EXPECT_NE(downloadPort, relay.port());
  EXPECT_NE(uploadPort, relay.port());
  // Each transfer must get its own relay transfer port, listed in opening order, and no stray may
  // appear.
  EXPECT_NE(downloadPort, uploadPort) << "the server answers each transfer from a new port";
  EXPECT_EQ(relay.transferPorts(), (std::vector<uint16_t>{downloadPort, uploadPort}));
  EXPECT_EQ(relay.strays(), 0u);
}

}  // namespace
}  // namespace testsupport
