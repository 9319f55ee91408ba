/*
 * Runs a TFTP test script on its own thread. The builder methods append Steps before start();
 * run() walks them in order, and runStep turns each into receives and sends through receiveOne and
 * send. receiveOne polls every peer socket together with an eventfd that stop() writes, so a
 * blocked wait ends at once. _target, the sender of the last matched datagram, is used only on the
 * peer thread. The record, the upload, the outcome and the flags are shared under _lock, and
 * _changed wakes waitForEnd and waitForReceived.
 */
#include "testsupport/ScriptedPeer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace testsupport {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One script step; kind decides which fields matter: matcher for kExpect, bytes, times and from
// for kSend, duration for the timed steps, blockSize for kCollect. what names the step in failure
// texts.
struct ScriptedPeer::Step {
  enum class Kind { kExpect, kDrop, kSend, kDelay, kSilence, kCollect, kEnd };
  Kind kind = Kind::kEnd;
  std::string what;
  Matcher matcher;
  Bytes bytes;
  bool fromLastSocket = true;  // kSend: the socket the last expected datagram came in on
  // Read only when fromLastSocket is false, as replyFrom sets it.
  PeerSocket from = PeerSocket::kMain;
  // duplicate sets 2, and the kSend case sends bytes that many times.
  int times = 1;
  // 0 equals kUntilDeadline, so a waiting step with 0 waits for the hard deadline.
  milliseconds duration{0};
  uint16_t blockSize = 0;
};

// Where sends go. A matched expect or a stored upload block sets it; until then known is false and
// send refuses.
struct ScriptedPeer::Target {
  bool known = false;
  std::string address;
  uint16_t port = 0;
  PeerSocket socket = PeerSocket::kMain;
};

namespace {

const char* socketName(PeerSocket socket) {
  switch (socket) {
    case PeerSocket::kMain:
      return "main";
    case PeerSocket::kSecond:
      return "second";
    case PeerSocket::kOtherHost:
      return "other-host";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

std::string fromText(const ReceivedPacket& received) {
  return received.packet.describe() + " from " + received.senderAddress + ":" +
         std::to_string(received.senderPort) + " on the " + socketName(received.socket) + " socket";
}

std::string millisText(milliseconds duration) { return std::to_string(duration.count()) + " ms"; }

// receiveOne's reason when a step's own time ran out; the step names its time.
const char* const kNothingCame = "nothing came";

// Replaces the generic text with the step's own time, for example "nothing within 500 ms"; a
// deadline or stop reason passes through unchanged.
std::string timedOut(const std::string& reason, milliseconds within) {
  return reason == kNothingCame ? "nothing within " + millisText(within) : reason;
}

}  // namespace

ScriptedPeer::ScriptedPeer() : ScriptedPeer(Options()) {}

ScriptedPeer::ScriptedPeer(const Options& options)
    : _options(options), _target(std::make_unique<Target>()) {
  // The other-host socket is always bound with Family::kIPv4, so it cannot pair with an IPv6 peer.
  if (!options.otherHost.empty() && options.family != Family::kIPv4) {
    throw std::invalid_argument("ScriptedPeer: the other-host socket needs IPv4");
  }
  _main = std::make_unique<UdpSocket>(options.family, options.address, options.mainPort);
  _second = std::make_unique<UdpSocket>(options.family, options.address);
  // Linux answers on the whole of 127.0.0.0/8, so another address there is another host.
  if (!options.otherHost.empty()) {
    _otherHost = std::make_unique<UdpSocket>(Family::kIPv4, options.otherHost);
  }
  // stop() writes this eventfd, which is polled next to the sockets. It is nonblocking, so a write
  // to a full counter fails instead of blocking.
  _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (_wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ScriptedPeer::~ScriptedPeer() {
  // stop() joins the thread first, because the thread polls the eventfd until it ends.
  stop();
  ::close(_wakeFd);
}

std::string ScriptedPeer::address() const {
  return _options.address.empty() ? loopbackAddress(_options.family) : _options.address;
}

uint16_t ScriptedPeer::port(PeerSocket socket) const { return socketFor(socket).port(); }

std::string ScriptedPeer::serverText() const {
  const std::string port = std::to_string(_main->port());
  // Brackets keep the colons of an IPv6 address apart from the port's.
  if (_options.family == Family::kIPv6) return "[" + address() + "]:" + port;
  return address() + ":" + port;
}

const UdpSocket& ScriptedPeer::socketFor(PeerSocket which) const {
  switch (which) {
    case PeerSocket::kMain:
      return *_main;
    case PeerSocket::kSecond:
      return *_second;
    case PeerSocket::kOtherHost:
      if (!_otherHost) throw std::invalid_argument("ScriptedPeer: no other-host socket was made");
      return *_otherHost;
  }
  throw std::invalid_argument("ScriptedPeer: unknown socket");
}

void ScriptedPeer::addStep(Step step) {
  std::lock_guard<std::mutex> guard(_lock);
  // Once started, the thread reads _steps without the lock, so the list must not change.
  if (_started) throw std::logic_error("ScriptedPeer: steps must be added before start()");
  _steps.push_back(std::move(step));
}

ScriptedPeer& ScriptedPeer::expect(const std::string& what, Matcher matcher, milliseconds within) {
  Step step;
  step.kind = Step::Kind::kExpect;
  step.what = "expect " + what;
  step.matcher = std::move(matcher);
  step.duration = within;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::expectOpcode(uint16_t opcode, milliseconds within) {
  return expect(
      "opcode " + std::to_string(opcode),
      [opcode](const TftpPacket& p) { return p.opcode == opcode; }, within);
}

ScriptedPeer& ScriptedPeer::expectAck(uint16_t block, milliseconds within) {
  return expect(
      "ACK " + std::to_string(block),
      [block](const TftpPacket& p) { return p.opcode == kAck && p.wellFormed && p.block == block; },
      within);
}

ScriptedPeer& ScriptedPeer::expectError(uint16_t code, milliseconds within) {
  return expect(
      "ERROR " + std::to_string(code),
      [code](const TftpPacket& p) { return p.opcode == kError && p.errorCode == code; }, within);
}

ScriptedPeer& ScriptedPeer::expectData(uint16_t block, milliseconds within) {
  return expect(
      "DATA " + std::to_string(block),
      [block](const TftpPacket& p) {
        return p.opcode == kData && p.wellFormed && p.block == block;
      },
      within);
}

ScriptedPeer& ScriptedPeer::drop(milliseconds within) {
  Step step;
  step.kind = Step::Kind::kDrop;
  step.what = "drop";
  step.duration = within;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::reply(const Bytes& bytes) {
  Step step;
  step.kind = Step::Kind::kSend;
  // The packet is parsed here only to describe it in failure texts; the bytes are sent as given.
  step.what = "reply " + TftpPacket::parse(bytes).describe();
  step.bytes = bytes;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::replyFrom(PeerSocket socket, const Bytes& bytes) {
  socketFor(socket);  // refuse a socket that was not made now, not on the peer's thread
  Step step;
  step.kind = Step::Kind::kSend;
  step.what = std::string("reply from the ") + socketName(socket) + " socket " +
              TftpPacket::parse(bytes).describe();
  step.bytes = bytes;
  step.fromLastSocket = false;
  step.from = socket;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::duplicate(const Bytes& bytes) {
  Step step;
  step.kind = Step::Kind::kSend;
  step.what = "reply twice " + TftpPacket::parse(bytes).describe();
  step.bytes = bytes;
  step.times = 2;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::delay(milliseconds duration) {
  Step step;
  step.kind = Step::Kind::kDelay;
  step.what = "delay " + millisText(duration);
  step.duration = duration;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::silence(milliseconds duration) {
  Step step;
  step.kind = Step::Kind::kSilence;
  step.what = "silence " + millisText(duration);
  step.duration = duration;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::collectUpload(uint16_t blockSize, milliseconds withinEach) {
  Step step;
  step.kind = Step::Kind::kCollect;
  step.what = "collect upload in blocks of " + std::to_string(blockSize);
  step.blockSize = blockSize;
  step.duration = withinEach;
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::end() {
  Step step;
  step.kind = Step::Kind::kEnd;
  step.what = "end";
  addStep(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::serveDownload(const Bytes& content, uint16_t blockSize,
                                          const OptionList& oack) {
  if (blockSize == 0) throw std::invalid_argument("ScriptedPeer: block size 0");
  expectOpcode(kRrq);
  if (!oack.empty()) {
    reply(makeOack(oack));
    expectAck(0);
  }
  // One block more than whole blocks fit: the last is short, or empty after whole blocks.
  const size_t blocks = content.size() / blockSize + 1;
  for (size_t i = 0; i < blocks; ++i) {
    const size_t from = i * blockSize;
    const size_t to = std::min(content.size(), from + blockSize);
    const auto block = static_cast<uint16_t>(i + 1);  // wraps 65535 -> 0 as servers do
    reply(makeData(block, Bytes(content.begin() + static_cast<std::ptrdiff_t>(from),
                                content.begin() + static_cast<std::ptrdiff_t>(to))));
    expectAck(block);
  }
  return *this;
}

ScriptedPeer& ScriptedPeer::acceptUpload(uint16_t blockSize, const OptionList& oack) {
  if (blockSize == 0) throw std::invalid_argument("ScriptedPeer: block size 0");
  expectOpcode(kWrq);
  // Without options the write request is accepted with ACK 0; with them, the OACK takes its place.
  reply(oack.empty() ? makeAck(0) : makeOack(oack));
  return collectUpload(blockSize);
}

void ScriptedPeer::start() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    if (_started) throw std::logic_error("ScriptedPeer: started twice");
    _started = true;
  }
  // _deadline is set before the thread exists, so the thread reads it without the lock; it counts
  // from start(), not from construction.
  _deadline = Clock::now() + _options.deadline;
  _thread = std::thread([this] { run(); });
}

void ScriptedPeer::stop() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    // run and receiveOne check _stopping before each step and each wait.
    _stopping = true;
  }
  // The wake ends a poll that is already blocked; without it, stop() would wait for the current
  // step's time to run out.
  wake();
  // Nothing is joinable when start() was never called or the thread was already joined, so
  // repeated calls are harmless.
  if (_thread.joinable()) _thread.join();
}

void ScriptedPeer::wake() {
  // An eventfd write must be exactly 8 bytes, which it adds to the counter.
  const uint64_t one = 1;
  // A full counter already wakes the thread, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(_wakeFd, &one, sizeof one);
}

std::string ScriptedPeer::waitForEnd(milliseconds timeout) {
  std::unique_lock<std::mutex> guard(_lock);
  if (!_started) return "the script was never started";
  // With the predicate, wait_for returns false only on timeout while _ended is still false. With
  // no steps, index 0 is not below 0, so the text names "end".
  if (_changed.wait_for(guard, timeout, [this] { return _ended; })) return _failure;
  const size_t index = _currentStep;
  const std::string what = index < _steps.size() ? _steps[index].what : "end";
  return "still at step " + std::to_string(index) + " (" + what + ") after " + millisText(timeout);
}

bool ScriptedPeer::waitForReceived(size_t n, milliseconds timeout) {
  std::unique_lock<std::mutex> guard(_lock);
  return _changed.wait_for(guard, timeout, [this, n] { return _received.size() >= n; });
}

std::vector<ReceivedPacket> ScriptedPeer::received() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _received;
}

Bytes ScriptedPeer::uploaded() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _uploaded;
}

void ScriptedPeer::run() {
  std::string failure;
  // The loop stops at the first failing step, at a kEnd step, or when stop() was asked.
  for (size_t i = 0; i < _steps.size() && failure.empty(); ++i) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _currentStep = i;
      if (_stopping) {
        failure = "stopped at step " + std::to_string(i) + " (" + _steps[i].what + ")";
        break;
      }
    }
    // Steps after kEnd never run.
    if (_steps[i].kind == Step::Kind::kEnd) break;
    std::string reason;
    try {
      reason = runStep(i, _steps[i]);
    } catch (const std::exception& e) {
      // An exception from a step, such as a poll error, becomes that step's failure text.
      reason = e.what();
    }
    if (!reason.empty()) {
      failure = "step " + std::to_string(i) + " (" + _steps[i].what + "): " + reason;
    }
  }
  {
    std::lock_guard<std::mutex> guard(_lock);
    // An empty _failure means every step up to the end succeeded.
    _failure = failure;
    _ended = true;
  }
  // Notifying after the lock is released lets waiters reacquire it at once.
  _changed.notify_all();

  // Keep recording what still arrives, so a test can see a datagram the client should not send.
  for (;;) {
    ReceivedPacket ignored;
    std::string reason;
    // Datagrams here are recorded under step -1. receiveOne fails only when stop() is asked or the
    // hard deadline passes, and the thread then ends.
    if (!receiveOne(_deadline, -1, ignored, reason)) return;
  }
}

std::string ScriptedPeer::runStep(size_t index, const Step& step) {
  const int stepIndex = static_cast<int>(index);
  // kUntilDeadline waits to the hard deadline; any other time is capped by it. For example, 500 ms
  // with 200 ms of deadline left waits 200 ms and fails with the deadline text.
  const auto untilFor = [this](milliseconds within) {
    return within == kUntilDeadline ? _deadline : std::min(_deadline, Clock::now() + within);
  };
  ReceivedPacket received;
  std::string reason;

  switch (step.kind) {
    case Step::Kind::kExpect:
      if (!receiveOne(untilFor(step.duration), stepIndex, received, reason)) {
        return timedOut(reason, step.duration);
      }
      // The unexpected datagram stays in the record, because receiveOne records before any
      // matching.
      if (!step.matcher(received.packet)) return "got " + fromText(received);
      *_target = Target{true, received.senderAddress, received.senderPort, received.socket};
      return "";

    case Step::Kind::kDrop:
      if (!receiveOne(untilFor(step.duration), stepIndex, received, reason)) {
        return timedOut(reason, step.duration);
      }
      return "";

    case Step::Kind::kSend:
      for (int i = 0; i < step.times; ++i) {
        const std::string error =
            send(step.fromLastSocket ? _target->socket : step.from, step.bytes);
        if (!error.empty()) return error;
      }
      return "";

    case Step::Kind::kDelay: {
      const auto until = Clock::now() + step.duration;
      // A delay that would outlast the hard deadline fails at once instead of overrunning it.
      if (until > _deadline) return "the delay runs past the hard deadline";
      for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0) return "";
        pollfd entry{_wakeFd, POLLIN, 0};
        // Adding 1 ms rounds up the truncated remainder, so the loop does not spin on less than a
        // millisecond. Any readiness of the eventfd means stop() was called.
        if (::poll(&entry, 1, static_cast<int>(left.count()) + 1) > 0) return "stopped";
      }
    }

    case Step::Kind::kSilence: {
      const auto until = Clock::now() + step.duration;
      if (until > _deadline) return "the silence runs past the hard deadline";
      // Every datagram is taken and recorded until the time ends; the time running out is success
      // here.
      while (receiveOne(until, stepIndex, received, reason)) {
      }
      return reason == "stopped" ? reason : "";
    }

    case Step::Kind::kCollect: {
      // next is the block expected; any becomes true once a block has been stored, so block 0 at
      // the start is not taken for a repeat.
      uint16_t next = 1;
      bool any = false;
      for (;;) {
        if (!receiveOne(untilFor(step.duration), stepIndex, received, reason)) {
          return "waiting for DATA " + std::to_string(next) + ": " +
                 timedOut(reason, step.duration);
        }
        const TftpPacket& p = received.packet;
        const bool data = p.opcode == kData && p.wellFormed;
        // previous wraps too: with next at 0 after block 65535, previous is 65535.
        const auto previous = static_cast<uint16_t>(next - 1);
        if (data && any && p.block == previous) {
          // Our ACK was lost or late: acknowledge again, store nothing.
          const std::string error = send(received.socket, makeAck(previous));
          if (!error.empty()) return error;
          continue;
        }
        // Any other packet fails, including a block number ahead of next or a malformed DATA.
        if (!data || p.block != next) {
          return "expected DATA " + std::to_string(next) + ", got " + fromText(received);
        }
        *_target = Target{true, received.senderAddress, received.senderPort, received.socket};
        {
          std::lock_guard<std::mutex> guard(_lock);
          _uploaded.insert(_uploaded.end(), p.data.begin(), p.data.end());
        }
        const std::string error = send(received.socket, makeAck(next));
        if (!error.empty()) return error;
        // A short block ends the upload. For example, with blockSize 512 a 100-byte block ends it,
        // and so does an empty block after whole blocks.
        if (p.data.size() < step.blockSize) return "";
        any = true;
        // As a uint16_t, next wraps from 65535 to 0.
        ++next;
      }
    }

    case Step::Kind::kEnd:
      return "";
  }
  // Reached only for a kind outside the enumeration.
  return "unknown step";
}

std::string ScriptedPeer::send(PeerSocket from, const Bytes& bytes) {
  if (!_target->known) return "nothing has been received yet, so there is no one to reply to";
  socketFor(from).sendTo(bytes, _target->port, _target->address);
  return "";
}

bool ScriptedPeer::receiveOne(Clock::time_point until, int step, ReceivedPacket& out,
                              std::string& reason) {
  // Capping here lets every caller pass a later time without outliving the deadline.
  if (until > _deadline) until = _deadline;
  // The order of this list sets which ready socket is read first: kMain, then kSecond, then
  // kOtherHost.
  std::vector<std::pair<PeerSocket, const UdpSocket*>> sockets{
      {PeerSocket::kMain, _main.get()}, {PeerSocket::kSecond, _second.get()}};
  if (_otherHost) sockets.emplace_back(PeerSocket::kOtherHost, _otherHost.get());

  for (;;) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      if (_stopping) {
        reason = "stopped";
        return false;
      }
    }
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      // A wait that reached the hard deadline names it; a shorter wait gets kNothingCame, which
      // timedOut rewords with the step's time.
      reason = until >= _deadline
                   ? "the hard deadline of " + millisText(_options.deadline) + " passed"
                   : kNothingCame;
      return false;
    }
    std::vector<pollfd> entries;
    for (const auto& [which, socket] : sockets) entries.push_back({socket->handle(), POLLIN, 0});
    entries.push_back({_wakeFd, POLLIN, 0});
    // Adding 1 ms rounds up the truncated remainder. The eventfd is the last entry.
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    // EINTR only retries; any other poll error throws.
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    // Only the socket entries are scanned. A ready eventfd alone loops back to the _stopping
    // check.
    for (size_t i = 0; i < sockets.size(); ++i) {
      if ((entries[i].revents & POLLIN) == 0) continue;
      // Poll has already reported the socket readable, so this receive does not wait; a socket
      // that yields nothing is skipped.
      auto datagram = sockets[i].second->receive(milliseconds(0));
      if (!datagram) continue;
      out.packet = TftpPacket::parse(datagram->bytes);
      out.at = Clock::now();
      out.senderAddress = datagram->senderAddress;
      out.senderPort = datagram->senderPort;
      out.socket = sockets[i].first;
      out.step = step;
      {
        std::lock_guard<std::mutex> guard(_lock);
        // Every datagram taken is recorded here, whether or not the step that took it accepts it.
        _received.push_back(out);
      }
      // Wakes waitForReceived, which counts the record.
      _changed.notify_all();
      return true;
    }
  }
}

}  // namespace testsupport
