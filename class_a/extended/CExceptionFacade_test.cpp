/*
 * Tests the exception facade that a client controller hands out, by pushing exceptions and reading
 * what the controller's log writes. Each fixture sets the log levels, reopens the log so they
 * apply, and registers recording targets on that log; every test deregisters them again before
 * they go out of scope. The cases cover the flush on the 26th push, a level mask that drops
 * everything, targets that fail during a flush, the accessors on empty and filled stacks, copies,
 * notify, and destruction.
 */
#include "extended/CExceptionFacade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"

namespace {

using logtest::RecordingTarget;
using qelm::CException;
using qelm::CMessage;
using Strings = std::vector<std::string>;

// Each call allocates its own heap copy of the exception, so no two entries share one.
qelm::CExceptionPtr made(const std::string& headline, const std::string& reason,
                         int32_t severity = CException::severityError) {
  CException e;
  e.setMessage(CMessage(headline));
  e.setReason(CMessage(reason));
  e.setSeverity(severity);
  return qelm::CExceptionPtr(new CException(e));
}

struct Fixture {
  // By default every severity is enabled, so nothing the facade flushes is masked away.
  explicit Fixture(const char* levels = "error,warning,info,audit,debug") {
    controller.config()->set(qelm::CConfigNames::systemLogLevels(), levels);
    controller.reopenLog();
  }
  CExceptionFacade& facade() { return *controller.getExceptionFacade(); }

  CClientController controller;
};

const char kNotice26[] =
    "The exception stack is exhausted. The next 26 message(s) are from the exception stack.";

TEST(CExceptionFacade, TheTwentySixthPushFlushesOnce) {
  Fixture f;
  RecordingTarget recorder("rec");
  f.controller.log()->registerTarget(&recorder);
  // Twenty-five entries are still within the limit, so nothing is written yet.
  for (int i = 1; i <= 25; ++i) f.facade().push(made("pushed " + std::to_string(i), ""));
  EXPECT_EQ(f.facade().count(), 25u);
  EXPECT_TRUE(recorder.outputs.empty());

  // This push makes 26 entries. The count in the notice is taken after the append, so it reads 26.
  // The notice is written first, then all 26 entries in push order, and the stack ends empty.
  f.facade().push(made("pushed 26", ""));
  Strings expected{kNotice26};
  for (int i = 1; i <= 26; ++i) expected.push_back("pushed " + std::to_string(i) + " ()");
  EXPECT_EQ(recorder.texts(), expected);
  EXPECT_EQ(recorder.outputs[0].severity, CException::severityError);
  EXPECT_EQ(recorder.outputs[0].module, "extended");
  EXPECT_EQ(f.facade().count(), 0u);
  f.controller.log()->deregisterTarget(&recorder);
}

TEST(CExceptionFacade, FlushEmptiesEvenWhenTheMaskDropsEverything) {
  // Only info is enabled, so the error-severity notice and entries are all masked out, yet the
  // flush still empties the stack.
  Fixture f("info");
  RecordingTarget recorder("rec");
  f.controller.log()->registerTarget(&recorder);
  for (int i = 1; i <= 26; ++i) f.facade().push(made("pushed", ""));
  EXPECT_TRUE(recorder.outputs.empty());
  EXPECT_EQ(f.facade().count(), 0u);
  f.controller.log()->deregisterTarget(&recorder);
}

// Two targets fail while the flush writes; each failure pushes onto the facade being flushed and
// flushes it again from inside the first flush.
TEST(CExceptionFacade, TargetsFailingDuringAFlushWriteEveryEntryOnce) {
  Fixture f;
  Strings journal;
  // From the expected journal, a and b each fail on the first entry. Each failure disables that
  // target and is flushed from inside the running flush to the targets still enabled, before the
  // outer flush goes on. c never fails and so receives all 26 entries.
  RecordingTarget a("a", "pushed", &journal);
  RecordingTarget b("b", "pushed", &journal);
  RecordingTarget c("c", nullptr, &journal);
  for (RecordingTarget* target : {&a, &b, &c}) f.controller.log()->registerTarget(target);

  for (int i = 1; i <= 26; ++i) f.facade().push(made("pushed " + std::to_string(i), ""));

  Strings expected{std::string("a: ") + kNotice26,
                   std::string("b: ") + kNotice26,
                   std::string("c: ") + kNotice26,
                   "a: pushed 1 ()",
                   "b: Cannot write to target 'a'. (Disk full.)",
                   "c: Cannot write to target 'a'. (Disk full.)",
                   "b: pushed 1 ()",
                   "c: Cannot write to target 'b'. (Disk full.)"};
  for (int i = 1; i <= 26; ++i) expected.push_back("c: pushed " + std::to_string(i) + " ()");
  EXPECT_EQ(journal, expected);
  EXPECT_FALSE(a.isEnabled());
  EXPECT_FALSE(b.isEnabled());
  EXPECT_EQ(f.facade().count(), 0u);
  for (RecordingTarget* target : {&a, &b, &c}) f.controller.log()->deregisterTarget(target);
}

TEST(CExceptionFacade, ChainTextsAndEnds) {
  Fixture f;
  CExceptionFacade& facade = f.facade();
  // An empty stack gives "" for text and "<No data>" for describe, without throwing.
  EXPECT_EQ(facade.text(), "");
  EXPECT_EQ(facade.describe(), "<No data>");
  struct Thrower {
    const char* name;
    void (*call)(const CExceptionFacade&);
    const char* report;
  };
  const Thrower empties[] = {
      {"severity", [](const CExceptionFacade& x) { x.severity(); },
       "Cannot compute exception severity. (Exception stack is empty.)"},
      {"inner", [](const CExceptionFacade& x) { x.inner(); },
       "Cannot retrieve inner exception. (Exception stack is empty.)"},
      {"outer", [](const CExceptionFacade& x) { x.outer(); },
       "Cannot retrieve outer exception. (Exception stack is empty.)"},
  };
  // Each accessor that needs an entry throws on an empty stack, with the facade as the exception's
  // object.
  for (const Thrower& t : empties) {
    SCOPED_TRACE(t.name);
    try {
      t.call(facade);
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_EQ(e.report(), t.report);
      EXPECT_EQ(e.object(), &facade);
      EXPECT_EQ(e.module(), "extended");
    }
  }

  facade.push(made("Cannot open file.", "No such file."));
  EXPECT_EQ(facade.text(), "Cannot open file. (No such file.)");
  EXPECT_EQ(facade.describe(), "Cannot open file. (No such file.)");

  facade.push(made("Cannot start transfer.", ""));
  // describe takes the newest reason; that reason is empty here, so the oldest headline shows with
  // no parentheses.
  EXPECT_EQ(facade.describe(), "Cannot open file.") << "the newest reason is empty";

  facade.push(made("Transfer failed.", "Gave up.", CException::severityInfo));
  EXPECT_EQ(facade.text(),
            "Cannot open file. (No such file.) / Cannot start transfer. / Transfer failed. (Gave "
            "up.)");
  // The oldest headline "Cannot open file." is joined with the newest reason "Gave up.".
  EXPECT_EQ(facade.describe(), "Cannot open file. (Gave up.)");
  EXPECT_EQ(facade.inner().report(), "Cannot open file. (No such file.)") << "inner keeps its own";
  EXPECT_EQ(facade.outer().report(), "Transfer failed. (Gave up.)");
  // The severity comes from the newest entry (info), not from the error entries beneath it.
  EXPECT_EQ(facade.severity(), CException::severityInfo);
  EXPECT_EQ(facade.count(), 3u);

  // The copy shares the exception pointers, so clearing the original leaves the copy's 3 entries
  // in place.
  const CExceptionFacade copy(facade);
  EXPECT_EQ(&copy.inner(), &facade.inner()) << "copies share the exceptions";
  facade.clear();
  EXPECT_EQ(facade.count(), 0u);
  EXPECT_EQ(copy.count(), 3u);
}

TEST(CExceptionFacade, NotifyHandsOverOnceAndDestructionWritesNothing) {
  Fixture f;
  RecordingTarget recorder("rec");
  f.controller.log()->registerTarget(&recorder);
  {
    // This facade is local rather than the controller's own; its destructor drops its entry
    // without writing it.
    CExceptionFacade local(&f.controller);
    CException e;
    e.setMessage(CMessage("Caught."));
    e.setSeverity(CException::severityError);
    e.notify(&local);
    // The second notify adds nothing: the exception is already marked reported.
    e.notify(&local);
    EXPECT_TRUE(e.reported());
    EXPECT_EQ(local.count(), 1u);
    EXPECT_NE(&local.inner(), &e) << "a heap copy";
  }
  EXPECT_TRUE(recorder.outputs.empty());

  f.facade().push(made("Flushed.", ""));
  f.facade().flush();
  // The second flush finds an empty stack and writes nothing more.
  f.facade().flush();
  EXPECT_EQ(recorder.texts(), Strings{"Flushed. ()"});
  f.controller.log()->deregisterTarget(&recorder);
}

}  // namespace
