/*
 * Tests for CException. They check that a throw macro fills the location, code and object fields,
 * and that report() joins the headline with the given reason or, when none is given, with the
 * system text for the error code. They also cover severity masks read from and written as comma
 * lists, copies and clones that start not reported but keep the time stamp, and notify handing a
 * heap copy to an exception facade no more than once. RecordingFacade stores what is pushed and
 * can throw on push; CountedException counts deletions of its copies.
 */
#include "standard/CException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "standard/CIExceptionFacade.h"
#include "standard/CThrow.h"
#include "standard/CTimeT.h"

namespace qelm {
namespace {

struct Thrower {
  // The line of the throw site in `fail`.
  static constexpr int kLine = __LINE__ + 3;

  [[noreturn]] void fail() const {
    // The reason is an empty CMessage, so the report takes the system text for ENOENT as its
    // parenthesised part.
    QELM_THROW_SYS("Thrower::fail", ENOENT, CMessage("Cannot open file '%1'.") << "/no/such",
                   CMessage());
  }
};

TEST(CException, ThrowSequenceFillsEveryField) {
  const Thrower thrower;
  try {
    thrower.fail();
    // Reached only if the macro did not throw.
    FAIL();
  } catch (const CException& e) {
    // The expected origin is the const pointer type of the object that fail runs on, because fail
    // is a const member.
    EXPECT_EQ(e.origin(), "qelm::(anonymous namespace)::Thrower const*");
    // The file is expected without its extension, and the module as the folder name under class_a.
    EXPECT_EQ(e.file(), "class_a/standard/CException_test");
    EXPECT_EQ(e.line(), Thrower::kLine);
    EXPECT_EQ(e.function(), "Thrower::fail");
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.severity(), CException::severityError);
    EXPECT_EQ(e.errorCode(), ENOENT);
    EXPECT_EQ(e.object(), &thrower);
    EXPECT_FALSE(e.reported());
    EXPECT_EQ(e.report(), "Cannot open file '/no/such'. (No such file or directory)");
    // The system text is stored as the reason, not only added to the report.
    EXPECT_EQ(e.reason().templateText(), "No such file or directory") << "the system text stays";
  }
}

TEST(CException, StaticSiteHasNoObject) {
  // Plus 2 points at the QELM_THROW_STATIC line.
  const int line = __LINE__ + 2;
  try {
    QELM_THROW_STATIC("Free::function", CMessage("Headline."), CMessage("Why."));
  } catch (const CException& e) {
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(e.object(), nullptr);
    EXPECT_EQ(e.report(), "Headline. (Why.)");
    // The location joins origin, file and line with ", ".
    EXPECT_EQ(e.location(), "static, class_a/standard/CException_test, " + std::to_string(line));
  }
}

TEST(CException, ReportText) {
  struct Case {
    const char* name;
    int32_t code;
    const char* reason;
    const char* expected;
  };
  // A non-empty reason is used even when a code is set. An empty reason with a non-zero code takes
  // the system text, and code 0 adds no parentheses at all.
  const Case cases[] = {
      {"headline alone", 0, "", "Head."},
      {"given reason wins over code", EACCES, "Mine.", "Head. (Mine.)"},
      {"system text", EACCES, "", "Head. (Permission denied)"},
      {"unknown code", 99999, "", "Head. (Unknown error code 99999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh default exception, so no field carries over between cases.
    CException e;
    e.setMessage(CMessage("Head."));
    e.setReason(CMessage(c.reason));
    e.setErrorCode(c.code);
    EXPECT_EQ(e.report(), c.expected);
  }
}

TEST(CException, SeverityMask) {
  struct Good {
    const char* text;
    int32_t mask;
  };
  // Since severityText(4) is "error", "error, warning" gives 6 with warning as 2, and
  // "debug,info," gives 9. Spaces around a name and a trailing comma are accepted, "all" gives -1
  // even beside other names, and empty text gives 0.
  const Good good[] = {
      {"error, warning", 6}, {" all ", -1}, {"debug,info,", 9}, {"", 0},
      {"verbose,audit", 0x30}, {"info,all", -1},
  };
  for (const Good& c : good) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CException::severityMask(c.text), c.mask);
  }
  struct Bad {
    const char* text;
    const char* piece;
  };
  // Names are case-sensitive, a tab is not trimmed, and an empty piece before or between commas is
  // rejected, unlike a trailing comma.
  const Bad bad[] = {{"Error", "Error"}, {"info,,debug", ""}, {"error\t", "error\t"}, {",info", ""}};
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      CException::severityMask(c.text);
      FAIL();
    } catch (const CException& e) {
      // The message quotes only the rejected piece, not the whole text.
      EXPECT_EQ(e.report(), std::string("Cannot parse severity mask '") + c.piece + "'. (Invalid value.)");
      EXPECT_EQ(e.function(), "CException::severityMask");
      EXPECT_EQ(e.origin(), "static");
    }
  }
}

TEST(CException, SeverityText) {
  EXPECT_EQ(CException::severityText(4), "error");
  // All six named bits print in a fixed order that does not follow bit value.
  EXPECT_EQ(CException::severityText(0x3F), "error,warning,info,audit,debug,verbose");
  EXPECT_EQ(CException::severityText(0), "");
  // A bit with no name, such as 0x40, is left out of the text.
  EXPECT_EQ(CException::severityText(0x40 | 1), "info");
}

TEST(CException, SystemErrorText) {
  // Code 0 gives empty text, which is why a headline without a reason and without a code has no
  // parentheses.
  EXPECT_EQ(CException::systemErrorText(0), "");
  EXPECT_EQ(CException::systemErrorText(123456), "Unknown error code 123456");
}

class CReportedException : public CException {
 public:
  // Lets the test set the reported flag directly, without a facade.
  void handOver() { markReported(); }
};

TEST(CException, CopyIsNotReportedAndKeepsTheTimeStamp) {
  CReportedException e;
  e.handOver();
  ASSERT_TRUE(e.reported());
  // Copy construction clears the reported flag but keeps the time stamp.
  const CException copy(e);
  EXPECT_FALSE(copy.reported());
  EXPECT_EQ(copy.time(), e.time());
  // clone returns a heap copy that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<CException> cloned(e.clone());
  EXPECT_FALSE(cloned->reported());
  EXPECT_EQ(cloned->time(), e.time());
}

TEST(CException, TimeStampIsNow) {
  // The stamp is in whole seconds, so it is checked between two readings of the clock rather than
  // for equality.
  const time_t before = ::time(nullptr);
  CException e;
  EXPECT_GE(e.time(), before);
  EXPECT_LE(e.time(), ::time(nullptr));
}


// Keeps what it is handed, as the application's facade does; `failing` makes push throw.
class RecordingFacade : public CIExceptionFacade {
 public:
  explicit RecordingFacade(bool failing = false) : _failing(failing) {}

  void push(CExceptionPtr exception) override {
    // Throws before storing, so a failing facade never holds the pushed copy.
    if (_failing) throw std::runtime_error("log unavailable");
    _stack.push_back(exception);
  }
  void clear() override { _stack.clear(); }
  int32_t severity() const override { return _stack.back()->severity(); }
  std::string text() const override {
    std::string joined;
    // Joins the reports in push order, separated by " / ".
    for (const auto& e : _stack) joined += (joined.empty() ? "" : " / ") + e->report();
    return joined;
  }
  // Gives "<No data>" for an empty stack instead of an empty join.
  std::string describe() const override { return _stack.empty() ? "<No data>" : text(); }
  void flush() override { _stack.clear(); }
  size_t count() const override { return _stack.size(); }
  // The first pushed entry is the inner one and the last pushed the outer one.
  const CException& inner() const override { return *_stack.front(); }
  const CException& outer() const override { return *_stack.back(); }
  Stack& stack() override { return _stack; }
  const Stack& stack() const override { return _stack; }

 private:
  bool _failing;
  // The last test relies on the destruction of this stack releasing the copy it holds.
  Stack _stack;
};

// Counts deletions of its heap copies, so a test sees whether the hand-over frees them.
class CountedException : public CException {
 public:
  explicit CountedException(int* deletions) : _deletions(deletions) {}
  // The counter pointer is shared, so every copy counts into the same int.
  CountedException(const CountedException& other) : CException(other), _deletions(other._deletions) {}
  ~CountedException() override { ++*_deletions; }
  // Overriding clone makes the copy that notify hands over a CountedException too, so its deletion
  // is counted.
  CException* clone() const override { return new CountedException(*this); }

 private:
  int* _deletions;
};

// Returns a copy of a caught EACCES failure thrown from a static site; the macro always throws, so
// the end of the function is never reached.
CException caughtFailure() {
  try {
    QELM_THROW_STATIC_SYS("Free::fail", EACCES, CMessage("Cannot read '%1'.") << "x",
                          CMessage("Denied."));
  } catch (const CException& e) {
    return e;
  }
}

TEST(CException, NotifyHandsOverACopyExactlyOnce) {
  CException e = caughtFailure();
  RecordingFacade facade;
  RecordingFacade another;
  // notify pushes a separate copy and marks the original as reported.
  e.notify(&facade);
  EXPECT_TRUE(e.reported());
  ASSERT_EQ(facade.count(), 1u);
  const CException& kept = facade.inner();
  EXPECT_NE(&kept, &e);
  EXPECT_FALSE(kept.reported());
  EXPECT_EQ(kept.report(), e.report());
  EXPECT_EQ(kept.errorCode(), EACCES);
  EXPECT_EQ(kept.time(), e.time());

  e.notify(&facade);
  e.notify(&another);
  EXPECT_EQ(facade.count(), 1u) << "a reported exception is not handed over again";
  EXPECT_EQ(another.count(), 0u);

  // A copy starts not reported, so a rethrown exception can be handed over again.
  CException rethrown(e);
  rethrown.notify(&another);
  EXPECT_EQ(another.count(), 1u) << "a copy starts not reported";
}

TEST(CException, NotifyWithoutHandlerLeavesTheExceptionToALaterHandOver) {
  CException e = caughtFailure();
  // With no handler nothing is pushed and the flag stays clear.
  e.notify(nullptr);
  EXPECT_FALSE(e.reported());
  RecordingFacade facade;
  e.notify(&facade);
  EXPECT_EQ(facade.count(), 1u);
}

TEST(CException, NotifyThatFailsLeavesTheExceptionNotReportedAndFreesTheCopy) {
  int deletions = 0;
  CountedException e(&deletions);
  RecordingFacade failing(true);
  // The push exception passes out of notify, the copy it made is deleted, and the original stays
  // not reported.
  EXPECT_THROW(e.notify(&failing), std::runtime_error);
  EXPECT_FALSE(e.reported());
  EXPECT_EQ(deletions, 1);

  {
    RecordingFacade facade;
    e.notify(&facade);
    EXPECT_TRUE(e.reported());
    EXPECT_EQ(deletions, 1) << "the facade keeps the copy";
  }
  EXPECT_EQ(deletions, 2) << "the facade's last pointer deletes the copy";
}

}  // namespace
}  // namespace qelm
