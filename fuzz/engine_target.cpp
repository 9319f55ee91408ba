// Fuzz target "engine": one real engine, put into one of four states by a short exchange with
// sockets that play the server, then fed the input as datagrams from the server's address, each
// taken by the engine's input handler as the reactor would call it for a readable socket (no
// reactor round, no waiting). The engine and its temporary folder live for the whole process, as
// a front end keeps one engine for many transfers.
//
// Input: one selector byte, then datagrams, each as a flag byte, a 16-bit big-endian length and
// that many bytes (fewer when the input ends first), or, when the flag says filled, one byte H
// and the datagram's first H bytes, the rest of its length filled with a repeating pattern, so
// that a short input makes datagrams as large as UDP over IPv4 carries; at most kMaxDatagrams,
// each at most kMaxDatagram bytes. Selector bits:
//   0-1  the state: 0 download awaiting the first reply, 1 download awaiting DATA (after the
//        harness sent DATA 1 of 512 bytes, or an OACK granting 8-byte blocks with bit 7),
//        2 upload awaiting the first reply, 3 upload awaiting ACK 1 (after ACK 0, or the OACK)
//   2    requests without options
//   3-4  download: 0 no local file, 1 the user's file there (overwrite), 2 the user's file there
//        (no overwrite), 3 no local file (no overwrite); upload: the file's size, 700, 0, 512
//        or 1024 bytes
//   5-6  block size asked for: 512, 8, 1428, 65464
//   7    the mid-transfer states start with the OACK
// Flag byte of a datagram, bits 0-1: 0 from a second port of the server's (its transfer port), 1
// from the port the request went to, 2 from another loopback address (127.0.0.2), 3 as 0. The
// engine keeps to the port of the first datagram from 127.0.0.1, and so do the checks. Bit 2:
// filled.
//
// Checked afterwards, with a transfer still running ended by abort(): the result is -1, 0 or a
// code the engine defines, and the notifications agree with it; a completed download holds
// exactly the payloads of consecutive blocks the server's port sent, in order, the last shorter
// than every one before it (a block larger than the block size in effect, which RFC 2348 forbids
// a server, is taken whole); a download that does not complete leaves the user's file as it was
// (or no file when there was none); no temporary file is left in the folder; an upload never
// changes its file, sends every block as the file holds it, and completes only once it has sent
// the whole file and the server acknowledged the last block. Every message that reaches the
// error hook or the log is free of anything a terminal acts on (C0 and C1 controls, DEL).
#include "extended/CClientController.h"
#include "extended/CExceptionFacade.h"
#include "extended/CSyncLog.h"
#include "fuzz/fuzz_check.h"
#include "standard/CLogTarget.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CTFTPClient.h"

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Enough for the blocks of 1428 bytes that fill the download's 64 KiB write buffer.
constexpr size_t kMaxDatagrams = 64;
// The most a datagram over IPv4 carries, as a server may send it whatever the block size: each
// must reach the file whole, or the transfer fail.
constexpr size_t kMaxDatagram = qelm::CSockDgram::kMaxPayloadIPv4;
constexpr uint8_t kFilled = 4;
constexpr int kPollMilliseconds = 2000;
// Nothing times out while an input runs.
constexpr int kTimeoutSeconds = CTFTPLimits::kMaxTimeoutSeconds;

constexpr uint16_t kRrq = 1;
constexpr uint16_t kWrq = 2;
constexpr uint16_t kData = 3;
constexpr uint16_t kAck = 4;

enum Source : uint8_t { kTransfer = 0, kRequestPort = 1, kStranger = 2 };

// Whether some byte of the text is one a terminal acts on: a C0 control, DEL, or a C1 control,
// that is U+0080-U+009F in UTF-8 or a byte 0x80-0x9F outside every well-formed UTF-8 sequence.
bool actsOnATerminal(const std::string& text) {
  // Unicode's well-formed UTF-8 sequences of more than one byte: the lead byte's range, the second
  // byte's range, and the length; the bytes after the second are 0x80-0xBF.
  struct Form {
    unsigned char leadLow, leadHigh, secondLow, secondHigh;
    size_t length;
  };
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = at(i);
    if (b < 0x20 || b == 0x7F) return true;
    size_t length = 1;
    for (const Form& f : kForms) {
      if (b < f.leadLow || b > f.leadHigh || text.size() - i < f.length) continue;
      bool whole = at(i + 1) >= f.secondLow && at(i + 1) <= f.secondHigh;
      for (size_t k = 2; whole && k < f.length; ++k) whole = at(i + k) >= 0x80 && at(i + k) <= 0xBF;
      if (whole) length = f.length;
    }
    if (length == 1 && b >= 0x80 && b <= 0x9F) return true;
    if (length == 2 && b == 0xC2 && at(i + 1) <= 0x9F) return true;
    i += length;
  }
  return false;
}

// Holds every log line of the engine to the terminal rule.
class CheckingTarget : public qelm::CLogTarget {
 public:
  CheckingTarget() : CLogTarget("fuzz") { setManaged(false); }
  void reconfigure(std::string) override {}
  void output(std::string, std::string, uint32_t, std::string, std::string, int32_t, int32_t,
              int32_t, int32_t, std::string text) override {
    FUZZ_CHECK(!actsOnATerminal(text));
  }
};

// Counts the notifications of one transfer.
class CountingEngine : public CTFTPClient {
 public:
  using CTFTPClient::CTFTPClient;

  void transferStarted(uint32_t total) override {
    ++started;
    CTFTPClient::transferStarted(total);
  }
  void transferComplete() override {
    ++completed;
    CTFTPClient::transferComplete();
  }
  void transferError(std::string text) override {
    ++errors;
    FUZZ_CHECK(!actsOnATerminal(text));
    CTFTPClient::transferError(text);
  }

  void clearCounts() { started = completed = errors = 0; }

  int started = 0;
  int completed = 0;
  int errors = 0;
};

uint16_t word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint16_t opcodeOf(const Bytes& b) { return b.size() >= 2 ? word(b, 0) : 0; }

Bytes packet(uint16_t opcode, uint16_t block, const Bytes& payload = {}) {
  Bytes b{static_cast<unsigned char>(opcode >> 8), static_cast<unsigned char>(opcode),
          static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes oackEightByteBlocks() {
  const char text[] =
      "\0\6blksize\0"
      "8";
  return Bytes(text, text + sizeof text);  // with its closing zero
}

Bytes pattern(size_t size, unsigned char seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 8));
  return b;
}

std::optional<Bytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// A UDP socket on a loopback address, port chosen by the system; closed with the object.
class Socket {
 public:
  explicit Socket(const char* address) {
    _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(_fd >= 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    FUZZ_CHECK(::inet_pton(AF_INET, address, &local.sin_addr) == 1);
    FUZZ_CHECK(::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0);
    socklen_t length = sizeof local;
    FUZZ_CHECK(::getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0);
    _port = ntohs(local.sin_port);
  }
  ~Socket() { ::close(_fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  uint16_t port() const { return _port; }

  void sendTo(const Bytes& bytes, uint16_t port) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(bytes.size()));
  }

  // The next datagram within `milliseconds`, and the port it came from.
  std::optional<Bytes> receive(int milliseconds, uint16_t* fromPort = nullptr) const {
    pollfd entry{_fd, POLLIN, 0};
    if (::poll(&entry, 1, milliseconds) != 1) return std::nullopt;
    static unsigned char buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n =
        ::recvfrom(_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    FUZZ_CHECK(n >= 0);
    if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
    return Bytes(buffer, buffer + n);
  }

 private:
  int _fd = -1;
  uint16_t _port = 0;
};

// The descriptor of the engine's socket, found by its port: the input handler is called for it
// only once a datagram waits there, so that none is left over for the next input.
int socketWithPort(uint16_t port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    if (local.ss_family == AF_INET6 &&
        ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port) == port) {
      return fd;
    }
  }
  return -1;
}

struct Harness {
  Harness() {
    char pattern[] = "/tmp/corval-fuzz-engine-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern) != nullptr);
    folder = pattern;
    reactor = new ACE_Reactor(new ACE_Select_Reactor(), true);
    engine = new CountingEngine(reactor);
    FUZZ_CHECK(engine->initialize(false) == CTFTPResult::kSuccess);
    engine->controller()->log()->registerTarget(&checker);
    std::atexit([] { std::filesystem::remove_all(instance().folder); });
  }

  static Harness& instance() {
    static auto* harness = new Harness();  // kept for the process, as the engine's reactor is
    return *harness;
  }

  std::string folder;
  CheckingTarget checker;
  ACE_Reactor* reactor = nullptr;
  CountingEngine* engine = nullptr;
  int engineFd = -1;
  uint16_t enginePort = 0;
};

struct Datagram {
  Source source;
  Bytes bytes;
};

// What the fuzz input asks for.
struct Plan {
  int state = 0;
  bool download = true;
  bool options = true;
  int variant = 0;
  int blockSize = 512;
  bool oackFirst = false;
  std::vector<Datagram> datagrams;
};

Plan readPlan(const uint8_t* data, size_t size) {
  Plan plan;
  const uint8_t selector = data[0];
  plan.state = selector & 3;
  plan.download = plan.state < 2;
  plan.options = (selector & 4) == 0;
  plan.variant = (selector >> 3) & 3;
  static const int blockSizes[] = {512, 8, 1428, 65464};
  plan.blockSize = blockSizes[(selector >> 5) & 3];
  plan.oackFirst = (selector & 0x80) != 0;
  size_t at = 1;
  while (size - at >= 3 && plan.datagrams.size() < kMaxDatagrams) {
    const uint8_t flag = data[at];
    const uint8_t source = flag & 3;
    const size_t declared = static_cast<size_t>(data[at + 1] << 8 | data[at + 2]);
    at += 3;
    Bytes bytes;
    if ((flag & kFilled) != 0) {
      size_t given = 0;
      if (at < size) {
        given = std::min<size_t>(data[at], size - at - 1);
        ++at;
      }
      const size_t length = std::min(declared, kMaxDatagram);
      bytes.assign(data + at, data + at + std::min(given, length));
      at += given;
      for (size_t i = bytes.size(); i < length; ++i) {
        bytes.push_back(static_cast<unsigned char>(i * 7 + (i >> 8)));
      }
    } else {
      const size_t length = std::min({declared, size - at, kMaxDatagram});
      bytes.assign(data + at, data + at + length);
      at += length;
    }
    plan.datagrams.push_back(
        Datagram{source == 3 ? kTransfer : static_cast<Source>(source), std::move(bytes)});
  }
  return plan;
}

// The server's side of one input: its two ports and a stranger, and what the engine sent them.
class Server {
 public:
  Server() : _stranger("127.0.0.2") {}

  const Socket& socket(Source source) const {
    return source == kRequestPort ? _requestPort : source == kStranger ? _stranger : _transfer;
  }
  uint16_t requestPort() const { return _requestPort.port(); }

  // Every DATA the engine sent so far, in the order seen, with its block number.
  const std::vector<std::pair<uint16_t, Bytes>>& dataSent() const { return _dataSent; }

  // Collects what the engine sent; waits up to `milliseconds` for the first datagram on each.
  void collect(int milliseconds) {
    for (const Socket* s : {&_requestPort, &_transfer, &_stranger}) {
      int wait = milliseconds;
      while (auto bytes = s->receive(wait)) {
        wait = 0;
        if (opcodeOf(*bytes) == kData && bytes->size() >= 4) {
          _dataSent.emplace_back(word(*bytes, 2), Bytes(bytes->begin() + 4, bytes->end()));
        }
      }
    }
  }

 private:
  Socket _requestPort{"127.0.0.1"};
  Socket _transfer{"127.0.0.1"};
  Socket _stranger;
  std::vector<std::pair<uint16_t, Bytes>> _dataSent;
};

// Sends one datagram to the engine and lets it take it.
void deliver(Harness& h, const Server& server, Source source, const Bytes& bytes) {
  server.socket(source).sendTo(bytes, h.enginePort);
  pollfd entry{h.engineFd, POLLIN, 0};
  FUZZ_CHECK(::poll(&entry, 1, kPollMilliseconds) == 1);
  h.engine->handle_input(h.engineFd);
}

// A result of the engine's table, or 300 plus any 16-bit code a server's ERROR may carry.
bool knownResult(int result) {
  for (const CTFTPResult::Entry& known : CTFTPResult::kAll) {
    if (result == known.code) return true;
  }
  return result >= CTFTPResult::kTftpError && result <= CTFTPResult::tftpError(UINT16_MAX);
}

// The payloads of blocks 1, 2, ... as the server's transfer port sent them: each the first DATA
// of its number after the one before.
std::vector<Bytes> blockChain(const std::vector<Datagram>& fromTransferPort) {
  std::vector<Bytes> chain;
  for (const Datagram& d : fromTransferPort) {
    if (opcodeOf(d.bytes) != kData || d.bytes.size() < 4) continue;
    if (word(d.bytes, 2) != static_cast<uint16_t>(chain.size() + 1)) continue;
    chain.emplace_back(d.bytes.begin() + 4, d.bytes.end());
  }
  return chain;
}

// Whether `file` is the first j blocks of the chain joined, for some j. With `whole` they must
// make a completed transfer: j >= 1 and, as every block before the last is a full one, the last
// shorter than each of them (a server's block longer than the size in effect is taken whole).
bool isChainPrefix(const Bytes& file, const std::vector<Bytes>& chain, bool whole) {
  Bytes joined;
  for (size_t j = 0;; ++j) {
    if (joined == file) {
      if (!whole) return true;
      bool complete = j >= 1;
      for (size_t i = 0; complete && i + 1 < j; ++i) {
        complete = chain[i].size() > chain[j - 1].size();
      }
      if (complete) return true;
    }
    if (j == chain.size() || joined.size() > file.size()) return false;
    joined.insert(joined.end(), chain[j].begin(), chain[j].end());
  }
}

void checkDownload(const Plan& plan, const std::string& path, const std::optional<Bytes>& mine,
                   const std::vector<Datagram>& fromTransferPort, int result) {
  const std::optional<Bytes> now = readFile(path);
  const std::vector<Bytes> chain = blockChain(fromTransferPort);
  const bool overwrite = plan.variant <= 1;
  // A download without a first block, or onto a file it may not replace, cannot complete.
  if ((mine && !overwrite) || chain.empty()) FUZZ_CHECK(result != CTFTPResult::kSuccess);
  if (result == CTFTPResult::kSuccess) {
    FUZZ_CHECK(now.has_value());
    FUZZ_CHECK(isChainPrefix(*now, chain, true));
    return;
  }
  // The destination is replaced only by a complete download.
  FUZZ_CHECK(now == mine);
}

// No hidden file (a download's temporary one) is left in the folder.
void checkNoTemporaryFile(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    FUZZ_CHECK(entry.path().filename().string()[0] != '.');
  }
}

// Whether every DATA the engine sent holds the file's bytes for its block number, each block
// going out only after the one before it; with `whole`, whether blocks 1 to the last went out
// and the last ends the file: every block but the last is full, the last is shorter.
bool sentTheFile(const Bytes& content, const std::vector<std::pair<uint16_t, Bytes>>& sent,
                 bool whole) {
  size_t blockSize = 0;  // the full block's size: the largest sent
  for (const auto& [block, payload] : sent) blockSize = std::max(blockSize, payload.size());
  std::map<uint16_t, size_t> sizes;
  for (const auto& [block, payload] : sent) {
    if (block == 0 || block > sizes.size() + 1) return false;
    const size_t from = (block - 1u) * blockSize;
    if (from > content.size()) return false;
    const size_t length = std::min(blockSize, content.size() - from);
    if (payload.size() != length ||
        !std::equal(payload.begin(), payload.end(), content.begin() + from)) {
      return false;
    }
    sizes[block] = length;
  }
  if (!whole) return true;
  const size_t last = sizes.size();
  if (last == 0) return false;
  return (last - 1) * blockSize + sizes[static_cast<uint16_t>(last)] == content.size() &&
         (last == 1 || sizes[static_cast<uint16_t>(last)] < blockSize);
}

void checkUpload(const Bytes& content, const std::string& path, Server& server,
                 const std::vector<Datagram>& fromTransferPort, int result) {
  FUZZ_CHECK(readFile(path) == content);
  // The engine's sends reach the server's sockets before it returns, but that is not promised:
  // a check that fails looks again after a while.
  if (!sentTheFile(content, server.dataSent(), result == CTFTPResult::kSuccess)) {
    server.collect(500);
    FUZZ_CHECK(sentTheFile(content, server.dataSent(), result == CTFTPResult::kSuccess));
  }
  if (result != CTFTPResult::kSuccess) return;
  // Completed only by the server's ACK of the last block.
  uint16_t last = 0;
  for (const auto& [block, payload] : server.dataSent()) last = std::max(last, block);
  bool acked = false;
  for (const Datagram& d : fromTransferPort) {
    acked = acked || (opcodeOf(d.bytes) == kAck && d.bytes.size() >= 4 && word(d.bytes, 2) == last);
  }
  FUZZ_CHECK(acked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  Harness& h = Harness::instance();
  CountingEngine& engine = *h.engine;
  const Plan plan = readPlan(data, size);

  const std::string local = plan.download ? "local.bin" : "up.bin";
  const std::string path = h.folder + "/" + local;
  std::filesystem::remove(path);
  std::optional<Bytes> before;
  bool overwrite = true;
  if (plan.download) {
    overwrite = plan.variant <= 1;
    if (plan.variant == 1 || plan.variant == 2) before = pattern(300, 0x55);
  } else {
    static const size_t sizes[] = {700, 0, 512, 1024};
    before = pattern(sizes[plan.variant], 0x21);
  }
  if (before) writeFile(path, *before);

  Server server;
  engine.setOptionsEnabled(plan.options);
  engine.clearCounts();
  FUZZ_CHECK(engine.startTransfer("127.0.0.1:" + std::to_string(server.requestPort()),
                                  plan.download, true, overwrite, plan.blockSize, kTimeoutSeconds,
                                  h.folder, "remote.bin", local) == CTFTPResult::kSuccess);
  uint16_t enginePort = 0;
  const std::optional<Bytes> request =
      server.socket(kRequestPort).receive(kPollMilliseconds, &enginePort);
  FUZZ_CHECK(request.has_value() && opcodeOf(*request) == (plan.download ? kRrq : kWrq));
  if (h.engineFd < 0) {
    h.enginePort = enginePort;
    h.engineFd = socketWithPort(enginePort);
    FUZZ_CHECK(h.engineFd >= 0);
  }
  FUZZ_CHECK(enginePort == h.enginePort);

  // What came from the port the engine took as the server's: the first from 127.0.0.1.
  std::vector<Datagram> fromTransferPort;
  std::optional<Source> settled;
  if (plan.state == 1 || plan.state == 3) {
    Bytes first = plan.oackFirst  ? oackEightByteBlocks()
                  : plan.download ? packet(kData, 1, pattern(512, 0x90))
                                  : packet(kAck, 0);
    deliver(h, server, kTransfer, first);
    // Only a user's file that must not be overwritten stops the first block.
    FUZZ_CHECK(engine.result() == (plan.download && plan.variant == 2 && !plan.oackFirst
                                       ? CTFTPResult::kCannotOpenFile
                                       : CTFTPResult::kRunning));
    fromTransferPort.push_back(Datagram{kTransfer, std::move(first)});
    settled = kTransfer;
  }

  for (const Datagram& d : plan.datagrams) {
    deliver(h, server, d.source, d.bytes);
    // A datagram without bytes is read and dropped before its sender is looked at.
    if (d.source != kStranger && !d.bytes.empty() && !settled) settled = d.source;
    if (settled && d.source == *settled) fromTransferPort.push_back(d);
  }

  const int result = engine.result();
  FUZZ_CHECK(knownResult(result));
  FUZZ_CHECK(engine.started <= 1);
  if (result == CTFTPResult::kRunning) {
    FUZZ_CHECK(engine.completed == 0 && engine.errors == 0);
    engine.abort();
    FUZZ_CHECK(engine.result() == CTFTPResult::kLocalAbort);
  }
  const int ended = engine.result();
  FUZZ_CHECK(ended == CTFTPResult::kSuccess ? engine.completed == 1 && engine.errors == 0
                                            : engine.completed == 0 && engine.errors == 1);

  // The engine leaves the exceptions it caught on the thread's stack until 25 make it flush;
  // emptied here, every input frees what it took, and the leak check runs only when it does not.
  engine.controller()->getExceptionFacade()->clear();
  server.collect(0);
  if (plan.download) {
    checkDownload(plan, path, before, fromTransferPort, ended);
  } else {
    checkUpload(*before, path, server, fromTransferPort, ended);
  }
  checkNoTemporaryFile(h.folder);
  return 0;
}
