#include "standard/CException.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "standard/CThrow.h"
#include "standard/CTimeT.h"

namespace qelm {
namespace {

struct Thrower {
  [[noreturn]] void fail() const {
    QELM_THROW_SYS("Thrower::fail", ENOENT, CMessage("Cannot open file '%1'.") << "/no/such",
                   CMessage());
  }
};

TEST(CException, ThrowSequenceFillsEveryField) {
  const Thrower thrower;
  try {
    thrower.fail();
    FAIL();
  } catch (const CException& e) {
    EXPECT_EQ(e.origin(), "qelm::(anonymous namespace)::Thrower const*");
    EXPECT_EQ(e.file(), "class_a/standard/CException_test");
    EXPECT_GT(e.line(), 0);
    EXPECT_EQ(e.function(), "Thrower::fail");
    EXPECT_EQ(e.module(), "standard");
    EXPECT_EQ(e.severity(), CException::severityError);
    EXPECT_EQ(e.errorCode(), ENOENT);
    EXPECT_EQ(e.object(), &thrower);
    EXPECT_FALSE(e.reported());
    EXPECT_EQ(e.report(), "Cannot open file '/no/such'. (No such file or directory)");
    EXPECT_EQ(e.reason().templateText(), "No such file or directory") << "the system text stays";
  }
}

TEST(CException, StaticSiteHasNoObject) {
  try {
    QELM_THROW_STATIC("Free::function", CMessage("Headline."), CMessage("Why."));
  } catch (const CException& e) {
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(e.object(), nullptr);
    EXPECT_EQ(e.report(), "Headline. (Why.)");
    EXPECT_EQ(e.location(), "static, class_a/standard/CException_test, " + std::to_string(e.line()));
  }
}

TEST(CException, ReportText) {
  struct Case {
    const char* name;
    int32_t code;
    const char* reason;
    const char* expected;
  };
  const Case cases[] = {
      {"headline alone", 0, "", "Head."},
      {"given reason wins over code", EACCES, "Mine.", "Head. (Mine.)"},
      {"system text", EACCES, "", "Head. (Permission denied)"},
      {"unknown code", 99999, "", "Head. (Unknown error code 99999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  const Bad bad[] = {{"Error", "Error"}, {"info,,debug", ""}, {"error\t", "error\t"}, {",info", ""}};
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      CException::severityMask(c.text);
      FAIL();
    } catch (const CException& e) {
      EXPECT_EQ(e.report(), std::string("Cannot parse severity mask '") + c.piece + "'. (Invalid value.)");
      EXPECT_EQ(e.function(), "CException::severityMask");
      EXPECT_EQ(e.origin(), "static");
    }
  }
}

TEST(CException, SeverityText) {
  EXPECT_EQ(CException::severityText(4), "error");
  EXPECT_EQ(CException::severityText(0x3F), "error,warning,info,audit,debug,verbose");
  EXPECT_EQ(CException::severityText(0), "");
  EXPECT_EQ(CException::severityText(0x40 | 1), "info");
}

TEST(CException, SystemErrorText) {
  EXPECT_EQ(CException::systemErrorText(0), "");
  EXPECT_EQ(CException::systemErrorText(123456), "Unknown error code 123456");
}

class CReportedException : public CException {
 public:
  void handOver() { markReported(); }
};

TEST(CException, CopyIsNotReportedAndKeepsTheTimeStamp) {
  CReportedException e;
  e.handOver();
  ASSERT_TRUE(e.reported());
  const CException copy(e);
  EXPECT_FALSE(copy.reported());
  EXPECT_EQ(copy.time(), e.time());
  std::unique_ptr<CException> cloned(e.clone());
  EXPECT_FALSE(cloned->reported());
  EXPECT_EQ(cloned->time(), e.time());
}

TEST(CException, TimeStampIsNow) {
  const time_t before = ::time(nullptr);
  CException e;
  EXPECT_GE(e.time(), before);
  EXPECT_LE(e.time(), ::time(nullptr));
}

}  // namespace
}  // namespace qelm
