/*
 * Exercises CHostInfo against the system resolver and the ordering rule it applies to the
 * resolver's list. Literal addresses stand in for names wherever the answer must not depend on the
 * network or the hosts file. A socket pair gives `resolveOrStop` a stop handle the test can make
 * readable at will. Tests that depend on the system's services table or reverse lookup only check
 * what any configuration must give.
 */
#include "standard/CHostInfo.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/SystemError.h"
#include "standard/CException.h"
#include "standard/unknown_hosts_test.h"

namespace {

using qelm::CIPAddress;

// Turns addresses into their canonical text so a failed EXPECT_EQ prints readable lists.
std::vector<std::string> texts(const std::vector<CIPAddress>& list) {
  std::vector<std::string> result;
  for (const CIPAddress& a : list) result.push_back(a.string());
  return result;
}

TEST(CHostInfo, OrdersByFamilyPreference) {
  struct Case {
    const char* name;
    int32_t preference;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"IPv4 first", CHostInfo::kPreferV4, {"10.0.0.2", "10.0.0.4", "::3", "::1"}},
      {"IPv6 first", CHostInfo::kPreferV6, {"::1", "::3", "10.0.0.4", "10.0.0.2"}},
      {"any other value prefers IPv6", 7, {"::1", "::3", "10.0.0.4", "10.0.0.2"}},
      {"resolver order", CHostInfo::kResolverOrder, {"::1", "10.0.0.2", "::3", "10.0.0.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for every case because `_orderByPreference` reorders the list in place.
    std::vector<CIPAddress> list = {CIPAddress("::1"), CIPAddress("10.0.0.2"), CIPAddress("::3"),
                                    CIPAddress("10.0.0.4")};
    CHostInfo::_orderByPreference(list, c.preference);
    EXPECT_EQ(texts(list), c.order);
  }
}

TEST(CHostInfo, ResolvesLiteralAddresses) {
  CHostInfo v4;
  ASSERT_TRUE(v4.resolve("127.0.0.1", CHostInfo::kResolverOrder));
  EXPECT_EQ(texts(v4.addresses), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(v4.fullName(), "127.0.0.1") << "the canonical name holds a dot";
  EXPECT_EQ(v4.hostName(), "127") << "without a dotless name, the first label of the full name";

  const CHostInfo v6(std::string("::1"), CHostInfo::kPreferV4);
  EXPECT_EQ(texts(v6.addresses), std::vector<std::string>{"::1"});
  EXPECT_EQ(v6.hostName(), "::1");
  EXPECT_EQ(v6.fullName(), "::1") << "a dotless name is also the full name while none is known";
}

TEST(CHostInfo, UnknownNameFailsAndKeepsTheEarlierResult) {
  for (const char* name : qelm::testing::kUnknownHostNames) {
    SCOPED_TRACE(name);
    // A literal resolves without asking any name server, so this earlier result is known before
    // the failing call.
    CHostInfo info("192.0.2.1", CHostInfo::kResolverOrder);
    ASSERT_EQ(info.addresses.size(), 1u);
    EXPECT_FALSE(info.resolve(name, CHostInfo::kResolverOrder));
    EXPECT_EQ(texts(info.addresses), std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(info.fullName(), "192.0.2.1");
    EXPECT_TRUE(CHostInfo(name, CHostInfo::kResolverOrder).addresses.empty());
  }
}

// The look-up on a thread of its own answers as `resolve` does, with the resolver's code carried
// back into the caller's last error; a readable stop handle ends the wait at once and changes
// nothing.
TEST(CHostInfo, ResolveOrStopAnswersAsResolveOrGivesUp) {
  int pair[2];
  // A byte sent on pair[1] makes pair[0] readable, which is the stop signal `resolveOrStop`
  // watches for.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  CHostInfo info("192.0.2.1", CHostInfo::kResolverOrder);
  // Starts true so that the call is seen to clear it.
  bool stopped = true;
  EXPECT_TRUE(info.resolveOrStop("::1", CHostInfo::kResolverOrder, pair[0], stopped));
  EXPECT_FALSE(stopped);
  EXPECT_EQ(texts(info.addresses), std::vector<std::string>{"::1"});
  EXPECT_EQ(info.hostName(), "::1");

  for (const char* name : qelm::testing::kUnknownHostNames) {
    SCOPED_TRACE(name);
    CHostInfo plain;
    ASSERT_FALSE(plain.resolve(name, CHostInfo::kResolverOrder));
    // The plain `resolve` gives the code to expect; the last error is zeroed next so that a match
    // proves `resolveOrStop` carried the code back itself.
    const int code = qelm::platform::lastError();
    ASSERT_NE(code, 0);
    qelm::platform::setLastError(0);
    EXPECT_FALSE(info.resolveOrStop(name, CHostInfo::kResolverOrder, pair[0], stopped));
    EXPECT_FALSE(stopped);
    EXPECT_EQ(qelm::platform::lastError(), code);
    EXPECT_EQ(texts(info.addresses), std::vector<std::string>{"::1"});
  }

  // From here on pair[0] stays readable. A literal that would resolve still fails, and list, name
  // and last error stay as they were.
  ASSERT_EQ(::send(pair[1], "x", 1, 0), 1);
  qelm::platform::setLastError(0);
  EXPECT_FALSE(info.resolveOrStop("127.0.0.1", CHostInfo::kResolverOrder, pair[0], stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(qelm::platform::lastError(), 0);
  EXPECT_EQ(texts(info.addresses), std::vector<std::string>{"::1"});
  EXPECT_EQ(info.hostName(), "::1");
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(CHostInfo, ResolverReasonsInWords) {
  // These are the GNU C library's texts for the resolver's codes and for an error number.
  EXPECT_EQ(resolverErrorText(EAI_NONAME), "Name or service not known");
  EXPECT_EQ(resolverErrorText(EAI_AGAIN), "Temporary failure in name resolution");
  EXPECT_EQ(resolverErrorText(ECONNREFUSED), "Connection refused");
}

TEST(CHostInfo, ResolvesLocalhostToALoopbackAddress) {
  CHostInfo info;
  ASSERT_TRUE(info.resolve("localhost", CHostInfo::kResolverOrder));
  ASSERT_FALSE(info.addresses.empty());
  for (const CIPAddress& a : info.addresses) {
    EXPECT_TRUE(a.string() == "127.0.0.1" || a.string() == "::1") << a.string();
  }
  // `rfind` from position 0 tests for a prefix, so a host name that only begins with "localhost"
  // also passes.
  EXPECT_EQ(info.hostName().rfind("localhost", 0), 0u) << info.hostName();
}

TEST(CHostInfo, ReverseLookupOfTheLoopback) {
  const CIPAddress loopback("127.0.0.1");
  const std::string name = CHostInfo::reverseName(loopback);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(CHostInfo(loopback).fullName(), name);
  // An address of unknown type has no family, so the reverse lookup throws before asking the
  // resolver.
  EXPECT_THROW(CHostInfo::reverseName(CIPAddress()), qelm::CException);
}

TEST(CHostInfo, ServicePorts) {
  // A numeric service gives its own number, with no need of the services table.
  EXPECT_EQ(servicePort("69", IPPROTO_UDP, nullptr), 69);
  EXPECT_EQ(servicePort("no-such-service", IPPROTO_UDP, nullptr), 0);
  EXPECT_EQ(servicePort("no-such-service", IPPROTO_TCP, nullptr), 0);
  // Named services depend on the system's services table.
  if (getservbyname("tftp", "udp") != nullptr) {
    EXPECT_EQ(servicePort("tftp", IPPROTO_UDP, nullptr), 69);
  }
  // A TCP protocol with datagram hints fails in the resolver and is answered by the table.
  if (getservbyname("ssh", "tcp") != nullptr) {
    EXPECT_EQ(servicePort("ssh", IPPROTO_TCP, nullptr), 22);
  }
}

}  // namespace
