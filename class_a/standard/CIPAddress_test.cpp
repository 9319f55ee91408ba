/*
 * Exercises CIPAddress through table-driven gtest cases. The cases cover text parsing and the
 * non-throwing isIpAddress check, construction from values, bytes and socket structs, arithmetic,
 * bitwise and comparison operators, prefixes, kind and scope, and mapping between IPv4 and
 * v4-mapped IPv6. Failures are checked by comparing the result of failureOf with the expected
 * report, so each expected string must match the thrown report word for word. Many cases also
 * check the state an address is left in after a throw, which is mostly the unknown type 255 with
 * no nonzero byte.
 */
#include "standard/CIPAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <functional>
#include <string>

#include "standard/CException.h"
#include "standard/exception_test.h"
#include "standard/CHexStore.h"

namespace qelm {
namespace {

using qelm::testing::failureOf;

// Shared by every operation shown to need the raw bytes first: increment, complement, shifts,
// createPrefix(0), compound operators on two unknowns, comparing two unknowns, and
// CHexStore::assign.
const char* const kUnknownRaw =
    "Illegal operation. (Unknown address types cannot provide raw address values.)";
// The report of the compound operators when the two operands hold different address types.
const char* const kMismatch = "Illegal operation. (Type mismatch between ip addresses.)";

// The parser is lenient in several ways shown below: one trailing dot, leading blanks, a plus
// sign, digits read up to the first non-digit, brackets with a port, and a zone after '%' are all
// accepted. Each of these is dropped from the canonical text.
TEST(CIPAddress, ParsesGoodTexts) {
  struct Case {
    const char* name;
    const char* text;
    int32_t type;
    const char* canonical;
    const char* fat;
  };
  const Case cases[] = {
      {"dotted quad", "10.0.0.1", 4, "10.0.0.1", "010.000.000.001"},
      {"one trailing dot", "1.2.3.4.", 4, "1.2.3.4", "001.002.003.004"},
      {"zeros written twice", "00.0.0.0", 4, "0.0.0.0", "000.000.000.000"},
      {"component read up to a non-digit", "1x.2.3.4", 4, "1.2.3.4", "001.002.003.004"},
      {"leading blank and plus sign", " +1.2.3.4", 4, "1.2.3.4", "001.002.003.004"},
      {"broadcast", "255.255.255.255", 4, "255.255.255.255", "255.255.255.255"},
      {"loopback", "::1", 6, "::1", "0000:0000:0000:0000:0000:0000:0000:0001"},
      {"upper case compressed", "2001:DB8::1", 6, "2001:db8::1",
       "2001:0db8:0000:0000:0000:0000:0000:0001"},
      {"v4-mapped", "::ffff:10.0.0.1", 6, "::ffff:10.0.0.1",
       "0000:0000:0000:0000:0000:ffff:0a00:0001"},
      {"brackets and port dropped", "[::1]:69", 6, "::1", nullptr},
      {"brackets alone", "[::1]", 6, "::1", nullptr},
      {"numeric zone dropped", "fe80::1%3", 6, "fe80::1", nullptr},
      {"named zone dropped", "fe80::1%eth0", 6, "fe80::1", nullptr},
      {"zone inside brackets", "[fe80::1%2]:65535", 6, "fe80::1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CIPAddress a(c.text);
    EXPECT_EQ(a.type(), c.type);
    EXPECT_EQ(a.string(), c.canonical);
    if (c.fat != nullptr) {
      EXPECT_EQ(a.fat_string(), c.fat);
    }
    // The non-throwing check must say yes to every text the constructor accepts.
    EXPECT_TRUE(CIPAddress::isIpAddress(c.text));
  }
}

// Each text is refused with a report that quotes it. Compare the good table: "1x.2.3.4" is
// accepted but "1.2.3.x" is not, and a port needs brackets and must stay within 65535.
TEST(CIPAddress, RefusesBadTextsAndBecomesUnknown) {
  const char* const texts[] = {
      "1.2.3", "1.2.3.4.5", "1..2.3", "256.1.1.1", "1.2.3.x", "-1.2.3.4", "-0.1.2.3",
      "0x1.2.3.4", "1.2.3.4..", "", ".", "localhost", "1.2.3.4:69", "::1::2", "1:2:3:4:5:6:7:8:9",
      "gggg::1", "[::1", "[::1]69", "[::1]:", "[::1]:65536", "[::1]:6x", "fe80::1%", "fe80::1%a b",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Starting from a valid address shows that the failed assignment itself resets it to unknown.
    CIPAddress a("10.9.8.7");
    // Assigning a text goes through the same throwing parse as the text constructor.
    EXPECT_EQ(failureOf([&] { a = text; }),
              std::string("Cannot create an ip address. (Text '") + text +
                  "' is not a valid IP address.)");
    EXPECT_EQ(a.type(), 255) << "a failed parse leaves the address unknown";
    EXPECT_TRUE(a.isZero());
    EXPECT_FALSE(CIPAddress::isIpAddress(text));
  }
}

// Asking whether a text is an address takes no exception, and a text with too few dots is not
// looked at further: the answer, and the address it gives, must be what the throwing parse gives,
// for texts that end early, hide behind a NUL byte or have too few dots.
TEST(CIPAddress, RecognitionAgreesWithTheParse) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* parsed;  // the address's text; null for no address
  };
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},  {"1.2.3.4.", "1.2.3.4"},     {" 1. 2. 3. 4", "1.2.3.4"},
      {"1.2.3", nullptr},        {"1.2..3", nullptr},          {"1...", nullptr},
      {"...", nullptr},          {"....", nullptr},            {"1.2.3.4.5", nullptr},
      {"a.b.c.d", nullptr},      {"'1.2.3.4'", nullptr},       {"1.2.3.4\0x"s, "1.2.3.4"},
      {"1.2\0.3.4"s, nullptr},   {"\0.1.2.3.4"s, nullptr},     {"1.2.3.4\0:1"s, "1.2.3.4"},
      {"::1", "::1"},            {"::1\0.2.3.4"s, "::1"},      {"[::1]:69", "::1"},
      {"fe80::1%eth0", "fe80::1"}, {"1.2.3.4:69", nullptr},    {"12", nullptr},
      {"true", nullptr},         {"0A-FF", nullptr},           {"$f", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string parsed;
    // parsed stays empty when the constructor throws, which matches the expectation of "" for a
    // null parsed.
    try {
      parsed = CIPAddress(c.text).string();
    } catch (const CException& e) {
      // The report quotes the text only up to its first NUL, hence c_str() when building the
      // expected string.
      EXPECT_EQ(e.report(), "Cannot create an ip address. (Text '" + std::string(c.text.c_str()) +
                                "' is not a valid IP address.)");
    }
    EXPECT_EQ(parsed, c.parsed != nullptr ? c.parsed : "");
    EXPECT_EQ(CIPAddress::isIpAddress(c.text), c.parsed != nullptr);
    // found starts valid. A refused text must leave it unknown, and an accepted one must leave it
    // holding exactly the address the constructor gives.
    CIPAddress found("10.9.8.7");
    EXPECT_EQ(CIPAddress::isIpAddress(c.text, found), c.parsed != nullptr);
    EXPECT_EQ(found.type() == 255 ? "" : found.string(), parsed);
  }
}

// CObject::set on a base reference parses like the text constructor, and toText returns the
// canonical text.
TEST(CIPAddress, ThrowsFromTheTextConstructorAndTheObjectSetter) {
  EXPECT_THROW(CIPAddress("1.2.3"), CException);
  CIPAddress a;
  CObject& object = a;
  object.set("192.168.1.2");
  EXPECT_EQ(object.toText(), "192.168.1.2");
  EXPECT_THROW(object.set(std::string("x")), CException);
}

TEST(CIPAddress, ConstructsFromValuesAndBytes) {
  const uint32_t value = htonl(0x0A000001);
  EXPECT_EQ(CIPAddress(value, 4).string(), "10.0.0.1");
  EXPECT_EQ(CIPAddress(value, 6).string(), "::10.0.0.1") << "the value fills bytes 12 to 15";
  // A type other than 4 or 6 is kept as given but holds no bytes.
  const CIPAddress other(value, 7);
  EXPECT_EQ(other.type(), 7);
  EXPECT_EQ(other.length(), 0u);
  // The type-only constructor gives the all-zero address of that type.
  EXPECT_EQ(CIPAddress(6).string(), "::");
  EXPECT_EQ(CIPAddress(4).string(), "0.0.0.0");

  in_addr v4{};
  inet_pton(AF_INET, "192.0.2.7", &v4);
  in6_addr v6{};
  inet_pton(AF_INET6, "2001:db8::7", &v6);
  EXPECT_EQ(CIPAddress(v4).string(), "192.0.2.7");
  EXPECT_EQ(CIPAddress(v6).string(), "2001:db8::7");
  CIPAddress a(v6);
  // Assigning an in_addr switches a v6 address to type 4. The mapTo below shows that no v6 bytes
  // survive.
  a = v4;
  EXPECT_EQ(a.type(), 4);
  a.mapTo(6);
  EXPECT_EQ(a.string(), "::ffff:192.0.2.7") << "assignment cleared the IPv6 field";

  // The length chooses the family: with 4, only the first four bytes 0x20, 0x01, 0x0d, 0xb8 are
  // read, giving 32.1.13.184.
  const unsigned char raw[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  EXPECT_EQ(CIPAddress(raw, 4).string(), "32.1.13.184");
  EXPECT_EQ(CIPAddress(raw, 16).string(), "2001:db8::9");
  EXPECT_EQ(CIPAddress(raw, 16).addr_family(), AF_INET6);
  EXPECT_EQ(CIPAddress(raw, 4).addr_family(), AF_INET);
}

// Length 8 matches neither 4 nor 16, so set throws and the former address is replaced by the
// unknown, zero one.
TEST(CIPAddress, SetWithABadLengthLeavesTheAddressUnknown) {
  CIPAddress a("10.0.0.1");
  const unsigned char raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(failureOf([&] { a.set(raw, 8); }),
            "Illegal operation. (Address length does not match any known address type.)");
  EXPECT_EQ(a.type(), 255);
  EXPECT_TRUE(a.isZero());
}

// The bytes are read before the fields are cleared, so an address set from its own keeps them.
TEST(CIPAddress, SetFromItsOwnBytesKeepsThem) {
  for (const char* text : {"192.0.2.7", "2001:db8::7"}) {
    SCOPED_TRACE(text);
    CIPAddress a(text);
    a.set(a.raw_addr(), a.length());
    EXPECT_EQ(a.string(), text);
  }
  CIPAddress v4("192.0.2.7");
  // The in_addr is read out of the address's own storage before assignment overwrites it.
  v4 = *reinterpret_cast<const in_addr*>(v4.raw_addr());
  EXPECT_EQ(v4.string(), "192.0.2.7");
  CIPAddress v6("2001:db8::7");
  v6 = *reinterpret_cast<const in6_addr*>(v6.raw_addr());
  EXPECT_EQ(v6.string(), "2001:db8::7");
}

// Each action runs on a default-constructed, unknown address and must throw without changing its
// type. createPrefix(1) fails on the length check before the bytes are asked for, because an
// unknown address holds 0 bits, while createPrefix(0) passes that check and then fails on the raw
// bytes.
TEST(CIPAddress, UnknownTypeRefusesWhatNeedsAFamily) {
  struct Case {
    const char* name;
    std::function<void(CIPAddress&)> action;
    const char* report;
  };
  const Case cases[] = {
      {"raw_addr", [](CIPAddress& a) { a.raw_addr(); }, kUnknownRaw},
      {"addr_family", [](CIPAddress& a) { a.addr_family(); },
       "Illegal operation. (Unknown address types do not have an address family.)"},
      {"set_inaddr_any", [](CIPAddress& a) { a.set_inaddr_any(); },
       "Illegal operation. (Unknown address types do not have an 'any' value.)"},
      {"setLoopback", [](CIPAddress& a) { a.setLoopback(); },
       "Illegal operation. (Unknown address types do not have a loopback value.)"},
      {"string", [](CIPAddress& a) { a.string(); },
       "Illegal operation. (Unknown address types cannot be serialized.)"},
      {"fat_string", [](CIPAddress& a) { a.fat_string(); },
       "Illegal operation. (Unknown address types cannot be serialized.)"},
      {"increment", [](CIPAddress& a) { ++a; }, kUnknownRaw},
      {"complement", [](CIPAddress& a) { ~a; }, kUnknownRaw},
      {"shift", [](CIPAddress& a) { a <<= 1; }, kUnknownRaw},
      {"prefix of no bits", [](CIPAddress& a) { a.createPrefix(0); }, kUnknownRaw},
      {"prefix of one bit", [](CIPAddress& a) { a.createPrefix(1); },
       "Cannot create prefix from ip address. (Address contains less than 1 bits.)"},
      {"map to another type", [](CIPAddress& a) { a.mapTo(5); },
       "Illegal operation. (Unknown address type cannot be mapped to another type.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIPAddress a;
    EXPECT_EQ(failureOf([&] { c.action(a); }), c.report);
    EXPECT_EQ(a.type(), 255);
  }
  // The queries that do not throw on an unknown address: length 0, not valid, both isZero and
  // isAllOnes true at once, and a numeric value of 0.
  const CIPAddress unknown;
  EXPECT_EQ(unknown.length(), 0u);
  EXPECT_FALSE(unknown.isValid());
  EXPECT_TRUE(unknown.isZero());
  EXPECT_TRUE(unknown.isAllOnes());
  EXPECT_EQ(unknown.toDouble(), 0.0);
}

TEST(CIPAddress, AnyLoopbackAndNumericValue) {
  CIPAddress a("10.1.2.3");
  a.setLoopback();
  EXPECT_EQ(a.string(), "127.0.0.1");
  a.set_inaddr_any();
  EXPECT_EQ(a.string(), "0.0.0.0");
  CIPAddress b("2001:db8::5");
  b.setLoopback();
  EXPECT_EQ(b.string(), "::1");
  b.set_inaddr_any();
  EXPECT_EQ(b.string(), "::");

  EXPECT_EQ(CIPAddress("1.2.3.4").toDouble(), 16909060.0);
  EXPECT_EQ(CIPAddress("255.255.255.255").toDouble(), 4294967295.0);
  EXPECT_EQ(CIPAddress("::2").toDouble(), 2.0);
  EXPECT_EQ(CIPAddress("0:0:0:1::").toDouble(), 18446744073709551616.0);
}

// mapTo converts between an IPv4 address and its ::ffff: form, and returns the address unchanged
// when it already has the target type.
TEST(CIPAddress, MapsBetweenIPv4AndV4MappedIPv6) {
  CIPAddress a("::ffff:10.0.0.1");
  const CIPAddress original(a);
  EXPECT_TRUE(a.isV6MappedV4());
  a.mapTo(6);
  EXPECT_EQ(a, original) << "the same type maps to itself";
  a.mapTo(4);
  EXPECT_EQ(a.type(), 4);
  EXPECT_EQ(a.string(), "10.0.0.1");
  EXPECT_FALSE(a.isV6MappedV4());
  a.mapTo(6);
  EXPECT_EQ(a, original);

  CIPAddress v4("192.0.2.1");
  v4.mapTo(6);
  EXPECT_EQ(v4.string(), "::ffff:192.0.2.1");

  // Only the ::ffff: prefix counts as mapped; the older "::a.b.c.d" form does not.
  EXPECT_FALSE(CIPAddress("::10.0.0.1").isV6MappedV4());
  EXPECT_FALSE(CIPAddress("10.0.0.1").isV6MappedV4());

  // A v6 address outside the mapped range refuses mapping to 4 and stays as it was. Any target
  // other than 4 or 6 is refused.
  CIPAddress loopback("::1");
  EXPECT_EQ(failureOf([&] { loopback.mapTo(4); }),
            "Cannot map address ::1 to ipv4. (Address is not a v6-mapped-v4 address.)");
  EXPECT_EQ(loopback.string(), "::1");
  EXPECT_EQ(failureOf([&] { loopback.mapTo(5); }),
            "Illegal operation. (Unknown address type cannot be mapped to another type.)");

  // An unknown address fails mapTo(4) while building the report's headline from its text.
  // mapTo(6), by contrast, succeeds and yields the mapped form of 0.0.0.0.
  CIPAddress unknown;
  EXPECT_EQ(failureOf([&] { unknown.mapTo(4); }),
            "Illegal operation. (Unknown address types cannot be serialized.)")
      << "the headline's text form fails first";
  unknown.mapTo(6);
  EXPECT_EQ(unknown.string(), "::ffff:0.0.0.0");
}

// Addition and subtraction carry and borrow across bytes, and wrap modulo 2^32 or 2^128. For
// example, 2001:db8::10 − ::11 borrows through every lower zero byte and turns db8 into db7, and
// 8000:: + 8000:: carries out of the top bit, leaving ::.
TEST(CIPAddress, ArithmeticCarriesAcrossBytesAndWrapsAtTheEnds) {
  struct Case {
    const char* name;
    const char* left;
    char op;
    const char* right;
    const char* result;
  };
  const Case cases[] = {
      {"v4 wraps up", "255.255.255.255", '+', "0.0.0.1", "0.0.0.0"},
      {"v4 wraps down", "0.0.0.0", '-', "0.0.0.1", "255.255.255.255"},
      {"v4 carry", "10.0.0.255", '+', "0.0.0.1", "10.0.1.0"},
      {"v4 borrow", "10.0.1.0", '-', "0.0.0.1", "10.0.0.255"},
      {"v4 sum of both", "1.2.3.4", '+', "10.20.30.40", "11.22.33.44"},
      {"v6 wraps down", "::", '-', "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"v6 wraps up", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", '+', "::1", "::"},
      {"v6 carry through groups", "::ffff:ffff", '+', "::1", "::1:0:0"},
      {"v6 borrow through groups", "2001:db8::10", '-', "::11",
       "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"v6 high half", "8000::", '+', "8000::", "::"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CIPAddress left(c.left);
    const CIPAddress right(c.right);
    // The binary operators return a new address; the next check shows the left operand is
    // unchanged.
    const CIPAddress result = c.op == '+' ? left + right : left - right;
    EXPECT_EQ(result.string(), c.result);
    EXPECT_EQ(left.string(), CIPAddress(c.left).string()) << "binary operators copy";
  }
}

// Prefix forms return the new value and postfix forms the old one. ::ffff:ffff + 1 carries into
// ::1:0:0.
TEST(CIPAddress, IncrementAndDecrement) {
  const CIPAddress low("::ffff:ffff");
  const CIPAddress high("::1:0:0");
  CIPAddress a(low);
  EXPECT_EQ(++a, high);
  EXPECT_EQ(--a, low);
  const CIPAddress before = a++;
  EXPECT_EQ(before, low);
  EXPECT_EQ(a, high);
  EXPECT_EQ(a--, high);
  EXPECT_EQ(a, low);

  CIPAddress b("255.255.255.255");
  EXPECT_EQ((++b).string(), "0.0.0.0");
  EXPECT_EQ((--b).string(), "255.255.255.255");
}

// Every compound operator refuses operands of different types and leaves the left one untouched.
// With two unknown operands, the raw-bytes report comes instead of the mismatch report.
TEST(CIPAddress, MixedTypesAreRefusedAndLeaveTheAddressUnchanged) {
  struct Case {
    const char* name;
    std::function<void(CIPAddress&, const CIPAddress&)> action;
    const char* report;
  };
  const Case cases[] = {
      {"+=", [](CIPAddress& a, const CIPAddress& b) { a += b; }, kMismatch},
      {"-=", [](CIPAddress& a, const CIPAddress& b) { a -= b; }, kMismatch},
      {"|=", [](CIPAddress& a, const CIPAddress& b) { a |= b; }, kMismatch},
      {"&=", [](CIPAddress& a, const CIPAddress& b) { a &= b; }, kMismatch},
      {"^=", [](CIPAddress& a, const CIPAddress& b) { a ^= b; }, kMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIPAddress a("10.0.0.1");
    EXPECT_EQ(failureOf([&] { c.action(a, CIPAddress("::1")); }), c.report);
    EXPECT_EQ(a.string(), "10.0.0.1");
    CIPAddress unknown;
    EXPECT_EQ(failureOf([&] { c.action(unknown, CIPAddress()); }), kUnknownRaw);
  }
}

TEST(CIPAddress, BitwiseOperatorsAndShifts) {
  const CIPAddress a("192.168.1.77");
  EXPECT_EQ((a & CIPAddress("255.255.255.0")).string(), "192.168.1.0");
  EXPECT_EQ((a | CIPAddress("0.0.0.255")).string(), "192.168.1.255");
  EXPECT_EQ((a ^ CIPAddress("255.255.255.255")).string(), "63.87.254.178");
  EXPECT_EQ((CIPAddress("2001:db8::1") & CIPAddress("ffff:ffff::")).string(), "2001:db8::");

  // Operator ~ complements the address itself and returns the result.
  CIPAddress b("0.0.255.0");
  const CIPAddress complement = ~b;
  EXPECT_EQ(complement.string(), "255.255.0.255");
  EXPECT_EQ(b.string(), "255.255.0.255") << "the complement works in place";

  CIPAddress c("0.0.0.1");
  c <<= 31;
  EXPECT_EQ(c.string(), "128.0.0.0");
  c >>= 9;
  EXPECT_EQ(c.string(), "0.64.0.0");
  CIPAddress d("::1");
  d <<= 127;
  EXPECT_EQ(d.string(), "8000::");
  // A negative shift count throws and leaves the bits as they were.
  EXPECT_THROW(d >>= -1, CException);
  EXPECT_EQ(d.string(), "8000::");
}

TEST(CIPAddress, OrdersEveryIPv4BeforeEveryIPv6) {
  struct Case {
    const char* name;
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"largest v4 below smallest v6", "255.255.255.255", "::"},
      {"v4 below its mapped form", "10.0.0.1", "::ffff:10.0.0.1"},
      {"last byte", "1.2.3.4", "1.2.3.5"},
      {"bytes compare unsigned", "127.0.0.1", "128.0.0.0"},
      {"first byte decides", "9.255.255.255", "10.0.0.0"},
      {"v6 last byte", "::1", "::2"},
      {"v6 first byte", "fe80::1", "ff02::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CIPAddress lower(c.lower);
    const CIPAddress higher(c.higher);
    EXPECT_TRUE(lower < higher);
    EXPECT_TRUE(lower <= higher);
    EXPECT_TRUE(higher > lower);
    EXPECT_TRUE(higher >= lower);
    EXPECT_FALSE(higher < lower);
    EXPECT_FALSE(lower > higher);
    EXPECT_TRUE(lower != higher);
    EXPECT_FALSE(lower == higher);
  }
  const CIPAddress a("10.0.0.1");
  const CIPAddress b("10.0.0.1");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a > b);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(a >= b);
}

// Against a known address, == and != answer without throwing, but the ordering operators throw.
// Two unknown addresses throw the raw-bytes report even for ==.
TEST(CIPAddress, ComparisonsWithUnknownAddresses) {
  const CIPAddress unknown;
  const CIPAddress known("10.0.0.1");
  const char* const unknownCompare =
      "Illegal operation. (Cannot compare ip addresses of unknown type.)";
  EXPECT_FALSE(unknown == known);
  EXPECT_TRUE(known != unknown);
  EXPECT_EQ(failureOf([&] { (void)(known > unknown); }), unknownCompare);
  EXPECT_EQ(failureOf([&] { (void)(unknown > known); }), unknownCompare);
  EXPECT_EQ(failureOf([&] { (void)(known < unknown); }), unknownCompare);
  EXPECT_EQ(failureOf([&] { (void)(unknown == CIPAddress()); }), kUnknownRaw);
  EXPECT_EQ(failureOf([&] { (void)(unknown < CIPAddress()); }), kUnknownRaw);
}

TEST(CIPAddress, CreatesPrefixes) {
  struct Case {
    const char* name;
    const char* address;
    uint64_t bits;
    const char* prefix;
  };
  const Case cases[] = {
      {"v4 /24", "192.168.1.77", 24, "192.168.1.0"},
      {"v4 /32 unchanged", "192.168.1.77", 32, "192.168.1.77"},
      {"v4 /0", "192.168.1.77", 0, "0.0.0.0"},
      {"v4 inside a byte", "192.168.1.77", 20, "192.168.0.0"},
      {"v6 /128 unchanged", "2001:db8::77", 128, "2001:db8::77"},
      {"v6 /32", "2001:db8:1:2::77", 32, "2001:db8::"},
      {"v6 /0", "2001:db8::77", 0, "::"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CIPAddress a(c.address);
    EXPECT_EQ(a.createPrefix(c.bits).string(), c.prefix);
    EXPECT_EQ(a.string(), CIPAddress(c.address).string());
  }
  EXPECT_EQ(failureOf([] { CIPAddress("10.0.0.1").createPrefix(33); }),
            "Cannot create prefix from ip address. (Address contains less than 33 bits.)");
  EXPECT_EQ(failureOf([] { CIPAddress("::1").createPrefix(129); }),
            "Cannot create prefix from ip address. (Address contains less than 129 bits.)");
}

TEST(CIPAddress, KindAndScope) {
  struct Case {
    const char* address;
    int32_t kind;
    int32_t scope;
  };
  const Case cases[] = {
      {"224.0.0.0", 1, 4},        {"239.255.255.255", 1, 4}, {"240.0.0.0", 0, 4},
      {"223.255.255.255", 0, 4},  {"255.255.255.255", 2, 4}, {"0.0.0.0", 3, 4},
      {"127.0.0.1", 0, 0},        {"127.0.0.2", 0, 4},       {"10.0.0.1", 0, 4},
      {"::", 3, 4},               {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 2, 6},
      {"::1", 0, 0},              {"fe80::1", 0, 1},         {"febf::1", 0, 1},
      {"fec0::1", 0, 2},          {"2001:db8::1", 0, 5},     {"3fff::1", 0, 5},
      {"4000::1", 0, 4},          {"fd00::2", 0, 4},         {"ff01::1", 1, 0},
      {"ff02::1", 1, 1},          {"ff05::1", 1, 2},         {"ff08::1", 1, 3},
      {"ff0e::1", 1, 4},          {"ff03::1", 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const CIPAddress a(c.address);
    EXPECT_EQ(a.addressKind(), c.kind);
    EXPECT_EQ(a.addressScope(), c.scope);
    // isLoopback, isLinkLocal and isSiteLocal must agree with kind 0 together with scope 0, 1 or
    // 2.
    EXPECT_EQ(a.isLoopback(), c.kind == 0 && c.scope == 0);
    EXPECT_EQ(a.isLinkLocal(), c.kind == 0 && c.scope == 1);
    EXPECT_EQ(a.isSiteLocal(), c.kind == 0 && c.scope == 2);
  }
  // An unknown address reports the same kind and scope as an all-zero address.
  EXPECT_EQ(CIPAddress().addressKind(), 3);
  EXPECT_EQ(CIPAddress().addressScope(), 4);
}

// A four-byte buffer cannot hold either text form; the report carries the system's message for
// ENOSPC.
TEST(CIPAddress, TextConversionsReportASmallBuffer) {
  char small[4];
  EXPECT_EQ(failureOf([&] { CIPAddress("10.0.0.1")._v4string(small, sizeof small); }),
            "Failed to convert ipv4 address to text. (No space left on device)");
  EXPECT_EQ(failureOf([&] { CIPAddress("2001:db8::1")._v6string(small, sizeof small); }),
            "Failed to convert ipv6 address to text. (No space left on device)");
}

// assign stores the address's raw bytes, shown as upper-case hex pairs joined by dashes.
TEST(CHexStore, AssignsTheRawBytesOfAnAddress) {
  CHexStore h;
  h.assign(CIPAddress("10.0.0.1"));
  EXPECT_EQ(h.string(), "0A-00-00-01");
  h.assign(CIPAddress("2001:db8::1"));
  EXPECT_EQ(h.string(), "20-01-0D-B8-00-00-00-00-00-00-00-00-00-00-00-01");
  EXPECT_EQ(failureOf([&] { h.assign(CIPAddress()); }), kUnknownRaw);
  EXPECT_TRUE(h.empty()) << "the sequence is cleared before the address is asked for its bytes";
}

}  // namespace
}  // namespace qelm
