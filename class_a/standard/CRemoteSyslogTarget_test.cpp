/*
 * Checks the rsyslog target against real UDP receivers on loopback: the datagram layout, the
 * priority for each severity and facility, cutting an overlong text to one datagram, reaching an
 * IPv6 server, and the settings reconfigure accepts. writeOne fixes every output argument except
 * severity, text, host and facility, and receiveText waits up to two seconds for one datagram.
 * Fixture points its target at its IPv4 receiver's port.
 */
#include "standard/CRemoteSyslogTarget.h"

#include "standard/CException.h"
#include "standard/exception_test.h"
#include "standard/unknown_hosts_test.h"
#include "testsupport/UdpSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace qelm {
namespace {

using namespace std::chrono_literals;
using testsupport::Family;
using testsupport::UdpSocket;

void writeOne(CLogTarget& target, int32_t severity, const std::string& text,
              const std::string& host = "myhost", int32_t facility = 3) {
  // The thread id, thread name, module, message number and reason number are constants because
  // output ignores them.
  target.output(host, "tftpclient", 6700, "master", "tftp_client", facility, severity, -1, 0, text);
}

std::string receiveText(const UdpSocket& receiver) {
  const auto datagram = receiver.receive(2000ms);
  // A datagram that never arrives becomes this marker, so the test fails on a comparison rather
  // than on an empty optional.
  if (!datagram) return "<nothing>";
  return std::string(datagram->bytes.begin(), datagram->bytes.end());
}

// A receiver on 127.0.0.1 and a target configured to send to it.
struct Fixture {
  Fixture() { target.reconfigure("127.0.0.1:" + std::to_string(receiver.port())); }
  UdpSocket receiver{Family::kIPv4, "127.0.0.1"};
  CRemoteSyslogTarget target{"rsyslog"};
};

TEST(CRemoteSyslogTarget, SendsOneDatagramInTheSyslogLayout) {
  Fixture f;
  writeOne(f.target, CException::severityInfo, "Hello");
  const std::string datagram = receiveText(f.receiver);
  // <30> is 3 * 8 + 6 for info at facility 3; the time is matched by its shape only, since it
  // changes with each run.
  EXPECT_TRUE(std::regex_match(
      datagram,
      std::regex(R"(<30> \w{3} \w{3} \d{2} \d{2}:\d{2}:\d{2} \d{4} myhost \[tftpclient\] Hello)")))
      << datagram;

  struct Case {
    const char* name;
    const char* text;
    const char* host;
  };
  const Case cases[] = {
      {"format characters stay", "100% %s %1 %%", "myhost"},
      {"a line end is sent as it is, nothing after the text", "two\nlines\n", "myhost"},
      {"empty host leaves two blanks", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeOne(f.target, CException::severityInfo, c.text, c.host);
    const std::string received = receiveText(f.receiver);
    const std::string tail = std::string(" ") + c.host + " [tftpclient] " + c.text;
    ASSERT_GT(received.size(), tail.size());
    // The text ends the datagram unchanged: percent signs are not taken as placeholders, and
    // nothing, not even a line end, follows it.
    EXPECT_EQ(received.substr(received.size() - tail.size()), tail) << received;
    // With an empty host the blank after the time and the blank before the log name meet, so a
    // double blank appears exactly in that case.
    EXPECT_EQ(received.find("  [tftpclient]") != std::string::npos, *c.host == '\0');
  }
}

TEST(CRemoteSyslogTarget, PriorityIsFacilityTimesEightPlusTheSeverityCode) {
  Fixture f;
  struct Case {
    const char* name;
    int32_t facility;
    int32_t severity;
    const char* pri;
  };
  // Worked values: local7 gives 23 * 8 + 3 = 187; kern info gives 0 * 8 + 6 = 6; error | info
  // matches no single case, so it counts as error and gives 27.
  const Case cases[] = {
      {"info", 3, CException::severityInfo, "<30>"},
      {"warning", 3, CException::severityWarning, "<28>"},
      {"error", 3, CException::severityError, "<27>"},
      {"debug", 3, CException::severityDebug, "<31>"},
      {"audit", 3, CException::severityAudit, "<30>"},
      {"verbose", 3, CException::severityVerbose, "<31>"},
      {"several bits", 3, CException::severityError | CException::severityInfo, "<27>"},
      {"local7 error", 23, CException::severityError, "<187>"},
      {"kern info", 0, CException::severityInfo, "<6>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeOne(f.target, c.severity, "x", "myhost", c.facility);
    EXPECT_EQ(receiveText(f.receiver).rfind(std::string(c.pri) + " ", 0), 0u);
  }
}

// The largest UDP payload is 65,507 bytes over IPv4 and 65,527 over IPv6; a longer datagram would
// be refused whole.
TEST(CRemoteSyslogTarget, ATextTooLongForOneDatagramIsCutToFitWithAMark) {
  Fixture f;
  writeOne(f.target, CException::severityInfo, "x");
  // The header length is measured from a one-byte text, less that byte; later headers are taken to
  // have the same length.
  const size_t header = receiveText(f.receiver).size() - 1;
  // room is the longest text that still fits whole in 65,507 bytes, the IPv4 payload limit.
  const size_t room = 65507 - header;
  struct Case {
    const char* name;
    size_t length;
    std::string ending;  // of the datagram
  };
  // At room bytes the text arrives whole; beyond that, fitText cuts it and the mark gives the full
  // length, yet every datagram is exactly 65,507 bytes.
  const Case cases[] = {
      {"the longest whole text", room, "xxxxx"},
      {"one byte more", room + 1, "x [cut, " + std::to_string(room + 1) + " bytes in all]"},
      {"far more", 250000, "x [cut, 250000 bytes in all]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeOne(f.target, CException::severityInfo, std::string(c.length, 'x'));
    const std::string received = receiveText(f.receiver);
    EXPECT_EQ(received.size(), 65507u) << received.substr(0, 80);
    EXPECT_EQ(received.rfind("<30> ", 0), 0u) << received.substr(0, 80);
    ASSERT_GE(received.size(), c.ending.size());
    EXPECT_EQ(received.substr(received.size() - c.ending.size()), c.ending);
  }
  EXPECT_TRUE(f.target.isEnabled());

  // Over IPv6 the same 250,000-byte text fills 65,527 bytes, 20 more, because IPv6's payload
  // length counts no IP header; 28 is the length of the mark's ending checked below.
  UdpSocket receiver(Family::kIPv6, "::1");
  CRemoteSyslogTarget target("rsyslog");
  target.reconfigure("[::1]:" + std::to_string(receiver.port()));
  writeOne(target, CException::severityInfo, std::string(250000, 'x'));
  const std::string received = receiveText(receiver);
  EXPECT_EQ(received.size(), 65527u) << received.substr(0, 80);
  EXPECT_EQ(received.substr(received.size() - 28), "x [cut, 250000 bytes in all]");
}

TEST(CRemoteSyslogTarget, ReachesAnIPv6Server) {
  UdpSocket receiver(Family::kIPv6, "::1");
  CRemoteSyslogTarget target("rsyslog");
  target.reconfigure("[::1]:" + std::to_string(receiver.port()));
  writeOne(target, CException::severityWarning, "over six");
  const auto datagram = receiver.receive(2000ms);
  ASSERT_TRUE(datagram.has_value());
  const std::string text(datagram->bytes.begin(), datagram->bytes.end());
  EXPECT_EQ(text.rfind("<28> ", 0), 0u) << text;
  EXPECT_EQ(datagram->senderAddress, "::1");
}

TEST(CRemoteSyslogTarget, ReconfigureReadsHostAddressOrEndpoint) {
  struct Good {
    const char* setting;
    const char* server;
  };
  const Good good[] = {
      {"127.0.0.1", "127.0.0.1:514"},   {"127.0.0.1:5140", "127.0.0.1:5140"},
      {"127.0.0.1:0", "127.0.0.1:514"}, {"::1", "[::1]:514"},
      {"[::1]:5140", "[::1]:5140"},     {"[::1]:0", "[::1]:514"},
  };
  for (const Good& c : good) {
    SCOPED_TRACE(c.setting);
    CRemoteSyslogTarget target("rsyslog");
    target.reconfigure(c.setting);
    EXPECT_EQ(target.server().string(), c.server);
  }

  struct Bad {
    std::string setting;
    const char* reason;
  };
  const char* const invalid = "Remote syslog target does not evaluate to a valid IP address.";
  std::vector<Bad> bad = {
      {"", "No remote target specified."},
      {"not a host!", invalid},
  };
  // Each unknown host name is tried bare and with a port; neither form resolves nor parses, so
  // both give the invalid-address reason.
  for (const char* name : qelm::testing::kUnknownHostNames) {
    bad.push_back({name, invalid});
    bad.push_back({std::string(name) + ":5140", invalid});
  }
  // The target is set to a good server first, so each refused setting can be shown to leave that
  // server in place.
  CRemoteSyslogTarget target("rsyslog");
  target.reconfigure("127.0.0.1:5140");
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.setting);
    const CException e = qelm::testing::exceptionOf([&] { target.reconfigure(c.setting); });
    EXPECT_EQ(e.report(), std::string("Cannot configure remote syslog target. (") + c.reason + ")");
    EXPECT_EQ(e.function(), "CRemoteSyslogTarget::reconfigure");
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.object(), &target);
    EXPECT_EQ(target.server().string(), "127.0.0.1:5140") << "a refused setting changes nothing";
  }
}

}  // namespace
}  // namespace qelm
