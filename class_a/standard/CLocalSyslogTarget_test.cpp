/*
 * Checks CLocalSyslogTarget in two ways: against a RecordingEventLog, which records the target's
 * registrations and reports while it exists, and against a real /dev/log socket. The recording
 * cases check the event type, id and priority for each severity, the facility mapping, when the
 * source is registered, and how a long text is cut. The socket cases run in EXPECT_EXIT children
 * inside private namespaces with a tmpfs on /dev, so syslog(3) reaches a socket the test bound
 * itself. They are skipped where private namespaces are refused.
 */
#include "standard/CLocalSyslogTarget.h"

#include "platform/RecordingEventLog_test.h"
#include "standard/CException.h"
#include "testsupport/Namespaces.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace qelm {
namespace {

using platform::EventType;
using platformtest::RecordingEventLog;
using Strings = std::vector<std::string>;

// Fills the fields the target ignores with fixed values. The default facility 3 yields LOG_DAEMON
// in the priority.
void writeOne(CLogTarget& target, int32_t severity, const std::string& text, int32_t facility = 3,
              const std::string& logName = "tftpclient") {
  target.output("host", logName, 6700, "master", "tftp_client", facility, severity, -1, 0, text);
}

// In a child process: private namespaces with a tmpfs on /dev, and a socket bound to /dev/log
// there as `receiver`, so that syslog(3) reaches the test and never the machine's log. The
// set-up's failure, or "".
std::string ownSystemLogSocket(int& receiver) {
  std::string error = testsupport::enterPrivateNamespaces();
  // Each set-up step runs only while no earlier one has failed, so the first failure is the one
  // reported.
  if (error.empty()) error = testsupport::mountTmpfs("/dev", 65536);
  receiver = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  // The socket is created even after a failure, but it is bound only when set-up has gone well so
  // far.
  if (error.empty() &&
      ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = std::string("bind /dev/log: ") + std::strerror(errno);
  }
  return error;
}

// Severity is matched as a whole: no bit, or several bits, falls to the error row just as an error
// does.
TEST(CLocalSyslogTarget, SeverityGivesTheEventTypeIdAndSyslogLevel) {
  struct Case {
    const char* name;
    int32_t severity;
    EventType type;
    uint32_t id;
    int level;
  };
  const Case cases[] = {
      {"info", CException::severityInfo, EventType::kInformation, 0x40000001u, LOG_INFO},
      {"warning", CException::severityWarning, EventType::kWarning, 0x80000002u, LOG_WARNING},
      {"error", CException::severityError, EventType::kError, 0xC0000003u, LOG_ERR},
      {"debug", CException::severityDebug, EventType::kInformation, 0x40000001u, LOG_INFO},
      {"audit", CException::severityAudit, EventType::kInformation, 0x40000001u, LOG_INFO},
      {"verbose", CException::severityVerbose, EventType::kInformation, 0x40000001u, LOG_INFO},
      {"several bits", CException::severityError | CException::severityInfo, EventType::kError,
       0xC0000003u, LOG_ERR},
      {"no bit", 0, EventType::kError, 0xC0000003u, LOG_ERR},
  };
  RecordingEventLog events;
  CLocalSyslogTarget target("eventlog");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so the single expected report is the one this case made.
    events.reports.clear();
    writeOne(target, c.severity, "text");
    ASSERT_EQ(events.reports.size(), 1u);
    EXPECT_EQ(events.reports[0].type, c.type);
    EXPECT_EQ(events.reports[0].id, c.id);
    EXPECT_EQ(events.reports[0].priority, LOG_DAEMON | c.level);
  }
}

// Facilities 0 to 23 map to the syslog facilities in order, so 16 is LOG_LOCAL0 and 23 is
// LOG_LOCAL7. Anything outside that range, including negatives, becomes LOG_USER.
TEST(CLocalSyslogTarget, FacilityNumbersBeyondSyslogsAreUser) {
  struct Case {
    int32_t facility;
    int expected;
  };
  const Case cases[] = {{0, LOG_KERN},    {1, LOG_USER},  {4, LOG_AUTH},  {16, LOG_LOCAL0},
                        {23, LOG_LOCAL7}, {24, LOG_USER}, {-1, LOG_USER}, {1 << 30, LOG_USER}};
  RecordingEventLog events;
  CLocalSyslogTarget target("eventlog");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facility);
    events.reports.clear();
    writeOne(target, CException::severityWarning, "text", c.facility);
    ASSERT_EQ(events.reports.size(), 1u);
    EXPECT_EQ(events.reports[0].priority, c.expected | LOG_WARNING);
  }
}

// The source registered is the log name of the first message after construction or reconfigure.
// Hence "other name" is never registered, while "renamed" is registered after the second
// reconfigure.
TEST(CLocalSyslogTarget, RegistersAtTheFirstMessageAfterEachReconfigure) {
  RecordingEventLog events;
  CLocalSyslogTarget target("eventlog");
  target.reconfigure("any setting");
  EXPECT_TRUE(events.sources.empty()) << "nothing is registered before a message";
  writeOne(target, CException::severityInfo, "one");
  writeOne(target, CException::severityInfo, "two", 3, "other name");
  EXPECT_EQ(events.sources, Strings{"tftpclient"});
  target.reconfigure("");
  // Percent signs and a newline must reach the sink unchanged, not treated as a format.
  writeOne(target, CException::severityInfo, "hello %s 100% %1\nnext line", 3, "renamed");
  EXPECT_EQ(events.sources, (Strings{"tftpclient", "renamed"}));
  ASSERT_EQ(events.reports.size(), 3u);
  EXPECT_EQ(events.reports[2].text, "hello %s 100% %1\nnext line");
  EXPECT_TRUE(target.isEnabled());
}

// With no room set, the recording sink sets no limit. Once room is 1000, the 2000-byte text
// arrives as exactly what fitText gives for 1000.
TEST(CLocalSyslogTarget, ATextBeyondTheSystemLogsRoomIsCutToFit) {
  RecordingEventLog events;
  CLocalSyslogTarget target("eventlog");
  const std::string text(2000, 'x');
  writeOne(target, CException::severityInfo, text);
  events.room = 1000;
  writeOne(target, CException::severityInfo, text);
  ASSERT_EQ(events.reports.size(), 2u);
  EXPECT_EQ(events.reports[0].text.size(), 2000u) << "a sink without a limit: no cut";
  EXPECT_EQ(events.reports[1].text.size(), 1000u);
  EXPECT_EQ(events.reports[1].text, CLogTarget::fitText(text, 1000));
}

// The real syslog(3) path, into a /dev/log socket of a child's own: a tmpfs on /dev in private
// namespaces keeps the machine's log out of it.
TEST(CLocalSyslogTarget, ReachesTheSystemLogSocket) {
  const std::string refused = testsupport::privateNamespacesRefused();
  if (!refused.empty()) GTEST_SKIP() << "private namespaces refused: " << refused;
  // The child exits with 2 on a set-up failure and 3 on a mismatch. The stderr pattern "received"
  // also requires that the child got as far as receiving.
  EXPECT_EXIT(
      {
        int receiver = -1;
        std::string error = ownSystemLogSocket(receiver);
        if (!error.empty()) {
          std::fprintf(stderr, "set-up: %s\n", error.c_str());
          ::_exit(2);
        }
        CLocalSyslogTarget target("eventlog");
        writeOne(target, CException::severityWarning, "hello %s 100%");
        char buffer[512];
        const ssize_t got = ::recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT);
        const std::string received(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        std::fprintf(stderr, "received [%s]\n", received.c_str());
        const bool ok = std::regex_match(
            received, std::regex(R"(<28>\w{3} [ \d]\d \d\d:\d\d:\d\d tftpclient\[)" +
                                 std::to_string(::getpid()) + R"(\]: hello %s 100%)"));
        ::_exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "received");
}

// syslog(3) sends header and text as one datagram, which the kernel refuses when it is longer
// than the socket's send buffer less 32 bytes: a long text is cut to the largest that arrives.
TEST(CLocalSyslogTarget, ALongTextReachesTheSystemLogSocketCutToFit) {
  const std::string refused = testsupport::privateNamespacesRefused();
  if (!refused.empty()) GTEST_SKIP() << "private namespaces refused: " << refused;
  EXPECT_EXIT(
      {
        int receiver = -1;
        std::string error = ownSystemLogSocket(receiver);
        int sendBuffer = 0;
        socklen_t length = sizeof sendBuffer;
        if (error.empty() &&
            ::getsockopt(receiver, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length) != 0) {
          error = std::string("SO_SNDBUF: ") + std::strerror(errno);
        }
        if (!error.empty()) {
          std::fprintf(stderr, "set-up: %s\n", error.c_str());
          ::_exit(2);
        }
        const size_t largest = static_cast<size_t>(sendBuffer) - 32;
        CLocalSyslogTarget target("eventlog");
        std::vector<char> buffer(largest + 1000);
        // One message of `size` bytes arrives as the largest datagram ("<28>" has one digit less
        // than the largest priority the room allows for) and ends in `ending`.
        const auto arrives = [&](size_t size, const std::string& ending) {
          writeOne(target, CException::severityWarning, std::string(size, 'x'));
          const ssize_t got = ::recv(receiver, buffer.data(), buffer.size(), MSG_DONTWAIT);
          const std::string received(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
          // 28 bytes is the length of the cut mark "x [cut, 250000 bytes in all]", so the tail
          // holds exactly the mark when a cut happened.
          const std::string tail =
              received.substr(received.size() - std::min<size_t>(28, received.size()));
          std::fprintf(stderr, "%zu bytes: received %zu of at most %zu, ending [%s]\n", size,
                       received.size(), largest, tail.c_str());
          return received.size() == largest - 1 && received.rfind("<28>", 0) == 0 && tail == ending;
        };
        bool ok = arrives(250000, "x [cut, 250000 bytes in all]");
        // The room for the source registered by now: a text that fills it arrives whole.
        ok = arrives(platform::eventLogSink().textRoom(), std::string(28, 'x')) && ok;
        ::_exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "received");
}

}  // namespace
}  // namespace qelm
