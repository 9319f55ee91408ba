/*
 * Checks that facility text parses alike through fromString and the string constructor: names in
 * mixed case, digits after blanks or before junk, signs, clamping to 32 bits and unknown names.
 * Also checks that numbers print back as names or digits.
 */
#include "extended/CLogFacility.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CLogFacility, ReadsNamesInAnyCaseElseLeadingDigits) {
  struct Case {
    const char* text;
    int32_t type;
  };
  const Case cases[] = {
      {"daemon", 3},
      {"kern", 0},
      {"User", 1},
      {"MAIL", 2},
      {"auth", 4},
      {"syslog", 5},
      {"local0", 16},
      {"LoCaL7", 23},
      {"17", 17},
      {" 12x", 12},
      {"-5", -5},
      {"bogus", 0},
      {"", 0},
      {"local8", 0},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CLogFacility facility;
    facility.fromString(c.text);
    EXPECT_EQ(facility.type(), c.type);
    EXPECT_EQ(CLogFacility(std::string(c.text)).type(), c.type);
  }
  EXPECT_EQ(CLogFacility().type(), 3);
}

TEST(CLogFacility, WritesNameOrDigits) {
  EXPECT_EQ(CLogFacility(23).toString(), "local7");
  EXPECT_EQ(CLogFacility(3).toString(), "daemon");
  EXPECT_EQ(CLogFacility(0).toString(), "kern");
  EXPECT_EQ(CLogFacility(42).toString(), "42");
  // A number with no name, even a negative one, prints as its signed digits.
  EXPECT_EQ(CLogFacility(-1).toString(), "-1");
}

}  // namespace
