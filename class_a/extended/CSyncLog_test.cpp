/*
 * Tests the synchronous log through a client controller whose configuration sets the levels and
 * targets, and which is then reopened. Recording targets are registered unmanaged to capture every
 * output with its ten values, and can share one journal so the order across targets is visible.
 * Each test deregisters its recorders before they go out of scope. The tests cover mask filtering,
 * target creation and announcement, failure handling, translation and every real target kind.
 */
#include "extended/CSyncLog.h"

#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CLogTLS.h"
#include "extended/RecordingTarget_test.h"
#include "platform/RecordingEventLog_test.h"
#include "platform/Thread.h"
#include "standard/CException.h"
#include "standard/CIExceptionFacade.h"
#include "standard/unknown_hosts_test.h"
#include "testsupport/TempDir.h"
#include "testsupport/UdpSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using logtest::RecordingTarget;
using qelm::CException;
using qelm::CMessage;
using Strings = std::vector<std::string>;

// A controller whose log has been reopened with `levels` and `targets`, writing nowhere visible.
struct Fixture {
  // The default "null" target discards output, so only registered recorders see anything.
  explicit Fixture(const char* levels = "all", const char* targets = "null") {
    set(qelm::CConfigNames::systemLogLevels(), levels);
    set(qelm::CConfigNames::systemLogTargets(), targets);
    controller.reopenLog();
  }
  void set(const std::string& key, const std::string& value) {
    controller.config()->set(key, value);
  }
  CSyncLog& log() { return *controller.log(); }
  // Names in registry order, which is ascending.
  Strings targetNames() {
    Strings names;
    for (const auto& entry : log().logTLS()->targets()) names.push_back(entry.first);
    return names;
  }

  CClientController controller;
};

// Each case shows whether a line of the given severity reaches the recorder, and which flags the
// levels set. "all" still drops severity 0, and blanks around the level words are ignored.
TEST(CSyncLog, SeverityPassesWhenAnyBitIsInTheMask) {
  struct Case {
    const char* name;
    const char* levels;
    int32_t severity;
    bool written;
    bool verbose;
    bool debug;
  };
  const Case cases[] = {
      {"error passes error", "error", CException::severityError, true, false, false},
      {"error drops info", "error", CException::severityInfo, false, false, false},
      {"error drops debug", "error", CException::severityDebug, false, false, false},
      {"one shared bit is enough", "debug", CException::severityInfo | CException::severityDebug,
       true, false, true},
      {"severity 0 never", "all", 0, false, true, true},
      {"verbose alone", "verbose", CException::severityVerbose, true, true, false},
      {"blanks around words", " error , info ", CException::severityInfo, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.levels);
    RecordingTarget recorder("rec");
    // Registered after the reopen, because reopening keeps unmanaged targets but is not the source
    // of them.
    f.log().registerTarget(&recorder);
    f.log().log(c.severity, CMessage("Hello."), 0);
    EXPECT_EQ(recorder.outputs.size(), c.written ? 1u : 0u);
    EXPECT_EQ(f.log().isVerbose(), c.verbose);
    EXPECT_EQ(f.log().isDebug(), c.debug);
    f.log().deregisterTarget(&recorder);
  }
}

TEST(CSyncLog, OutputCarriesTheTenValues) {
  Fixture f;
  f.set(qelm::CConfigNames::systemLogFacility(), "LOCAL7");
  f.controller.reopenLog();
  // hostName returns an assignable reference, so the test can fix the value that outputs carry.
  f.controller.hostName() = "host-1";
  RecordingTarget recorder("rec");
  f.log().registerTarget(&recorder);

  struct Case {
    const char* name;
    int32_t code;
    const char* text;
  };
  // The system error text is appended in brackets with a final period, including an unknown code's
  // own text.
  const Case cases[] = {
      {"no code", 0, "Sent 7 blocks."},
      {"system text", EACCES, "Sent 7 blocks. (Permission denied)."},
      {"unknown code", 99999, "Sent 7 blocks. (Unknown error code 99999)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.outputs.clear();
    f.log().log(CException::severityWarning | CException::severityAudit,
                CMessage("Sent %1 blocks.", "tftp_client") << 7, c.code);
    ASSERT_EQ(recorder.outputs.size(), 1u);
    const logtest::Output& o = recorder.outputs[0];
    EXPECT_EQ(o.host, "host-1");
    // Facility LOCAL7 gives 23 here. The log name and the thread name "master" come from the
    // client controller. A message not in the catalogue has number -1, and log always passes
    // reason number 0.
    EXPECT_EQ(o.log, "tftpclient");
    EXPECT_EQ(o.threadId, qelm::platform::currentThreadId());
    EXPECT_EQ(o.threadName, "master");
    EXPECT_EQ(o.module, "tftp_client");
    EXPECT_EQ(o.facility, 23);
    EXPECT_EQ(o.severity, CException::severityWarning | CException::severityAudit);
    EXPECT_EQ(o.messageNumber, -1);
    EXPECT_EQ(o.reasonNumber, 0);
    EXPECT_EQ(o.text, c.text);
  }
  f.log().deregisterTarget(&recorder);
}

TEST(CSyncLog, OpenMakesOneTargetPerKnownKindAndFallsBackToStdout) {
  struct Case {
    const char* name;
    const char* targets;
    Strings made;
  };
  // A repeated kind yields one target. "NULL" is unknown because kinds are case-sensitive, so the
  // stdout fallback is made. An empty setting is treated as absent and takes the default kinds.
  const Case cases[] = {
      {"one", "null", {"null"}},
      {"blanks around commas", " stdout , null ", {"null", "stdout"}},
      {"same kind twice", "null,null", {"null"}},
      {"kinds are case-sensitive", "NULL", {"stdout"}},
      {"unknown kinds are skipped", "bogus,,null", {"null"}},
      {"empty value takes the default", "", {"eventlog", "stdout"}},
      {"stdout and eventlog with blanks", "stdout , eventlog", {"eventlog", "stdout"}},
      {"ascending name order",
       "syslog,stdout,null,file,eventlog",
       {"eventlog", "file", "null", "stdout", "syslog"}},
  };
  // Kept alive across all cases, so the eventlog and syslog targets write to it.
  platformtest::RecordingEventLog events;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f("error");
    f.set(qelm::CConfigNames::systemLogTargets(), c.targets);
    f.controller.reopenLog();
    EXPECT_EQ(f.targetNames(), c.made);
    for (const auto& entry : f.log().logTLS()->targets()) {
      EXPECT_TRUE(entry.second->isEnabled());
      EXPECT_TRUE(entry.second->isManaged());
    }
  }
}

TEST(CSyncLog, OpenAnnouncesEveryTargetInNameOrderAtDebug) {
  Fixture f;
  Strings journal;
  RecordingTarget recorder("rec", nullptr, &journal);
  RecordingTarget early("aaa", nullptr, &journal);
  f.log().registerTarget(&recorder);
  f.log().registerTarget(&early);
  f.set("system.log.target.null", "quiet");
  f.controller.reopenLog();

  // Every announcement goes to "aaa" before "rec", and the targets are announced in name order.
  // Only the managed "null" target has a setting of its own.
  EXPECT_EQ(journal, (Strings{
                         "aaa: Configuring log target 'aaa' with setting ''.",
                         "rec: Configuring log target 'aaa' with setting ''.",
                         "aaa: Configuring log target 'null' with setting 'quiet'.",
                         "rec: Configuring log target 'null' with setting 'quiet'.",
                         "aaa: Configuring log target 'rec' with setting ''.",
                         "rec: Configuring log target 'rec' with setting ''.",
                     }));
  EXPECT_TRUE(recorder.settings.empty()) << "unmanaged targets keep their own settings";
  EXPECT_EQ(recorder.outputs[0].severity, CException::severityDebug);
  EXPECT_EQ(recorder.outputs[0].module, "extended");

  journal.clear();
  // Without the debug bit, reopening announces nothing.
  f.set(qelm::CConfigNames::systemLogLevels(), "error");
  f.controller.reopenLog();
  EXPECT_TRUE(journal.empty()) << "without the debug bit the announcements are dropped";
  f.log().deregisterTarget(&recorder);
  f.log().deregisterTarget(&early);
}

// "STDOUT" matches no kind, so the fallback stdout target is made and its own announcement appears
// on stdout with a leading "[debug]".
TEST(CSyncLog, FallbackIsAnnouncedOnStandardOutput) {
  Fixture f("error");
  f.set(qelm::CConfigNames::systemLogTargets(), "STDOUT");
  f.set(qelm::CConfigNames::systemLogLevels(), "debug");
  testing::internal::CaptureStdout();
  f.controller.reopenLog();
  const std::string written = testing::internal::GetCapturedStdout();
  EXPECT_NE(written.find("] [extended] Configuring log target 'stdout' with setting ''.\n"),
            std::string::npos)
      << written;
  EXPECT_EQ(written.rfind("[debug] [", 0), 0u) << written;
}

// The unknown level "loud" ends the reopen. The facility already shows mail's number 2, the old
// "null" and "rec" targets remain, and the old "error" mask still drops info.
TEST(CSyncLog, UnknownLevelThrowsAndThePreviousTargetsGoOn) {
  Fixture f("error");
  RecordingTarget recorder("rec");
  f.log().registerTarget(&recorder);
  f.set(qelm::CConfigNames::systemLogLevels(), "error,loud");
  f.set(qelm::CConfigNames::systemLogFacility(), "mail");
  f.set(qelm::CConfigNames::systemLogTargets(), "stdout");
  try {
    f.controller.reopenLog();
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(), "Cannot parse severity mask 'loud'. (Invalid value.)");
  }
  EXPECT_EQ(f.targetNames(), (Strings{"null", "rec"}));
  EXPECT_EQ(f.log().logTLS()->facility().type(), 2) << "the facility is already the new one";
  f.log().log(CException::severityError, CMessage("Still here."), 0);
  f.log().log(CException::severityInfo, CMessage("Still masked."), 0);
  EXPECT_EQ(recorder.texts(), Strings{"Still here."});
  f.log().deregisterTarget(&recorder);
}

// Both recorders carry the name "rec", so the second replaces the first in the map. Deregistering
// the first then leaves the second's entry, because removal matches the pointer. Removing the
// second twice is harmless. A managed target or null is refused with an exception.
TEST(CSyncLog, DeregisterRemovesOnlyThatVeryTarget) {
  Fixture f("error");
  RecordingTarget first("rec");
  RecordingTarget second("rec");
  f.log().registerTarget(&first);
  f.log().registerTarget(&second);
  EXPECT_FALSE(first.isManaged());

  f.log().deregisterTarget(&first);
  EXPECT_EQ(f.targetNames(), (Strings{"null", "rec"})) << "the entry belongs to the second";
  f.log().log(CException::severityError, CMessage("To the second."), 0);
  EXPECT_TRUE(first.outputs.empty());
  EXPECT_EQ(second.texts(), Strings{"To the second."});

  f.log().deregisterTarget(&second);
  EXPECT_EQ(f.targetNames(), Strings{"null"});
  f.log().deregisterTarget(&second);
  EXPECT_EQ(f.targetNames(), Strings{"null"});

  qelm::CLogTarget* managed = f.log().logTLS()->targets().at("null");
  try {
    f.log().deregisterTarget(managed);
    FAIL() << "a managed target was deregistered";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(), "Failed to deregister log target 'null'. (Invalid or unmanaged target.)");
    EXPECT_EQ(e.function(), "CLogTLS::deregisterTarget");
  }
  EXPECT_THROW(f.log().deregisterTarget(nullptr), CException);
  try {
    f.log().registerTarget(nullptr);
    FAIL() << "null was registered";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(), "Failed to register log target. (Invalid target.)");
  }
  EXPECT_EQ(f.targetNames(), Strings{"null"});
}

// "a" sorts before "b", so "a" gets "First." and throws. Its failure report then reaches "b", at
// error severity, ahead of "b"'s own "First.". Afterwards "a" is disabled and the facade holds
// nothing.
TEST(CSyncLog, FailingTargetIsDisabledAndReportedToTheOthersFirst) {
  Fixture f("error,info");
  Strings journal;
  RecordingTarget failing("a", "", &journal);
  RecordingTarget recorder("b", nullptr, &journal);
  f.log().registerTarget(&failing);
  f.log().registerTarget(&recorder);

  f.log().log(CException::severityInfo, CMessage("First."), 0);
  f.log().log(CException::severityInfo, CMessage("Second."), 0);
  EXPECT_FALSE(failing.isEnabled());
  EXPECT_EQ(journal, (Strings{
                         "a: First.",
                         "b: Cannot write to target 'a'. (Disk full.)",
                         "b: First.",
                         "b: Second.",
                     }));
  EXPECT_EQ(recorder.outputs[0].severity, CException::severityError);
  EXPECT_EQ(f.controller.getExceptionFacade()->count(), 0u);
  f.log().deregisterTarget(&failing);
  f.log().deregisterTarget(&recorder);
}

// Four exceptions go into one call. The one at info is outside the "error,warning" mask, and the
// other three appear in order. A reason not found in the catalogue, and a system text, both give
// reason number -1.
TEST(CSyncLog, LogExceptionsWritesHeadlineAndReason) {
  Fixture f("error,warning");
  RecordingTarget recorder("rec");
  f.log().registerTarget(&recorder);
  struct Case {
    const char* name;
    int32_t severity;
    int32_t code;
    const char* reason;
    const char* text;  // null: not written
  };
  const Case cases[] = {
      {"reason", CException::severityError, 0, "Why.", "Head. (Why.)"},
      {"empty reason keeps its brackets", CException::severityWarning, 0, "", "Head. ()"},
      {"system text as reason", CException::severityError, EACCES, "", "Head. (Permission denied)"},
      {"outside the mask", CException::severityInfo, 0, "Why.", nullptr},
  };
  qelm::CIExceptionFacade::Stack stack;
  Strings expected;
  for (const Case& c : cases) {
    CException e;
    e.setMessage(CMessage("Head.", "tftp_base"));
    e.setReason(CMessage(c.reason));
    e.setErrorCode(c.code);
    e.setSeverity(c.severity);
    stack.push_back(qelm::CExceptionPtr(new CException(e)));
    if (c.text != nullptr) expected.push_back(c.text);
  }
  f.log().logExceptions(stack);
  EXPECT_EQ(recorder.texts(), expected);
  EXPECT_EQ(recorder.outputs[0].module, "tftp_base");
  EXPECT_EQ(recorder.outputs[1].severity, CException::severityWarning);
  EXPECT_EQ(recorder.outputs[0].messageNumber, -1);
  EXPECT_EQ(recorder.outputs[0].reasonNumber, -1);
  // The log walks its own copy of the stack, so the caller's list keeps all four entries.
  EXPECT_EQ(stack.size(), 4u) << "the caller's stack is left alone";
  f.log().deregisterTarget(&recorder);
}

// Entry 15 translates "Permission denied". A reason filled from a system error is never looked up,
// so it stays English with reason number -1. The caller's message keeps its template and id
// because log translates a copy.
TEST(CSyncLog, TranslatesThroughTheControllersCatalogue) {
  const std::string catalogue =
      "id=12\nen_US=Sent %1 blocks.\nde_DE=%1 Bloecke gesendet.\n\n"
      "id=13\nen_US=Head.\nde_DE=Kopf.\n\n"
      "id=14\nen_US=Why.\nde_DE=Warum.\n\n"
      "id=15\nen_US=Permission denied\nde_DE=Zugriff verweigert.\n";
  const testsupport::TempDir dir;
  testsupport::writeFileBytes(dir.file("messages.txt"),
                              testsupport::Bytes(catalogue.begin(), catalogue.end()));
  Fixture f("error,info");
  f.controller.messageCatalog().execute(dir.path(), "messages.txt");
  f.controller.messageCatalog().setLocale("de_DE");
  RecordingTarget recorder("rec");
  f.log().registerTarget(&recorder);

  CMessage known("Sent %1 blocks.");
  known << 7;
  f.log().log(CException::severityInfo, known, 0);
  f.log().log(CException::severityInfo, CMessage("Not in the catalogue."), 0);
  EXPECT_EQ(known.templateText(), "Sent %1 blocks.") << "the caller's message stays";
  EXPECT_EQ(known.id(), -1);

  qelm::CIExceptionFacade::Stack stack;
  for (int32_t code : {0, EACCES}) {
    CException e;
    e.setMessage(CMessage("Head."));
    e.setReason(CMessage(code == 0 ? "Why." : ""));
    e.setErrorCode(code);
    e.setSeverity(CException::severityError);
    stack.push_back(qelm::CExceptionPtr(new CException(e)));
  }
  f.log().logExceptions(stack);

  EXPECT_EQ(recorder.texts(), (Strings{"7 Bloecke gesendet.", "Not in the catalogue.",
                                       "Kopf. (Warum.)", "Kopf. (Permission denied)"}));
  EXPECT_EQ(recorder.outputs[0].messageNumber, 12);
  EXPECT_EQ(recorder.outputs[1].messageNumber, -1);
  EXPECT_EQ(recorder.outputs[2].messageNumber, 13);
  EXPECT_EQ(recorder.outputs[2].reasonNumber, 14);
  EXPECT_EQ(recorder.outputs[3].reasonNumber, -1) << "a system text is not translated";
  f.log().deregisterTarget(&recorder);
}

// Each described kind appears once, sorted by name, as "name=description" lines.
TEST(CSyncLog, DescribesTheKindsItMakes) {
  Fixture f;
  const qelm::CStringMap descriptions = f.log().targetDescriptions();
  EXPECT_EQ(descriptions.string(),
            "eventlog=Forwards log messages to the operating system's local event log\n"
            "file=Writes log messages to a file\n"
            "null=A log target that discards all messages it receives\n"
            "rsyslog=Forwards messages across the network to a remote syslog server\n"
            "stdout=Displays log messages on the standard output device (stdout)\n");
}

TEST(CSyncLog, EveryKindOfTargetReceivesTheMessage) {
  const testsupport::TempDir dir;
  // A UDP socket on loopback plays the remote syslog server for the rsyslog target.
  const testsupport::UdpSocket receiver(testsupport::Family::kIPv4, "127.0.0.1");
  platformtest::RecordingEventLog events;
  Fixture f("error,info", "syslog,rsyslog,file,eventlog,stdout,null");
  f.set("system.log.target.file", dir.file("a.log"));
  f.set("system.log.target.rsyslog", "127.0.0.1:" + std::to_string(receiver.port()));
  f.controller.hostName() = "myhost";
  f.controller.reopenLog();
  // Both "eventlog" and "syslog" write to the recording event log under the source "tftpclient".
  EXPECT_EQ(f.targetNames(), (Strings{"eventlog", "file", "null", "rsyslog", "stdout", "syslog"}));

  testing::internal::CaptureStdout();
  f.log().log(CException::severityInfo, CMessage("Everywhere."), 0);
  const std::string written = testing::internal::GetCapturedStdout();

  for (const auto& entry : f.log().logTLS()->targets()) {
    EXPECT_TRUE(entry.second->isEnabled()) << entry.first;
  }
  EXPECT_EQ(events.sources, (Strings{"tftpclient", "tftpclient"})) << "eventlog and syslog";
  ASSERT_EQ(events.reports.size(), 2u);
  EXPECT_EQ(events.reports[1].text, "Everywhere.");
  const testsupport::Bytes file = testsupport::readFileBytes(dir.file("a.log"));
  const std::string line(file.begin(), file.end());
  const auto endsWith = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(endsWith(line, "] [extended] Everywhere.\n")) << line;
  EXPECT_TRUE(endsWith(written, "] [extended] Everywhere.\n")) << written;
  // Waits at most two seconds for the datagram, so a lost packet fails the test instead of hanging
  // it.
  const auto datagram = receiver.receive(std::chrono::milliseconds(2000));
  ASSERT_TRUE(datagram.has_value());
  const std::string text(datagram->bytes.begin(), datagram->bytes.end());
  EXPECT_EQ(text.rfind("<30> ", 0), 0u) << text;
  EXPECT_TRUE(endsWith(text, " myhost [tftpclient] Everywhere.")) << text;
}

// An empty setting, a malformed host and an unknown host each make rsyslog's reconfigure fail.
// "rec" sorts before "rsyslog", so the second journal line is the failed-configuration
// announcement.
TEST(CSyncLog, RemoteTargetWithoutAUsableServerIsDisabledAtOpen) {
  Fixture f("all", "rsyslog");
  const char* settings[] = {"", "not a host!", qelm::testing::kUnknownHostNames[0]};
  for (const char* setting : settings) {
    SCOPED_TRACE(setting);
    Strings journal;
    RecordingTarget recorder("rec", nullptr, &journal);
    f.log().registerTarget(&recorder);
    f.set("system.log.target.rsyslog", setting);
    f.controller.reopenLog();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1],
              std::string("rec: Failed to configure log target 'rsyslog' with setting '") +
                  setting + "'. This target is disabled.");
    EXPECT_FALSE(f.log().logTLS()->targets().at("rsyslog")->isEnabled());
    f.log().deregisterTarget(&recorder);
  }
}

TEST(CSyncLog, ReopeningLeavesNoSocketBehind) {
  // Counts this process's open descriptors. The iterator opens one of its own each time it counts,
  // so both counts include it.
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  Fixture f("error", "rsyslog");
  f.set("system.log.target.rsyslog", "127.0.0.1");
  f.controller.reopenLog();
  const auto before = openDescriptors();
  for (int i = 0; i < 100; ++i) f.controller.reopenLog();
  // The same count after 100 reopenings shows that each rebuild releases the previous rsyslog
  // target's socket.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
