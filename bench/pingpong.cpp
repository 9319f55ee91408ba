// The lock-step ceiling of the machine: how many DATA/ACK round trips per second two UDP sockets
// on loopback manage when nothing else happens (no file I/O, no protocol state), for a block size.
// A lock-step TFTP transfer cannot go faster than this, whoever writes the client.
//
//   pingpong [--seconds S] [--family 4|6] BLKSIZE...
//
// One line per block size on standard output:
//   blksize=512 seconds=2.000 round_trips=123456 round_trips_per_s=61728 payload_MB_per_s=31.605 resends=0
// MB is 10^6 bytes. Each side polls before each receive, as an event-driven client does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kOpData = 3;
constexpr uint16_t kOpAck = 4;
constexpr size_t kHeader = 4;
constexpr int kMaxBlksize = 65464;  // the largest block RFC 2348 allows: 65468 bytes with header
constexpr int kPollMs = 1000;       // loopback loses nothing in practice; a resend covers the rare drop

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pingpong: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

int boundSocket(int family, Endpoint& bound) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) fail("bind");
  bound.length = sizeof(bound.address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound.address), &bound.length) != 0) {
    fail("getsockname");
  }
  return fd;
}

void connectTo(int fd, const Endpoint& peer) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.length) != 0) {
    fail("connect");
  }
}

bool readable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) fail("poll");
  }
}

void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value & 0xff);
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

// The server side: answers every DATA with the ACK of its block; a datagram shorter than a
// header ends it.
void answer(int fd, std::atomic<bool>& failed) {
  std::vector<uint8_t> in(kHeader + kMaxBlksize + 1);
  uint8_t ack[kHeader];
  put16(ack, kOpAck);
  for (;;) {
    if (!readable(fd, 10 * kPollMs)) {
      failed = true;
      return;
    }
    const ssize_t got = ::recv(fd, in.data(), in.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("recv (answering side)");
    }
    if (static_cast<size_t>(got) < kHeader) return;
    if (get16(in.data()) != kOpData) continue;
    ack[2] = in[2];
    ack[3] = in[3];
    if (::send(fd, ack, sizeof(ack), 0) != static_cast<ssize_t>(sizeof(ack))) fail("send ACK");
  }
}

struct Result {
  uint64_t roundTrips = 0;
  uint64_t resends = 0;
  double seconds = 0;
};

Result run(int family, int blksize, double seconds) {
  Endpoint senderAddress;
  Endpoint answerAddress;
  const int sender = boundSocket(family, senderAddress);
  const int answerer = boundSocket(family, answerAddress);
  connectTo(sender, answerAddress);
  connectTo(answerer, senderAddress);

  std::atomic<bool> answererFailed{false};
  std::thread answering(answer, answerer, std::ref(answererFailed));

  std::vector<uint8_t> data(kHeader + static_cast<size_t>(blksize), 0x5a);
  put16(data.data(), kOpData);
  uint8_t in[kHeader + 16];
  Result result;
  uint16_t block = 0;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
  auto now = start;
  while (now < until) {
    ++block;
    put16(data.data() + 2, block);
    if (::send(sender, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
      fail("send DATA");
    }
    for (;;) {
      if (!readable(sender, kPollMs)) {
        ++result.resends;
        if (::send(sender, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
          fail("send DATA");
        }
        continue;
      }
      const ssize_t got = ::recv(sender, in, sizeof(in), 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail("recv ACK");
      }
      // A late ACK of an earlier block (after a resend) is not the answer we wait for.
      if (got == kHeader && get16(in) == kOpAck && get16(in + 2) == block) break;
    }
    ++result.roundTrips;
    now = Clock::now();
  }
  result.seconds = std::chrono::duration<double>(now - start).count();

  const uint8_t stop[1] = {0};
  if (::send(sender, stop, sizeof(stop), 0) != 1) fail("send stop");
  answering.join();
  ::close(sender);
  ::close(answerer);
  if (answererFailed) {
    std::fprintf(stderr, "pingpong: the answering side heard nothing for 10 s\n");
    std::exit(1);
  }
  return result;
}

bool parseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: pingpong [--seconds S] [--family 4|6] BLKSIZE...\n"
                       "  BLKSIZE 8..65464; S 1..600 (default 2)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 2;
  int family = AF_INET;
  std::vector<int> blksizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    if (arg == "--seconds" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 1, 600, value)) return usage();
      seconds = value;
    } else if (arg == "--family" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 4, 6, value) || value == 5) return usage();
      family = value == 4 ? AF_INET : AF_INET6;
    } else if (parseNumber(argv[i], 8, kMaxBlksize, value)) {
      blksizes.push_back(static_cast<int>(value));
    } else {
      return usage();
    }
  }
  if (blksizes.empty()) return usage();

  for (const int blksize : blksizes) {
    const Result result = run(family, blksize, static_cast<double>(seconds));
    const double perSecond = static_cast<double>(result.roundTrips) / result.seconds;
    std::printf("blksize=%d seconds=%.3f round_trips=%" PRIu64
                " round_trips_per_s=%.0f payload_MB_per_s=%.3f resends=%" PRIu64 "\n",
                blksize, result.seconds, result.roundTrips, perSecond, perSecond * blksize / 1e6,
                result.resends);
    std::fflush(stdout);
  }
  return 0;
}
