// A UDP relay on loopback between TFTP clients and one real server, which drops, duplicates,
// delays and reorders datagrams by a seeded random rule: each direction has its own rule and its
// own generator, and every datagram draws the same four numbers whatever the rule, so the n-th
// datagram of a direction meets the same fate for the same seed.
//
// How the client sees it: it sends its request to port() on address(). Each client endpoint gets
// a server-facing socket of its own. The server answers each transfer from a new port; for every
// such port the relay opens a client-facing transfer socket on address() that stands for it, so
// the client sees the transfer's replies come from that port and sends the rest of the transfer
// there, as it would to the server itself. Replies from the server's main port come back from
// port(). A client that adopts the transfer port only when its request went to port 69 needs the
// relay on port 69: give it a loopback address of its own (every 127.x.y.z is loopback on Linux;
// "127.0.0.7") and port 69, which needs root. The engine adopts it whatever the port.
//
// IPv4 only. The relay runs on a thread of its own from construction to stop(); the accessors may
// be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// What happens to the datagrams of one direction. For each datagram, in this order: dropped
/// with the chance `drop`; else sent twice with the chance `duplicate`; sent after a wait drawn
/// evenly from [minDelay, maxDelay]; and with the chance `reorder`, unless one is held already,
/// held back until the next datagram of the direction has gone and sent right after it, or alone
/// once holdLimit has passed without one.
struct RelayRule {
  double drop = 0;
  double duplicate = 0;
  std::chrono::milliseconds minDelay{0};
  std::chrono::milliseconds maxDelay{0};
  double reorder = 0;
  std::chrono::milliseconds holdLimit{200};
};

enum class RelayDirection { kToServer, kToClient };

/// What the relay did in one direction so far.
struct RelayCounters {
  uint64_t received = 0;    // datagrams taken in
  uint64_t dropped = 0;
  uint64_t duplicated = 0;  // datagrams sent twice
  uint64_t delayed = 0;     // datagrams that waited more than 0 ms
  uint64_t reordered = 0;   // datagrams held back
  uint64_t sent = 0;        // datagrams sent on, second copies included
};

class LossyRelay {
 public:
  struct Options {
    /// The real server; its port must be set.
    std::string serverAddress = "127.0.0.1";
    uint16_t serverPort = 0;
    /// Where clients send their requests, and where the transfer sockets are opened. Port 0
    /// picks a free one.
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    uint64_t seed = 1;
    RelayRule toServer;
    RelayRule toClient;
  };

  /// Binds the client-facing socket and starts the thread. Throws std::invalid_argument for
  /// server port 0 or a chance outside 0..1, std::system_error when the socket cannot be bound.
  explicit LossyRelay(const Options& options);
  /// stop().
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  const std::string& address() const { return _options.address; }
  uint16_t port() const { return _port; }
  /// "ADDRESS:PORT" of the client-facing socket, as a server text.
  std::string serverText() const;

  /// Ends the thread (idempotent); datagrams still waiting are not sent. The counters stay.
  void stop();

  RelayCounters counters(RelayDirection direction) const;
  /// Datagrams ignored: on a server-facing socket from anyone but the server's address, on a
  /// transfer socket from anyone but its client.
  uint64_t strays() const;
  /// The client-facing ports that stand for server transfer ports, in the order they were opened.
  std::vector<uint16_t> transferPorts() const;

 private:
  struct Engine;

  Options _options;
  uint16_t _port = 0;
  std::unique_ptr<Engine> _engine;  // everything the thread owns
  int _wakeFd = -1;
  std::thread _thread;

  mutable std::mutex _lock;
  RelayCounters _counters[2];            // guarded by _lock; indexed by RelayDirection
  uint64_t _strays = 0;                  // guarded by _lock
  std::vector<uint16_t> _transferPorts;  // guarded by _lock
  bool _stopping = false;                // guarded by _lock

  void run();
};

}  // namespace testsupport
