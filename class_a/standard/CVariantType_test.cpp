/*
 * Tests check the type code's names, the range check on both constructors, the report of each
 * refusal and that a refused assignment keeps the earlier code.
 */
#include "standard/CVariantType.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "standard/CException.h"

namespace {

using qelm::CException;

// Formats a message taken by value for whole-sentence comparisons.
std::string formatted(qelm::CMessage m) { return m.format(); }

TEST(CVariantType, NamesEveryCode) {
  const char* const names[] = {"unknown",       "ip address", "boolean",     "time",    "string",
                               "byte sequence", "integer",    "ip endpoint", "uinteger"};
  for (int code = 0; code <= 8; ++code) {
    SCOPED_TRACE(code);
    const CVariantType fromInt(code);
    EXPECT_EQ(fromInt.value(), code);
    EXPECT_EQ(fromInt.string(), names[code]);
    EXPECT_EQ(CVariantType(static_cast<unsigned char>(code)).value(), code);
  }
  EXPECT_EQ(CVariantType().string(), "unknown");
}

TEST(CVariantType, RefusesCodesOutsideTheRange) {
  struct Case {
    const char* name;
    int code;
    const char* shown;
  };
  // Shown values are the code read as unsigned 32 bits: -1 gives 4294967295 and INT_MIN gives
  // 2147483648, so the message never carries a minus sign.
  const Case cases[] = {
      {"one above", 9, "9"},
      {"minus one reads unsigned", -1, "4294967295"},
      {"smallest int", INT_MIN, "2147483648"},
      {"largest int", INT_MAX, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CVariantType type(c.code);
      FAIL() << "accepted " << type.value();
    } catch (const CException& e) {
      EXPECT_EQ(formatted(e.message()),
                std::string("Cannot set variant data type from value ") + c.shown + ".");
      EXPECT_EQ(formatted(e.reason()), "Illegal value.");
      EXPECT_EQ(e.function(), "CVariantType::_checkValidity");
      // _checkValidity is a const member, so the origin names a const pointer, and object() is the
      // address of the value being constructed.
      EXPECT_EQ(e.origin(), "CVariantType const*");
      EXPECT_NE(e.object(), nullptr);
      EXPECT_EQ(e.module(), "standard");
      EXPECT_EQ(e.file(), "class_a/standard/CVariantType");
    }
  }
  EXPECT_THROW(CVariantType(static_cast<unsigned char>(9)), CException);
  // 255 through the unsigned char constructor stays 255, which is above the range, so it throws as
  // well.
  EXPECT_THROW(CVariantType(static_cast<unsigned char>(255)), CException);
}

TEST(CVariantType, RefusedAssignmentKeepsTheValidCode) {
  CVariantType type(5);
  try {
    // 200 fails the check. The catch shows object() is the assigned variable, and its value then
    // stays 5.
    type = static_cast<unsigned char>(200);
    FAIL() << "accepted";
  } catch (const CException& e) {
    EXPECT_EQ(formatted(e.message()), "Cannot set variant data type from value 200.");
    EXPECT_EQ(e.object(), &type);
  }
  EXPECT_EQ(type.value(), 5);
  type = static_cast<unsigned char>(8);
  EXPECT_EQ(type.string(), "uinteger");
}

}  // namespace
