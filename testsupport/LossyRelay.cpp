#include "testsupport/LossyRelay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "testsupport/UdpSocket.h"

namespace testsupport {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Sessions kept at once; the one unused longest goes first. Every client endpoint is one.
constexpr size_t kMaxSessions = 64;
// The longest single wait of the thread, so a lost wake-up costs little.
constexpr milliseconds kLongestWait{500};

size_t indexOf(RelayDirection direction) { return direction == RelayDirection::kToServer ? 0 : 1; }

void checkChance(double chance, const char* what) {
  if (!(chance >= 0 && chance <= 1)) {
    throw std::invalid_argument(std::string("LossyRelay: ") + what + " must be a chance in 0..1");
  }
}

void checkRule(const RelayRule& rule) {
  checkChance(rule.drop, "drop");
  checkChance(rule.duplicate, "duplicate");
  checkChance(rule.reorder, "reorder");
  if (rule.minDelay.count() < 0 || rule.maxDelay < rule.minDelay || rule.holdLimit.count() < 0) {
    throw std::invalid_argument("LossyRelay: delays must satisfy 0 <= minDelay <= maxDelay");
  }
}

// The generator's own output mapped to [0, 1) by hand: std::mt19937_64 gives the same numbers on
// every platform, the standard distributions need not.
double unitDraw(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * (1.0 / 9007199254740992.0);
}

// One generator per seed and direction, each seeded through std::seed_seq (whose output the
// standard fixes): a plain XOR of the seed with a constant per direction made seeds s and s ^ 3
// share their two streams, swapped.
std::mt19937_64 generatorFor(uint64_t seed, RelayDirection direction) {
  std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                         static_cast<uint32_t>(indexOf(direction))};
  return std::mt19937_64(sequence);
}

}  // namespace

struct LossyRelay::Engine {
  struct Session {
    std::string clientAddress;
    uint16_t clientPort = 0;
    std::shared_ptr<UdpSocket> back;  // faces the server
    // Server transfer port -> the client-facing socket that stands for it.
    std::map<uint16_t, std::shared_ptr<UdpSocket>> transfers;
    uint64_t lastUsed = 0;
  };

  struct Outgoing {
    RelayDirection direction = RelayDirection::kToServer;
    std::shared_ptr<UdpSocket> from;  // kept open until sent
    std::string toAddress;
    uint16_t toPort = 0;
    Bytes bytes;
    int copies = 1;
  };

  struct Held {
    Outgoing outgoing;
    Clock::time_point releaseAt;
  };

  // A ready socket and what it plays.
  struct Source {
    enum class Kind { kFront, kBack, kTransfer };
    Kind kind = Kind::kFront;
    std::shared_ptr<Session> session;  // kept while a burst of arrivals evicts it
    uint16_t serverPort = 0;          // kTransfer
    std::shared_ptr<UdpSocket> socket;
  };

  Engine(LossyRelay& owner, std::shared_ptr<UdpSocket> frontSocket)
      : relay(owner),
        front(std::move(frontSocket)),
        generators{generatorFor(owner._options.seed, RelayDirection::kToServer),
                   generatorFor(owner._options.seed, RelayDirection::kToClient)} {}

  LossyRelay& relay;
  std::shared_ptr<UdpSocket> front;
  std::vector<std::shared_ptr<Session>> sessions;
  uint64_t useCount = 0;
  // Due time and arrival order -> datagram.
  std::map<std::pair<Clock::time_point, uint64_t>, Outgoing> queue;
  uint64_t queued = 0;
  std::optional<Held> held[2];
  std::mt19937_64 generators[2];

  const RelayRule& ruleFor(RelayDirection direction) const {
    return direction == RelayDirection::kToServer ? relay._options.toServer
                                                  : relay._options.toClient;
  }

  void countStray() {
    std::lock_guard<std::mutex> guard(relay._lock);
    ++relay._strays;
  }

  Session& sessionFor(const std::string& address, uint16_t port) {
    for (auto& session : sessions) {
      if (session->clientAddress == address && session->clientPort == port) {
        session->lastUsed = ++useCount;
        return *session;
      }
    }
    if (sessions.size() >= kMaxSessions) {
      const auto oldest = std::min_element(
          sessions.begin(), sessions.end(),
          [](const auto& a, const auto& b) { return a->lastUsed < b->lastUsed; });
      sessions.erase(oldest);
    }
    auto session = std::make_shared<Session>();
    session->clientAddress = address;
    session->clientPort = port;
    session->back = std::make_shared<UdpSocket>(Family::kIPv4);
    session->lastUsed = ++useCount;
    sessions.push_back(std::move(session));
    return *sessions.back();
  }

  std::shared_ptr<UdpSocket> transferSocket(Session& session, uint16_t serverPort) {
    auto found = session.transfers.find(serverPort);
    if (found != session.transfers.end()) return found->second;
    auto socket = std::make_shared<UdpSocket>(Family::kIPv4, relay._options.address);
    session.transfers.emplace(serverPort, socket);
    std::lock_guard<std::mutex> guard(relay._lock);
    relay._transferPorts.push_back(socket->port());
    return socket;
  }

  // Decides the datagram's fate and queues, holds or drops it.
  void route(Outgoing outgoing, Clock::time_point now) {
    const RelayDirection direction = outgoing.direction;
    const size_t d = indexOf(direction);
    const RelayRule& rule = ruleFor(direction);
    std::mt19937_64& generator = generators[d];
    const double dropDraw = unitDraw(generator);
    const double duplicateDraw = unitDraw(generator);
    const double delayDraw = unitDraw(generator);
    const double reorderDraw = unitDraw(generator);

    const bool drop = dropDraw < rule.drop;
    const bool duplicate = duplicateDraw < rule.duplicate;
    const int64_t span = rule.maxDelay.count() - rule.minDelay.count();
    const milliseconds delay(rule.minDelay.count() +
                             static_cast<int64_t>(delayDraw * static_cast<double>(span + 1)));
    const bool hold = reorderDraw < rule.reorder && !held[d].has_value();
    {
      std::lock_guard<std::mutex> guard(relay._lock);
      RelayCounters& counters = relay._counters[d];
      ++counters.received;
      if (drop) {
        ++counters.dropped;
        return;
      }
      if (duplicate) ++counters.duplicated;
      if (delay.count() > 0) ++counters.delayed;
      if (hold) ++counters.reordered;
    }
    outgoing.copies = duplicate ? 2 : 1;
    if (hold) {
      held[d] = Held{std::move(outgoing), now + delay + rule.holdLimit};
      return;
    }
    queue.emplace(std::make_pair(now + delay, queued++), std::move(outgoing));
  }

  void send(const Outgoing& outgoing) {
    {
      std::lock_guard<std::mutex> guard(relay._lock);
      relay._counters[indexOf(outgoing.direction)].sent += static_cast<uint64_t>(outgoing.copies);
    }
    for (int i = 0; i < outgoing.copies; ++i) {
      try {
        outgoing.from->sendTo(outgoing.bytes, outgoing.toPort, outgoing.toAddress);
      } catch (const std::system_error&) {
        // A lossy link loses this one too; the peers' retransmissions cover it.
      }
    }
  }

  // Sends what is due; a held datagram follows the next one of its direction.
  void dispatch(Clock::time_point now) {
    while (!queue.empty() && queue.begin()->first.first <= now) {
      const Outgoing outgoing = std::move(queue.begin()->second);
      queue.erase(queue.begin());
      send(outgoing);
      std::optional<Held>& waiting = held[indexOf(outgoing.direction)];
      if (waiting.has_value()) {
        send(waiting->outgoing);
        waiting.reset();
      }
    }
    for (std::optional<Held>& waiting : held) {
      if (waiting.has_value() && waiting->releaseAt <= now) {
        send(waiting->outgoing);
        waiting.reset();
      }
    }
  }

  milliseconds waitFor(Clock::time_point now) const {
    Clock::time_point next = now + kLongestWait;
    if (!queue.empty()) next = std::min(next, queue.begin()->first.first);
    for (const std::optional<Held>& waiting : held) {
      if (waiting.has_value()) next = std::min(next, waiting->releaseAt);
    }
    if (next <= now) return milliseconds(0);
    // Rounded up, so that the wait does not end just before the due time.
    return std::chrono::duration_cast<milliseconds>(next - now) + milliseconds(1);
  }

  std::vector<Source> sources() {
    std::vector<Source> list;
    list.push_back(Source{Source::Kind::kFront, nullptr, 0, front});
    for (auto& session : sessions) {
      list.push_back(Source{Source::Kind::kBack, session, 0, session->back});
      for (auto& [serverPort, socket] : session->transfers) {
        list.push_back(Source{Source::Kind::kTransfer, session, serverPort, socket});
      }
    }
    return list;
  }

  void arrived(const Source& source, Datagram datagram, Clock::time_point now) {
    const LossyRelay::Options& options = relay._options;
    switch (source.kind) {
      case Source::Kind::kFront: {
        Session& session = sessionFor(datagram.senderAddress, datagram.senderPort);
        route(Outgoing{RelayDirection::kToServer, session.back, options.serverAddress,
                       options.serverPort, std::move(datagram.bytes), 1},
              now);
        return;
      }
      case Source::Kind::kBack: {
        Session& session = *source.session;
        if (datagram.senderAddress != options.serverAddress) {
          countStray();
          return;
        }
        session.lastUsed = ++useCount;
        std::shared_ptr<UdpSocket> from = datagram.senderPort == options.serverPort
                                              ? front
                                              : transferSocket(session, datagram.senderPort);
        route(Outgoing{RelayDirection::kToClient, std::move(from), session.clientAddress,
                       session.clientPort, std::move(datagram.bytes), 1},
              now);
        return;
      }
      case Source::Kind::kTransfer: {
        Session& session = *source.session;
        if (datagram.senderAddress != session.clientAddress ||
            datagram.senderPort != session.clientPort) {
          countStray();
          return;
        }
        session.lastUsed = ++useCount;
        route(Outgoing{RelayDirection::kToServer, session.back, options.serverAddress,
                       source.serverPort, std::move(datagram.bytes), 1},
              now);
        return;
      }
    }
  }
};

LossyRelay::LossyRelay(const Options& options) : _options(options) {
  if (options.serverPort == 0) throw std::invalid_argument("LossyRelay: no server port");
  checkRule(options.toServer);
  checkRule(options.toClient);
  auto front = std::make_shared<UdpSocket>(Family::kIPv4, options.address, options.port);
  _port = front->port();
  _engine = std::make_unique<Engine>(*this, std::move(front));
  _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (_wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  _thread = std::thread([this] { run(); });
}

LossyRelay::~LossyRelay() {
  stop();
  ::close(_wakeFd);
}

std::string LossyRelay::serverText() const {
  return _options.address + ":" + std::to_string(_port);
}

void LossyRelay::stop() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    _stopping = true;
  }
  const uint64_t one = 1;
  // A full counter already wakes the thread, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(_wakeFd, &one, sizeof one);
  if (_thread.joinable()) _thread.join();
}

RelayCounters LossyRelay::counters(RelayDirection direction) const {
  std::lock_guard<std::mutex> guard(_lock);
  return _counters[indexOf(direction)];
}

uint64_t LossyRelay::strays() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _strays;
}

std::vector<uint16_t> LossyRelay::transferPorts() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _transferPorts;
}

void LossyRelay::run() {
  Engine& engine = *_engine;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      if (_stopping) return;
    }
    const Clock::time_point now = Clock::now();
    engine.dispatch(now);

    const std::vector<Engine::Source> sources = engine.sources();
    std::vector<pollfd> entries;
    for (const Engine::Source& source : sources) {
      entries.push_back(pollfd{source.socket->handle(), POLLIN, 0});
    }
    entries.push_back(pollfd{_wakeFd, POLLIN, 0});
    const int ready = ::poll(entries.data(), entries.size(),
                             static_cast<int>(engine.waitFor(Clock::now()).count()));
    if (ready <= 0) continue;  // time-out, or EINTR: look again

    for (size_t i = 0; i < sources.size(); ++i) {
      if ((entries[i].revents & POLLIN) == 0) continue;
      // Everything waiting on the socket, each sent on (when due) before the next is read: a
      // held datagram then goes behind the very next one, not behind a whole burst.
      try {
        while (auto datagram = sources[i].socket->receive(milliseconds(0))) {
          engine.arrived(sources[i], std::move(*datagram), Clock::now());
          engine.dispatch(Clock::now());
        }
      } catch (const std::system_error&) {
        // A receive error on UDP (an ICMP report) concerns one earlier datagram only.
      }
    }
  }
}

}  // namespace testsupport
