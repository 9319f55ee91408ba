/*
 * Exercises the TFTP client controller. The tests cover what construction leaves behind and how
 * the stdout and null log targets behave after the configuration changes and the log reopens. They
 * also cover where directory paths come from and that they are cached, per-thread exception
 * facades, and the controller's event, which stays signalled once set. Standard output is captured
 * around each write, and line timestamps are matched against the second before and the second
 * after the write.
 */
#include "extended/CClientController.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CLogTLS.h"
#include "extended/CSyncLog.h"
#include "exp_eval/CExpEval.h"
#include "platform/Thread.h"
#include "standard/CException.h"
#include "standard/CTimeT.h"
#include "testsupport/WaitingThread.h"

namespace {

using qelm::CException;
using qelm::CMessage;

// The calling thread's id as a log line shows it: "0x" followed by lower-case hex digits.
std::string threadIdText() {
  char id[16];
  std::snprintf(id, sizeof id, "0x%x", qelm::platform::currentThreadId());
  return id;
}

// The standard-output line of the calling thread at one of the two instants around its writing.
void expectStdoutLine(const std::string& actual, time_t before, const std::string& severity,
                      const std::string& module, const std::string& text) {
  // The write happened between before and now, and the second may turn over in between, so both
  // timestamp texts are accepted.
  const time_t after = qelm::CTimeT::now().value();
  const std::string tail = "] [master] [" + threadIdText() + "] [" + module + "] " + text + "\n";
  const std::string early =
      "[" + severity + "] [" + qelm::CTimeT(before).formatLocal("%x %X") + tail;
  const std::string late = "[" + severity + "] [" + qelm::CTimeT(after).formatLocal("%x %X") + tail;
  EXPECT_TRUE(actual == early || actual == late) << actual << "expected: " << early;
}

TEST(CClientController, ConstructionLeavesANullLogAndOneConfigurationEntry) {
  CClientController controller;
  // Construction sets exactly one entry, the null log target.
  EXPECT_EQ(controller.config()->string(), "system.log.targets=null\n");
  EXPECT_EQ(controller.config()->version(), "1.0");
  EXPECT_EQ(controller.config()->fileName(), ".");
  EXPECT_TRUE(std::regex_match(controller.config()->build(), std::regex("[0-9a-f]{7}")))
      << controller.config()->build();
  EXPECT_EQ(controller.log()->name(), "tftpclient");
  EXPECT_EQ(controller.logName(), "tftpclient");
  EXPECT_EQ(*controller.logRef(), controller.log());
  EXPECT_EQ(controller.configRef()->get(), controller.config().get());
  EXPECT_EQ(controller.log()->getController(), &controller);
  EXPECT_NE(controller.configNames(), nullptr);
  ASSERT_NE(controller.expEval(), nullptr);
  EXPECT_EQ(*controller.expEvalRef(), controller.expEval());
  EXPECT_EQ(controller.expEval()->controller(), &controller);

  const uint32_t self = qelm::platform::currentThreadId();
  EXPECT_EQ(controller.getTaskRegistry()->taskName(self), "master");
  uint32_t other = 0;
  // A thread that never registered gets the registry's fallback name.
  std::thread([&other] { other = qelm::platform::currentThreadId(); }).join();
  EXPECT_EQ(controller.getTaskRegistry()->taskName(other), "unregistered-task");

  EXPECT_EQ(controller.hostName(), "");
  EXPECT_EQ(controller.systemIndex(), 0);
  EXPECT_EQ(controller.applicationName(), "TFTP Client");
  EXPECT_EQ(controller.spareCode(), 7);
  EXPECT_EQ(controller.spareObject(), nullptr);
  EXPECT_EQ(controller.spareValueA() + controller.spareValueB() + controller.spareValueC() +
                controller.spareValueD(),
            4);

  const CLogTLS::Targets& targets = controller.log()->logTLS()->targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets.begin()->first, "null");
  testing::internal::CaptureStdout();
  // The null target swallows even an error.
  controller.log()->log(CException::severityError, CMessage("Dropped."), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CClientController, StdoutTargetWritesFiveFieldLinesAndNullDiscards) {
  CClientController controller;
  const std::string targetsKey = qelm::CConfigNames::systemLogTargets();

  time_t before = qelm::CTimeT::now().value();
  testing::internal::CaptureStdout();
  // A new target takes effect only on reopenLog. The reopen itself writes a debug line from module
  // "extended" about configuring stdout with an empty setting.
  controller.config()->set(targetsKey, "stdout");
  controller.reopenLog();
  std::string written = testing::internal::GetCapturedStdout();
  expectStdoutLine(written, before, "debug", "extended",
                   "Configuring log target 'stdout' with setting ''.");

  before = qelm::CTimeT::now().value();
  testing::internal::CaptureStdout();
  // The message's second argument is its module, which appears in the fourth bracketed field.
  controller.log()->log(CException::severityInfo, CMessage("Sent %1 bytes.", "tftp_client") << 512,
                        0);
  written = testing::internal::GetCapturedStdout();
  expectStdoutLine(written, before, "info", "tftp_client", "Sent 512 bytes.");

  // RAW=true leaves just the text and a newline. The level "error" puts the info message below the
  // mask.
  controller.config()->set("system.log.target.stdout", "RAW=true");
  controller.config()->set(qelm::CConfigNames::systemLogLevels(), "error");
  controller.reopenLog();
  testing::internal::CaptureStdout();
  controller.log()->log(CException::severityError, CMessage("Plain."), 0);
  controller.log()->log(CException::severityInfo, CMessage("Below the mask."), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Plain.\n");

  controller.config()->set(targetsKey, "null");
  // Capture starts before the reopen here, so the switch to null prints nothing either.
  testing::internal::CaptureStdout();
  controller.reopenLog();
  controller.log()->log(CException::severityError, CMessage("Dropped."), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CClientController, DirectoriesComeFromTheProgramsFolderAndStayCached) {
  // The test binary's folder is the expected application directory.
  const std::string application =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  {
    CClientController controller;
    EXPECT_EQ(controller.getApplicationDir(), application);
    EXPECT_EQ(controller.getPluginDir(), application + "/plugins");
    EXPECT_EQ(controller.getSpareDirA(), application);
    EXPECT_EQ(controller.getSpareDirB(), application);
    EXPECT_EQ(controller.getStoragePath(), application);
    EXPECT_EQ(controller.getDatabasePath(), application);
    controller.config()->set(qelm::CConfigNames::systemStoragePath(), "/srv/elsewhere");
    EXPECT_EQ(controller.getStoragePath(), application) << "cached by the first call";
  }
  struct Case {
    const char* name;
    const char* storage;  // null: missing
    const char* db;       // null: missing
    std::string storagePath;
    std::string databasePath;
  };
  // The database path is the application directory, a "/" and the database setting, even when the
  // setting is absolute ("/var/db" gives application + "//var/db"). An unset database path falls
  // back to the storage path. An empty storage path counts as unset.
  const Case cases[] = {
      {"storage set", "/srv/data", nullptr, "/srv/data", "/srv/data"},
      {"empty storage counts as missing", "", nullptr, application, application},
      {"relative database", "/srv/data", "db", "/srv/data", application + "/db"},
      {"absolute database stays relative", nullptr, "/var/db", application,
       application + "//var/db"},
      {"empty database", nullptr, "", application, application + "/"},
  };
  // Each case uses a fresh controller because the first call caches the paths.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CClientController controller;
    if (c.storage != nullptr)
      controller.config()->set(qelm::CConfigNames::systemStoragePath(), c.storage);
    if (c.db != nullptr) controller.config()->set(qelm::CConfigNames::systemDbPath(), c.db);
    EXPECT_EQ(controller.getDatabasePath(), c.databasePath);
    EXPECT_EQ(controller.getStoragePath(), c.storagePath);
  }
}

TEST(CClientController, EachThreadHasItsOwnFacade) {
  CClientController controller;
  // One thread always gets the same facade, and another thread gets a different one.
  CExceptionFacade* mine = controller.getExceptionFacade();
  EXPECT_EQ(controller.getExceptionFacade(), mine);
  CExceptionFacade* theirs = nullptr;
  std::thread([&] { theirs = controller.getExceptionFacade(); }).join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
}

// Whether a wait for the controller's event returns without sleeping; a wait that sleeps instead
// is let go by a signal, so that the test ends either way.
bool waitReturns(CClientController& controller) {
  testsupport::WaitingThread waiter([&controller] { controller.waitEvent(); });
  const bool held = waiter.blocks();
  if (held) controller.signalEvent();
  return !held;
}

TEST(CClientController, WaitHoldsTheThreadUntilTheEventIsSignalled) {
  CClientController controller;
  // Without a signal the waiter must still be held. The signal then lets it return so that join
  // ends.
  testsupport::WaitingThread waiter([&controller] { controller.waitEvent(); });
  EXPECT_TRUE(waiter.blocks()) << "no signal yet";
  controller.signalEvent();
  waiter.join();
}

TEST(CClientController, EventStaysSignalled) {
  CClientController controller;
  // The waiter may start before or after the signal, and join ends either way because the event
  // stays set.
  std::thread waiter([&controller] { controller.waitEvent(); });
  controller.signalEvent();
  waiter.join();
  // The first wait did not reset the event, so both later waits return without sleeping.
  EXPECT_TRUE(waitReturns(controller)) << "a second wait returns at once";
  EXPECT_TRUE(waitReturns(controller));
}

}  // namespace
