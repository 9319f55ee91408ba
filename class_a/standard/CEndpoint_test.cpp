/*
 * Tests CEndpoint through its public calls: parsing and splitting text, name lookup with and
 * without a stop handle, family switches through addresses and types, host and network order
 * ports, IPv6-only flow information and zone, construction from socket addresses, copying,
 * ordering and the CObject text operations. Most expectations compare `string()`, so they also fix
 * the text format. The lookup and reverse-name cases ask the system resolver about "localhost" and
 * 127.0.0.1.
 */
#include "standard/CEndpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "standard/CException.h"
#include "standard/exception_test.h"
#include "standard/CHostInfo.h"

namespace qelm {
namespace {

using qelm::testing::failureOf;

// The resolver may hand back either family first for a name, so a lookup of "localhost" is
// accepted as loopback of either kind.
bool isLoopbackText(const std::string& text) { return text == "127.0.0.1" || text == "::1"; }

TEST(CEndpoint, ParsesHostsAndPorts) {
  struct Case {
    const char* name;
    const char* text;
    const char* endpoint;
  };
  // Port numbers traced through readPort and the 16-bit cut: 70000 is 65536 + 4464, so it gives
  // 4464; 65536 gives 0; -1 keeps its low 16 bits, 65535; 99999999999 stops at INT32_MAX, whose
  // low 16 bits give 65535; -99999999999 stops at INT32_MIN, whose low 16 bits are 0.
  const Case cases[] = {
      {"IPv4 with port", "10.1.2.3:6969", "10.1.2.3:6969"},
      {"IPv4 alone", "10.1.2.3", "10.1.2.3:0"},
      {"IPv6 in brackets with port", "[::1]:69", "[::1]:69"},
      {"IPv6 in brackets", "[::1]", "[::1]:0"},
      {"bare IPv6", "fe80::1", "[fe80::1]:0"},
      {"bare IPv6 with a zone", "fe80::1%2", "[fe80::1]:0"},
      {"bare v4-mapped", "::ffff:10.0.0.1", "[::ffff:10.0.0.1]:0"},
      {"bracketed v4-mapped with port", "[::ffff:10.0.0.1]:69", "[::ffff:10.0.0.1]:69"},
      {"IPv4 in brackets", "[10.1.2.3]:69", "10.1.2.3:69"},
      {"IPv4 with an empty port", "10.1.2.3:", "10.1.2.3:0"},
      {"port beyond 16 bits is cut", "10.1.2.3:70000", "10.1.2.3:4464"},
      {"port beyond 16 bits in brackets", "[::1]:65536", "[::1]:0"},
      {"non-numeric port", "10.1.2.3:abc", "10.1.2.3:0"},
      {"port read up to a non-digit", "10.1.2.3:69abc", "10.1.2.3:69"},
      {"port after white space", "10.1.2.3: 69", "10.1.2.3:69"},
      {"negative port", "10.1.2.3:-1", "10.1.2.3:65535"},
      {"port beyond the int range", "10.1.2.3:99999999999", "10.1.2.3:65535"},
      {"port below the int range", "10.1.2.3:-99999999999", "10.1.2.3:0"},
      {"text after a further colon", "10.1.2.3:69:99", "10.1.2.3:69"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an endpoint unlike every expected result, so a match shows the parse
    // wrote all of it and nothing was left over.
    CEndpoint e("192.0.2.9:4242");
    EXPECT_TRUE(e.setText(c.text));
    EXPECT_EQ(e.string(), c.endpoint);
  }
}

TEST(CEndpoint, TextThatDoesNotParseLeavesTheEndpointUnchanged) {
  const char* const texts[] = {
      "",
      "no such host.invalid",
      "no such host.invalid:69",
      "[no such host.invalid]:69",
      ":69",
      "[]:69",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The zone set here is part of equality, so the comparison below also catches a failed parse
    // that touched only the zone.
    CEndpoint e("[2001:db8::9]:4242");
    e.setScopeId(3);
    const CEndpoint before(e);
    EXPECT_FALSE(e._set(text));
    EXPECT_EQ(e, before);
    EXPECT_EQ(e.scopeId(), 3u);
    e.parse(text);
    EXPECT_EQ(e, before);
    // A fresh text constructor given the same text stays the default endpoint and throws nothing.
    EXPECT_EQ(CEndpoint(text).string(), "[::]:0") << "the text constructor stays default";
  }
}

// What a caller that checks a port itself sees of a text: the host and what follows it from the
// port's separator on.
TEST(CEndpoint, SplitsTextIntoHostAndPortPart) {
  struct Case {
    const char* text;
    const char* host;
    const char* portPart;
  };
  const Case cases[] = {
      {"10.1.2.3:6969", "10.1.2.3", ":6969"}, {"10.1.2.3", "10.1.2.3", ""},
      {"host:69", "host", ":69"},             {"host:", "host", ":"},
      {"a.b:1:2", "a.b", ":1:2"},             {"[::1]:69", "::1", ":69"},
      {"[::1]", "::1", ""},                   {"[::1]x69", "::1", "x69"},
      {"fe80::1", "fe80::1", ""},             {"[10.1.2.3]:69", "10.1.2.3", ":69"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start as "x", so a case expecting "" shows splitText really cleared them.
    std::string host = "x";
    std::string portPart = "x";
    // "[::1]x69" shows that after a closing bracket everything that follows is kept as the port
    // part, whatever the separating character is.
    ASSERT_TRUE(CEndpoint::splitText(c.text, host, portPart));
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(portPart, c.portPart);
  }
  std::string host;
  std::string portPart;
  EXPECT_FALSE(CEndpoint::splitText("", host, portPart));
}

// A readable stop handle ends a name's look-up, not the reading of an address literal.
TEST(CEndpoint, StopHandleEndsOnlyALookUp) {
  int pair[2];
  // Sending one datagram makes pair[0] readable before the call, so the stop handle has already
  // fired when `_set` starts.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(::send(pair[1], "x", 1, 0), 1);
  CEndpoint e("10.1.2.3:69");
  // `stopped` starts true so that the second call, which takes an address literal and needs no
  // lookup, has to clear it.
  bool stopped = true;
  // "localhost" is a name, so `_set` must wait on a lookup, sees the readable handle and returns
  // false without touching the endpoint.
  EXPECT_FALSE(e._set("localhost:70", pair[0], stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(e.string(), "10.1.2.3:69");
  EXPECT_TRUE(e._set("[::1]:71", pair[0], stopped));
  EXPECT_FALSE(stopped);
  EXPECT_EQ(e.string(), "[::1]:71");
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(CEndpoint, ResolvesHostNames) {
  struct Case {
    const char* text;
    uint16_t port;
  };
  // One colon and no dot goes the IPv6-style way; the resolver still gets the name.
  const Case cases[] = {{"localhost", 0}, {"localhost:69", 69}, {"[localhost]:70", 70}};
  // A default endpoint is the IPv6 any address with port 0, so the "localhost" case also checks
  // that a missing port gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CEndpoint e;
    ASSERT_TRUE(e.setText(c.text));
    EXPECT_TRUE(isLoopbackText(e.ip_address().string())) << e.string();
    EXPECT_EQ(e.port(), c.port);
  }
}

TEST(CEndpoint, DefaultIsTheIPv6AnyAddress) {
  const CEndpoint e;
  EXPECT_EQ(e.rawAddrLength(), 28);
  EXPECT_EQ(e.protocol_family(), AF_INET6);
  EXPECT_EQ(e.ip_address().type(), 6);
  EXPECT_TRUE(e.ip_address().isZero());
  EXPECT_EQ(e.port(), 0);
  EXPECT_EQ(e.string(), "[::]:0");
}

// Zone and flow information are set first so that going back to IPv6 later shows a freshly zeroed
// socket address.
TEST(CEndpoint, SettingAnAddressKeepsThePortAndSwitchesTheFamily) {
  CEndpoint e("[fe80::1]:69");
  e.setScopeId(4);
  e.setFlowInfo(0x12345);
  e.ip_address(CIPAddress("10.0.0.1"));
  EXPECT_EQ(e.rawAddrLength(), 16);
  EXPECT_EQ(e.protocol_family(), AF_INET);
  EXPECT_EQ(e.string(), "10.0.0.1:69");
  EXPECT_EQ(static_cast<const sockaddr*>(e.rawAddr())->sa_family, AF_INET);

  e.ip_address(CIPAddress("2001:db8::1"));
  EXPECT_EQ(e.rawAddrLength(), 28);
  EXPECT_EQ(e.string(), "[2001:db8::1]:69");
  const auto* v6 = static_cast<const sockaddr_in6*>(e.rawAddr());
  EXPECT_EQ(v6->sin6_family, AF_INET6);
  EXPECT_EQ(v6->sin6_flowinfo, 0u) << "a new socket address has no flow information";
  EXPECT_EQ(v6->sin6_scope_id, 0u) << "nor a zone";
  EXPECT_EQ(ntohs(v6->sin6_port), 69);

  // A default CIPAddress has neither type 4 nor 6, so the setter throws and, as the next check
  // shows, leaves the endpoint as it was.
  EXPECT_EQ(failureOf([&] { e.ip_address(CIPAddress()); }),
            "Cannot set endpoint address. (Unknown ip address type.)");
  EXPECT_EQ(e.string(), "[2001:db8::1]:69");
}

// set_inaddr_any and setLoopback keep the port, but setType rebuilds the address and resets the
// port to 0, so setPort is needed before the IPv6 loopback check.
TEST(CEndpoint, TypeAnyLoopbackAndClear) {
  CEndpoint e("10.1.2.3:69");
  e.setLoopback();
  EXPECT_EQ(e.string(), "127.0.0.1:69");
  e.set_inaddr_any();
  EXPECT_EQ(e.string(), "0.0.0.0:69");
  e.setType(6);
  EXPECT_EQ(e.string(), "[::]:0");
  e.setPort(5);
  e.setLoopback();
  EXPECT_EQ(e.string(), "[::1]:5");
  e.setType(4);
  EXPECT_EQ(e.string(), "0.0.0.0:0");
  EXPECT_EQ(failureOf([&] { e.setType(5); }),
            "Cannot set endpoint address. (Unknown ip address type.)");

  CEndpoint cleared("[2001:db8::1]:69");
  // Type 255 clears: all 28 bytes are zeroed, the family field included, but the size stays.
  cleared.setType(255);
  EXPECT_EQ(cleared.rawAddrLength(), 28) << "clearing keeps the size";
  const auto* raw = static_cast<const unsigned char*>(cleared.rawAddr());
  for (int i = 0; i < 28; ++i) EXPECT_EQ(raw[i], 0) << "byte " << i;
}

TEST(CEndpoint, PortsInHostAndNetworkOrder) {
  CEndpoint e("10.0.0.1");
  // Only the low 16 bits are kept: 0x12345 gives 0x2345, stored in network order in the socket
  // address.
  e.setPort(0x12345);
  EXPECT_EQ(e.port(), 0x2345);
  EXPECT_EQ(static_cast<const sockaddr_in*>(e.rawAddr())->sin_port, htons(0x2345));
  e.setNetworkPort(htons(69));
  EXPECT_EQ(e.port(), 69);
}

// Flow information is stored in network order and read back in host order, while the zone is
// stored and read as it is, so the raw checks below use htonl for one and not the other.
TEST(CEndpoint, FlowInformationAndZoneBelongToIPv6Only) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(69);
  v6.sin6_flowinfo = htonl(0x12345);
  v6.sin6_scope_id = 2;
  inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
  CEndpoint e(reinterpret_cast<const sockaddr*>(&v6));
  EXPECT_EQ(e.rawAddrLength(), 28);
  EXPECT_EQ(e.string(), "[fe80::1]:69");
  EXPECT_EQ(e.flowInfo(), 0x12345u);
  EXPECT_EQ(e.scopeId(), 2u) << "the zone is an interface index in host order";
  e.setScopeId(5);
  EXPECT_EQ(static_cast<const sockaddr_in6*>(e.rawAddr())->sin6_scope_id, 5u);
  e.setFlowInfo(7);
  EXPECT_EQ(static_cast<const sockaddr_in6*>(e.rawAddr())->sin6_flowinfo, htonl(7));

  CEndpoint v4("10.0.0.1:69");
  v4.setScopeId(5);
  v4.setFlowInfo(7);
  EXPECT_EQ(v4.scopeId(), 0u);
  EXPECT_EQ(v4.flowInfo(), 0u);
  EXPECT_EQ(v4.string(), "10.0.0.1:69");
}

TEST(CEndpoint, ConstructsFromSocketAddresses) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(6969);
  inet_pton(AF_INET, "10.1.2.3", &v4.sin_addr);
  const CEndpoint a(reinterpret_cast<const sockaddr*>(&v4));
  EXPECT_EQ(a.rawAddrLength(), 16);
  EXPECT_EQ(a.string(), "10.1.2.3:6969");

  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  EXPECT_EQ(failureOf([&] { CEndpoint(reinterpret_cast<const sockaddr*>(&local)); }),
            "Cannot construct endpoint. (Unknown protocol family.)");

  // ACE's constructor takes port and IPv4 address in host order.
  const ACE_INET_Addr ace(static_cast<u_short>(69), static_cast<ACE_UINT32>(INADDR_LOOPBACK));
  EXPECT_EQ(CEndpoint(ace).string(), "127.0.0.1:69");
  EXPECT_EQ(CEndpoint(CIPAddress("::1"), 70000).string(), "[::1]:4464");
}

// set_size is ACE's own setter; 20 matches neither family's size, and string() throws the
// ip_address error because it builds its text from the address.
TEST(CEndpoint, SizeOtherThanTheTwoFamiliesThrows) {
  CEndpoint e("10.0.0.1:69");
  e.set_size(20);
  EXPECT_EQ(failureOf([&] { e.protocol_family(); }),
            "Cannot resolve protocol family. (Unknown protocol family.)");
  EXPECT_EQ(failureOf([&] { e.ip_address(); }),
            "Cannot resolve endpoint ip address. (Unknown protocol family.)");
  EXPECT_EQ(failureOf([&] { e.string(); }),
            "Cannot resolve endpoint ip address. (Unknown protocol family.)");
}

// Assigning an IPv4 endpoint over an IPv6 one must shrink the size from 28 to 16, or the family
// would still be read as IPv6.
TEST(CEndpoint, CopiesAcrossFamilies) {
  const CEndpoint v4("10.0.0.1:69");
  CEndpoint e("[2001:db8::1]:70");
  e = v4;
  EXPECT_EQ(e.rawAddrLength(), 16);
  EXPECT_EQ(e, v4);
  const CEndpoint copy(e);
  EXPECT_EQ(copy.string(), "10.0.0.1:69");
  e = "[::1]:71";
  EXPECT_EQ(e.string(), "[::1]:71");
}

TEST(CEndpoint, OrdersByAddressThenPortThenZone) {
  struct Case {
    const char* name;
    const char* lower;
    uint32_t lowerZone;
    const char* higher;
    uint32_t higherZone;
  };
  // "port compared unsigned": 65535 must sort above 1, which it would not as a signed 16-bit -1.
  // "port before zone": zone 9 above 1 loses to port 68 below 69.
  const Case cases[] = {
      {"every IPv4 before every IPv6", "255.255.255.255:65535", 0, "[::]:0", 0},
      {"address before port", "10.0.0.1:9999", 0, "10.0.0.2:1", 0},
      {"port compared unsigned", "10.0.0.1:1", 0, "10.0.0.1:65535", 0},
      {"zone last", "[fe80::1]:69", 1, "[fe80::1]:69", 2},
      {"port before zone", "[fe80::1]:68", 9, "[fe80::1]:69", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEndpoint lower(c.lower);
    CEndpoint higher(c.higher);
    lower.setScopeId(c.lowerZone);
    higher.setScopeId(c.higherZone);
    EXPECT_TRUE(lower < higher);
    EXPECT_TRUE(lower <= higher);
    EXPECT_TRUE(higher > lower);
    EXPECT_TRUE(higher >= lower);
    EXPECT_FALSE(higher < lower);
    EXPECT_FALSE(lower > higher);
    EXPECT_TRUE(lower != higher);
  }
  CEndpoint a("[fe80::1]:69");
  CEndpoint b("[fe80::1]:69");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  b.setScopeId(1);
  EXPECT_FALSE(a == b) << "zones differ";
}

// The CObject reference reaches the overridden `set` through the virtual call, the same path
// generic object code would take.
TEST(CEndpoint, ObjectTextOperations) {
  CEndpoint e;
  CObject& object = e;
  object.set("10.0.0.1:69");
  EXPECT_EQ(object.toText(), "10.0.0.1:69");
  object.set(std::string("no such host.invalid:70"));
  EXPECT_EQ(object.toText(), "10.0.0.1:69") << "a failed parse throws nothing and changes nothing";
}

TEST(CEndpoint, NameOfAnEndpoint) {
  const CEndpoint e("127.0.0.1:69");
  EXPECT_EQ(endpointName(e), CHostInfo::reverseName(CIPAddress("127.0.0.1")) + ":69");
  EXPECT_GT(endpointName(e).size(), 3u);
}

}  // namespace
}  // namespace qelm
