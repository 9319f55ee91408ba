/*
 * Tests for CSockDgram covering four areas: opening one dual-stack IPv6 socket with an IPv4
 * fallback, converting each destination to the socket's family before sending, retrying a send
 * once after a temporary error, and receiving with a deadline or into several buffers. A sendto
 * defined in the test binary sees every send and acts only on the descriptor stored in `hook`: it
 * records the destination, fails with queued errors, or reports success without sending. The
 * fixture keeps every socket a test opens and closes them in TearDown, and resets `hook` there so
 * that the next test's sockets pass straight through.
 */
#include "standard/CSockDgram.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include <ace/ACE.h>

#include "standard/CException.h"
#include "standard/exception_test.h"

// The test program's own sendto stands in front of the C library's, so that a test can make the
// socket under test fail with a chosen error, or swallow a datagram meant for an address that is
// not on this host, and see the socket address each call was given. Other sockets pass through.
namespace {

using qelm::testing::failureOf;

// State shared by the tests and the sendto below; the default fd of -1 matches no socket, so every
// call then goes to the C library untouched.
struct SendHook {
  int fd = -1;
  std::deque<int> errors;  // one per call: an errno to fail with, 0 to pass through
  bool swallow = false;    // pretend success instead of sending
  int calls = 0;
  // Copy of the destination given to the latest hooked call; sockaddr_storage has room for either
  // family's address.
  sockaddr_storage lastTo{};
  socklen_t lastToLength = 0;
};

SendHook hook;

}  // namespace

// Because the test program defines sendto, its calls resolve here ahead of the C library's; dlsym
// with RTLD_NEXT finds the next definition, which is the real one.
extern "C" ssize_t sendto(int fd, const void* buffer, size_t length, int flags,
                          const struct sockaddr* to, socklen_t toLength) {
  using Real = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
  // Looked up once, on the first call, through the function-local static.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendto"));
  // Other descriptors are neither counted nor recorded.
  if (fd != hook.fd) return real(fd, buffer, length, flags, to, toLength);
  ++hook.calls;
  hook.lastToLength = toLength;
  // The length is always recorded, but the address is copied only when it fits the storage.
  if (to != nullptr && toLength <= sizeof hook.lastTo) std::memcpy(&hook.lastTo, to, toLength);
  // Errors are taken front first, one per call: with {EAGAIN, EAGAIN} the first two calls fail and
  // the third passes through.
  const int error = hook.errors.empty() ? 0 : hook.errors.front();
  if (!hook.errors.empty()) hook.errors.pop_front();
  if (error != 0) {
    errno = error;
    return -1;
  }
  if (hook.swallow) return static_cast<ssize_t>(length);
  return real(fd, buffer, length, flags, to, toLength);
}

namespace qelm {
namespace {

// Receives never wait longer than this, so a lost datagram fails the test instead of hanging it.
const ACE_Time_Value kDeadline(5);

// Closes every socket a test opened, also when an assertion ends the test early.
class CSockDgramTest : public ::testing::Test {
 protected:
  // The hook is reset first so that a descriptor number reused after these closes is not caught by
  // a stale `hook.fd` in a later test.
  void TearDown() override {
    hook = SendHook{};
    for (CSockDgram& s : _sockets) s.close();
    for (int fd : _raw) ::close(fd);
  }

  // A socket that lives until TearDown has closed it (the object does not close its handle).
  CSockDgram& newSocket() { return _sockets.emplace_back(); }

  // The port the system actually bound, which differs from the 0 passed to `open(0)`.
  uint16_t localPort(const CSockDgram& s) {
    CEndpoint local;
    EXPECT_EQ(s.get_local_addr(local), 0);
    return local.port();
  }

  // A plain IPv6 socket bound to [::]:0 holding its port, dual stack or IPv6 only.
  uint16_t blockPort(bool v6only) {
    // Occupies a port: with v6only true only the IPv6 side is taken and IPv4 stays free; with
    // false the dual-stack socket holds the port for both families.
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    EXPECT_GE(fd, 0);
    _raw.push_back(fd);
    const int flag = v6only ? 1 : 0;
    EXPECT_EQ(::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag), 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length), 0);
    return ntohs(any.sin6_port);
  }

 private:
  // A deque, because emplace_back on it keeps earlier elements in place, so references returned by
  // newSocket stay valid as more sockets are added.
  std::deque<CSockDgram> _sockets;
  // Plain descriptors from blockPort, closed with ::close in TearDown.
  std::vector<int> _raw;
};

// open returns the endpoint that was asked for, while the bound address is read back to check that
// the socket is IPv6 with IPV6_V6ONLY off.
TEST_F(CSockDgramTest, OpensOneDualStackSocketOnTheIPv6AnyAddress) {
  CSockDgram& s = newSocket();
  const CEndpoint bound = s.open(0);
  EXPECT_EQ(bound.string(), "[::]:0") << "the requested port, not the one the system chose";
  ASSERT_NE(s.get_handle(), ACE_INVALID_HANDLE);
  int v6only = -1;
  int size = sizeof v6only;
  ASSERT_EQ(s.get_option(IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size), 0);
  EXPECT_EQ(v6only, 0);
  CEndpoint local;
  ASSERT_EQ(s.get_local_addr(local), 0);
  EXPECT_EQ(local.protocol_family(), AF_INET6);
  EXPECT_NE(local.port(), 0);
}

// The dual-stack server sees an IPv4 client as the v4-mapped IPv6 address and answers it through
// that same endpoint.
TEST_F(CSockDgramTest, ReceivesPeersInItsOwnFamilyAndRepliesToThem) {
  struct Case {
    const char* name;
    const char* client;
    const char* serverSees;
  };
  const Case cases[] = {
      {"IPv4 client", "127.0.0.1", "::ffff:127.0.0.1"},
      {"IPv6 client", "::1", "::1"},
  };
  CSockDgram& server = newSocket();
  server.open(0);
  const uint16_t serverPort = localPort(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSockDgram& client = newSocket();
    // Binding to the client's address at port 0 gives the client a socket in that address's own
    // family.
    ASSERT_EQ(client.openSocket(CEndpoint(CIPAddress(c.client), 0), IPPROTO_UDP, 0), 0);
    const uint16_t clientPort = localPort(client);

    const CEndpoint toServer(CIPAddress(c.client), serverPort);
    ASSERT_EQ(client.send("ping", 4, toServer), 4);
    char buffer[16] = {};
    // 28 bytes is the size of sockaddr_in6, so the check below shows the peer grew from its IPv4
    // size to the full IPv6 address.
    CEndpoint peer("10.9.9.9:9");  // IPv4-sized: the receive must not be cut to its size
    ASSERT_EQ(server.recv(buffer, sizeof buffer, peer, 0, &kDeadline), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(peer.rawAddrLength(), 28);
    EXPECT_EQ(peer.ip_address().string(), c.serverSees);
    EXPECT_EQ(peer.port(), clientPort);

    ASSERT_EQ(server.send("pong!", 5, peer), 5);
    CEndpoint from;
    ASSERT_EQ(client.recv(buffer, sizeof buffer, from, 0, &kDeadline), 5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");
    // The reply arrives from the address the client sent to, so a mapped peer on the server side
    // is plain IPv4 on the client side.
    EXPECT_EQ(from, toServer) << "the client sees the server in its own family";
  }
}

// An IPv4 socket rejects a pure IPv6 destination but unwraps a v4-mapped one into IPv4; the
// receiver then sees the sender as plain IPv4.
TEST_F(CSockDgramTest, IPv4SocketRefusesIPv6DestinationsButTakesMappedOnes) {
  CSockDgram& receiver = newSocket();
  ASSERT_EQ(receiver.openSocket(CEndpoint("127.0.0.1:0"), IPPROTO_UDP, 0), 0);
  CSockDgram& sender = newSocket();
  ASSERT_EQ(sender.openSocket(CEndpoint("127.0.0.1:0"), IPPROTO_UDP, 0), 0);

  const CEndpoint v6("[::1]:69");
  // The send throws; `failureOf` yields the failure's report, which is compared here.
  EXPECT_EQ(failureOf([&] { sender.send("x", 1, v6); }),
            "Cannot map address ::1 to ipv4. (Address is not a v6-mapped-v4 address.)");

  CEndpoint mapped("[::ffff:127.0.0.1]:0");
  mapped.setPort(localPort(receiver));
  ASSERT_EQ(sender.send("abc", 3, mapped), 3);
  // The conversion works on a copy, so the caller's endpoint keeps its IPv6 size.
  EXPECT_EQ(mapped.rawAddrLength(), 28) << "the caller's endpoint is not converted";
  char buffer[8] = {};
  CEndpoint peer;
  ASSERT_EQ(receiver.recv(buffer, sizeof buffer, peer, 0, &kDeadline), 3);
  EXPECT_EQ(peer.string(), "127.0.0.1:" + std::to_string(localPort(sender)));
}

// With `swallow` set nothing leaves the host; the test inspects only the sockaddr that reaches
// sendto: an IPv4 destination becomes a v4-mapped sockaddr_in6, and scope id and flow info are
// cleared.
TEST_F(CSockDgramTest, SendsToTheConvertedDestinationWithoutZone) {
  CSockDgram& s = newSocket();
  s.open(0);
  hook.fd = s.get_handle();
  hook.swallow = true;

  const CEndpoint v4("10.0.0.1:69");
  ASSERT_EQ(s.send("x", 1, v4), 1);
  ASSERT_EQ(hook.lastToLength, sizeof(sockaddr_in6));
  // Points into `hook.lastTo`, so each later send is read through this same pointer.
  const auto* to = reinterpret_cast<const sockaddr_in6*>(&hook.lastTo);
  char text[64] = {};
  inet_ntop(AF_INET6, &to->sin6_addr, text, sizeof text);
  EXPECT_EQ(std::string(text), "::ffff:10.0.0.1");
  EXPECT_EQ(ntohs(to->sin6_port), 69);
  EXPECT_EQ(v4.string(), "10.0.0.1:69") << "the caller's endpoint is unchanged";

  CEndpoint zoned("[fe80::1]:70");
  zoned.setScopeId(3);
  zoned.setFlowInfo(9);
  ASSERT_EQ(s.send("x", 1, zoned), 1);
  EXPECT_EQ(to->sin6_scope_id, 0u);
  EXPECT_EQ(to->sin6_flowinfo, 0u);
  EXPECT_EQ(ntohs(to->sin6_port), 70);
  EXPECT_EQ(zoned.scopeId(), 3u);

  // A destination sent to again is converted once and kept: each send still goes to its own.
  struct Send {
    const char* destination;
    const char* address;
    uint16_t port;
  };
  // Repeats a destination, then changes only the address, then only the port, then the family, so
  // a kept conversion that was not replaced would show up as a wrong address or port.
  const Send sends[] = {{"10.0.0.1:69", "::ffff:10.0.0.1", 69},
                        {"10.0.0.1:69", "::ffff:10.0.0.1", 69},
                        {"10.0.0.2:69", "::ffff:10.0.0.2", 69},
                        {"10.0.0.2:70", "::ffff:10.0.0.2", 70},
                        {"[::1]:70", "::1", 70},
                        {"10.0.0.2:70", "::ffff:10.0.0.2", 70}};
  for (const Send& send : sends) {
    SCOPED_TRACE(send.destination);
    ASSERT_EQ(s.send("x", 1, CEndpoint(send.destination)), 1);
    ASSERT_EQ(hook.lastToLength, sizeof(sockaddr_in6));
    inet_ntop(AF_INET6, &to->sin6_addr, text, sizeof text);
    EXPECT_EQ(std::string(text), send.address);
    EXPECT_EQ(ntohs(to->sin6_port), send.port);
  }
}

// A send that fails once with a temporary error is tried a second time; a second temporary failure
// or a lasting error returns -1. `calls` counts sendto attempts, and `delivered` says whether
// "data" must reach the receiver.
TEST_F(CSockDgramTest, SendRetriesOnceAfterATemporaryError) {
  struct Case {
    const char* name;
    std::deque<int> errors;
    ssize_t result;
    int calls;
    int delivered;
  };
  // The two numeric codes are taken, as the case names say, as the Windows forms of "would block"
  // and "timed out".
  const Case cases[] = {
      {"would block", {EAGAIN}, 4, 2, 1},
      {"timed out", {ETIMEDOUT}, 4, 2, 1},
      {"Windows would block", {10035}, 4, 2, 1},
      {"Windows timed out", {10060}, 4, 2, 1},
      {"temporary twice", {EAGAIN, EAGAIN}, -1, 2, 0},
      {"lasting error", {ECONNREFUSED}, -1, 1, 0},
  };
  CSockDgram& receiver = newSocket();
  ASSERT_EQ(receiver.openSocket(CEndpoint("[::1]:0"), IPPROTO_UDP, 0), 0);
  const CEndpoint destination(CIPAddress("::1"), localPort(receiver));
  CSockDgram& s = newSocket();
  s.open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hook.fd = s.get_handle();
    hook.errors = c.errors;
    hook.calls = 0;
    EXPECT_EQ(s.send("data", 4, destination), c.result);
    EXPECT_EQ(hook.calls, c.calls);
    // The marker goes through the real sendto with no injected error.
    hook.fd = -1;
    // A marker datagram after the one under test shows whether that one arrived first.
    ASSERT_EQ(s.send("mark", 4, destination), 4);
    char buffer[8] = {};
    CEndpoint peer;
    std::string arrived;
    // Collects datagrams until the marker; the loop also stops on a timeout or a datagram of
    // another length.
    while (receiver.recv(buffer, sizeof buffer, peer, 0, &kDeadline) == 4) {
      if (std::string(buffer, 4) == "mark") break;
      arrived += std::string(buffer, 4);
    }
    EXPECT_EQ(arrived, c.delivered == 1 ? "data" : "");
  }

  hook.fd = s.get_handle();
  hook.errors = {EAGAIN};
  hook.calls = 0;
  // sendOnce makes a single attempt and leaves the failure's errno in place.
  EXPECT_EQ(s.sendOnce("data", 4, destination), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(hook.calls, 1) << "sending without retry";
}

// An IPv6-only blocker holds the port, so open falls back to IPv4 and returns the IPv4 any address
// with the requested port; after that, peers are mapped to IPv4.
TEST_F(CSockDgramTest, FallsBackToIPv4WhenTheIPv6PortIsTaken) {
  const uint16_t port = blockPort(true);
  CSockDgram& s = newSocket();
  EXPECT_EQ(s.open(port).string(), "0.0.0.0:" + std::to_string(port));
  CEndpoint local;
  ASSERT_EQ(s.get_local_addr(local), 0);
  EXPECT_EQ(local.protocol_family(), AF_INET);
  EXPECT_EQ(local.port(), port);
  CEndpoint mapped("[::ffff:10.0.0.1]:69");
  s._mapToFamily(mapped);
  EXPECT_EQ(mapped.string(), "10.0.0.1:69") << "an IPv4 socket converts peers to IPv4";
}

// The dual-stack blocker holds the port in both families, so open throws with EADDRINUSE, the
// handle stays invalid and the socket's family stays IPv4.
TEST_F(CSockDgramTest, OpenThrowsWhenNeitherFamilyBinds) {
  const uint16_t port = blockPort(false);
  CSockDgram& s = newSocket();
  try {
    s.open(port);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(), "Failed to open a datagram socket. (Address already in use)");
    EXPECT_EQ(e.errorCode(), EADDRINUSE);
    EXPECT_EQ(e.function(), "CSockDgram::open");
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.object(), &s);
  }
  EXPECT_EQ(s.get_handle(), ACE_INVALID_HANDLE);
  CEndpoint v6("[::1]:69");
  EXPECT_THROW(s._mapToFamily(v6), CException) << "the family is left at IPv4";
}

// For a failed bind, openSocket returns -1 and sets errno rather than throwing.
TEST_F(CSockDgramTest, OpenSocketReportsFailuresThroughErrno) {
  const uint16_t port = blockPort(false);
  CSockDgram& s = newSocket();
  errno = 0;
  EXPECT_EQ(s.openSocket(CEndpoint(CIPAddress("::"), port), IPPROTO_UDP, 0), -1);
  EXPECT_EQ(errno, EADDRINUSE);
  EXPECT_EQ(s.get_handle(), ACE_INVALID_HANDLE);

  CEndpoint odd("10.0.0.1:69");
  // A size that matches neither sockaddr_in nor sockaddr_in6 leaves no family to choose, so
  // openSocket throws.
  odd.set_size(20);
  EXPECT_EQ(failureOf([&] { s.openSocket(odd, IPPROTO_UDP, 0); }),
            "Cannot resolve protocol family. (Unknown protocol family.)");
  EXPECT_EQ(s.get_handle(), ACE_INVALID_HANDLE);

  // The last argument of 1 turns SO_REUSEADDR on.
  ASSERT_EQ(s.openSocket(CEndpoint("127.0.0.1:0"), IPPROTO_UDP, 1), 0);
  int reuse = 0;
  int size = sizeof reuse;
  ASSERT_EQ(s.get_option(SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
  EXPECT_EQ(reuse, 1);
}

TEST_F(CSockDgramTest, ReceivesWithATimeOutAndIntoSeveralBuffers) {
  CSockDgram& s = newSocket();
  s.open(0);
  char buffer[8];
  CEndpoint peer("10.9.9.9:9");
  const ACE_Time_Value shortWait(0, 20 * 1000);
  // After a 20 ms wait with nothing to read, recv returns -1 and leaves the peer as it was.
  EXPECT_EQ(s.recv(buffer, sizeof buffer, peer, 0, &shortWait), -1);
  EXPECT_EQ(peer.string(), "10.9.9.9:9") << "nothing received, nothing changed";

  CSockDgram& client = newSocket();
  ASSERT_EQ(client.openSocket(CEndpoint("127.0.0.1:0"), IPPROTO_UDP, 0), 0);
  ASSERT_EQ(client.send("hello world", 11, CEndpoint(CIPAddress("127.0.0.1"), localPort(s))), 11);
  // The iovec form of recv takes no deadline, so the test first waits for the handle to become
  // readable.
  ASSERT_EQ(ACE::handle_read_ready(s.get_handle(), &kDeadline), 1);
  char first[5];
  char second[20] = {};
  // The 11 bytes are split: 5 go into `first` and 6 into the zero-filled `second`, which stays
  // terminated for the concatenation below.
  iovec parts[2] = {{first, sizeof first}, {second, sizeof second}};
  ASSERT_EQ(s.recv(parts, 2, peer), 11);
  EXPECT_EQ(std::string(first, 5) + second, "hello world");
  EXPECT_EQ(peer.string(), "[::ffff:127.0.0.1]:" + std::to_string(localPort(client)));
}

// The destructor leaves the descriptor open: F_GETFD succeeds only on an open descriptor, so the
// test closes it itself.
TEST_F(CSockDgramTest, DestroyingTheObjectLeavesTheSocketOpen) {
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  {
    CSockDgram s;
    s.open(0);
    handle = s.get_handle();
  }
  ASSERT_NE(handle, ACE_INVALID_HANDLE);
  EXPECT_NE(::fcntl(handle, F_GETFD), -1);
  EXPECT_EQ(::close(handle), 0);
}

}  // namespace
}  // namespace qelm
