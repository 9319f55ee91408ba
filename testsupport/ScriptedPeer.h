// An in-process TFTP peer on loopback that follows a fixed script on its own thread and records
// every datagram it receives. The script is built first, then start() runs it; the record and the
// outcome may be read from any thread while it runs. A hard deadline ends a script that waits
// for something that never comes, so a broken engine cannot hang a test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"

namespace testsupport {

/// The peer's sockets. kMain plays the server's port; kSecond another port on the same address
/// (a transfer port, or a stranger once the client has settled on kMain); kOtherHost a socket on
/// another loopback address, another host as far as the client can tell (IPv4 only, on request).
enum class PeerSocket { kMain, kSecond, kOtherHost };

/// One datagram the peer received. Datagrams on one socket are recorded in arrival order; when
/// several sockets are ready at once, kMain is read first, then kSecond, then kOtherHost.
struct ReceivedPacket {
  TftpPacket packet;
  std::chrono::steady_clock::time_point at;
  std::string senderAddress;  // numeric, without brackets
  uint16_t senderPort = 0;
  PeerSocket socket = PeerSocket::kMain;
  /// Index of the script step that took it; -1 when it came after the script had ended.
  int step = -1;
};

class ScriptedPeer {
 public:
  using Matcher = std::function<bool(const TftpPacket&)>;
  /// For the `within` arguments: wait as long as the hard deadline allows.
  static constexpr std::chrono::milliseconds kUntilDeadline{0};

  struct Options {
    Family family = Family::kIPv4;
    /// Address of kMain and kSecond; empty: the family's loopback address. On Linux every
    /// 127.x.y.z is loopback, so a test may take an address of its own.
    std::string address;
    /// Port of kMain; 0 picks a free one. Port 69 (to see a client adopt the transfer port that
    /// kSecond plays) needs root, and a test that binds it should hold a CTest RESOURCE_LOCK.
    uint16_t mainPort = 0;
    /// From start(); when it passes, an unfinished script fails and the thread stops.
    std::chrono::milliseconds deadline{30000};
    /// Address of kOtherHost, an IPv4 loopback address other than `address` ("127.0.0.2");
    /// empty: no such socket.
    std::string otherHost;
  };

  /// Binds kMain (on mainPort) and kSecond (and kOtherHost when asked) on port 0. Throws
  /// std::system_error when a socket cannot be bound, std::invalid_argument for otherHost with
  /// IPv6.
  ScriptedPeer();
  explicit ScriptedPeer(const Options& options);
  /// Stops the thread (without waiting for the script) and closes the sockets.
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  /// The address of kMain and kSecond ("127.0.0.1", "::1" or Options::address).
  std::string address() const;
  /// Throws std::invalid_argument for kOtherHost when it was not made.
  uint16_t port(PeerSocket socket = PeerSocket::kMain) const;
  /// The main socket as a server text: "127.0.0.1:PORT" or "[::1]:PORT".
  std::string serverText() const;

  // Script steps, run in order. Adding a step after start() throws std::logic_error.
  // A reply goes to the sender of the datagram that the last expect (or collectUpload) took.

  /// The next datagram on any socket must satisfy matcher within the time given; anything else,
  /// or nothing, fails the script. what names the step in failure texts.
  ScriptedPeer& expect(const std::string& what, Matcher matcher,
                       std::chrono::milliseconds within = kUntilDeadline);
  ScriptedPeer& expectOpcode(uint16_t opcode, std::chrono::milliseconds within = kUntilDeadline);
  ScriptedPeer& expectAck(uint16_t block, std::chrono::milliseconds within = kUntilDeadline);
  ScriptedPeer& expectData(uint16_t block, std::chrono::milliseconds within = kUntilDeadline);
  /// An ERROR packet with `code`, whatever its text.
  ScriptedPeer& expectError(uint16_t code, std::chrono::milliseconds within = kUntilDeadline);
  /// Takes the next datagram, whatever it is, and does not answer it; fails when none comes.
  ScriptedPeer& drop(std::chrono::milliseconds within = kUntilDeadline);
  /// Sends bytes from the socket on which the last expected datagram arrived.
  ScriptedPeer& reply(const Bytes& bytes);
  /// Sends bytes from the given socket (to the same target as reply).
  ScriptedPeer& replyFrom(PeerSocket socket, const Bytes& bytes);
  /// reply, twice in a row.
  ScriptedPeer& duplicate(const Bytes& bytes);
  /// Pauses; datagrams arriving meanwhile wait for the next step.
  ScriptedPeer& delay(std::chrono::milliseconds duration);
  /// For duration, takes (records) every datagram and answers none.
  ScriptedPeer& silence(std::chrono::milliseconds duration);
  /// Receives an upload's DATA blocks from block 1 on, acknowledging each, until a block shorter
  /// than blockSize; a repeated block is acknowledged again and not stored twice. Block numbers
  /// wrap 65535 -> 0. Anything else fails the script. The bytes are in uploaded().
  ScriptedPeer& collectUpload(uint16_t blockSize,
                              std::chrono::milliseconds withinEach = kUntilDeadline);
  /// The script is done; later datagrams are only recorded (step -1).
  ScriptedPeer& end();

  /// Expects an RRQ, answers with OACK (when oack is not empty) and waits for ACK 0, then sends
  /// content in blocks of blockSize, each after the ACK of the one before, and waits for the
  /// last ACK. The last block is shorter than blockSize (empty when content fills whole blocks).
  ScriptedPeer& serveDownload(const Bytes& content, uint16_t blockSize = 512,
                              const OptionList& oack = {});
  /// Expects a WRQ, answers with OACK (when oack is not empty) or ACK 0, then collectUpload.
  ScriptedPeer& acceptUpload(uint16_t blockSize = 512, const OptionList& oack = {});

  /// Runs the script on the peer's thread. Throws std::logic_error when called twice.
  void start();
  /// Ends the thread now (idempotent); the record stays readable.
  void stop();

  /// Waits up to timeout for the script to end. Returns "" when every step succeeded, else why
  /// not: the failing step and what came instead, or the step it still waits at.
  std::string waitForEnd(std::chrono::milliseconds timeout);
  /// Waits up to timeout until at least n datagrams are recorded; true when they are.
  bool waitForReceived(size_t n, std::chrono::milliseconds timeout);

  /// A copy of the record so far, in arrival order.
  std::vector<ReceivedPacket> received() const;
  /// The bytes collectUpload stored so far.
  Bytes uploaded() const;

 private:
  struct Step;
  struct Target;

  void addStep(Step step);
  void run();
  // One step; returns "" or the failure reason.
  std::string runStep(size_t index, const Step& step);
  // Waits for one datagram until `until` (or the hard deadline); records it under `step`.
  // reason is set when nothing came.
  bool receiveOne(std::chrono::steady_clock::time_point until, int step, ReceivedPacket& out,
                  std::string& reason);
  std::string send(PeerSocket from, const Bytes& bytes);
  const UdpSocket& socketFor(PeerSocket which) const;
  void wake();

  Options _options;
  std::unique_ptr<UdpSocket> _main;
  std::unique_ptr<UdpSocket> _second;
  std::unique_ptr<UdpSocket> _otherHost;
  int _wakeFd = -1;
  std::vector<Step> _steps;                         // fixed once started
  std::unique_ptr<Target> _target;                  // peer thread only
  std::chrono::steady_clock::time_point _deadline;  // set by start()
  std::thread _thread;

  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::vector<ReceivedPacket> _received;  // guarded by _lock
  Bytes _uploaded;                        // guarded by _lock
  bool _started = false;                  // guarded by _lock
  bool _stopping = false;                 // guarded by _lock
  bool _ended = false;                    // guarded by _lock
  std::string _failure;                   // guarded by _lock
  size_t _currentStep = 0;                // guarded by _lock
};

}  // namespace testsupport
