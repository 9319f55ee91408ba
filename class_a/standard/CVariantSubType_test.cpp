/*
 * Tests pin the subtype's name for each code, its low-byte assignment and both address-type
 * mappings, including the exact text and origin of each refusal.
 */
#include "standard/CVariantSubType.h"

#include <gtest/gtest.h>

#include <string>

#include "standard/CException.h"

namespace {

using qelm::CException;

// Takes the message by value and returns its formatted text, so the catch blocks can compare whole
// sentences.
std::string formatted(qelm::CMessage m) { return m.format(); }

TEST(CVariantSubType, NamesAndAnyOtherCodeAsDigits) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {0, "general"}, {1, "function name"}, {2, "reserved word"}, {3, "ipv4"}, {4, "ipv6"},
      {5, "5"},       {260, "260"},         {-1, "4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const CVariantSubType sub(c.code);
    EXPECT_EQ(sub.value(), c.code) << "held without a range test";
    EXPECT_EQ(sub.string(), c.name);
  }
  EXPECT_EQ(CVariantSubType().string(), "general");
}

TEST(CVariantSubType, AssignmentKeepsTheLowByte) {
  CVariantSubType sub;
  int code = 260;
  // An int reaches only the unsigned char assignment, so 260 is cut to its low byte: 260 - 256 =
  // 4, the ipv6 code.
  sub = code;
  EXPECT_EQ(sub.value(), 4);
  EXPECT_TRUE(sub == CVariantSubType(4));
  EXPECT_FALSE(sub != CVariantSubType(4));
  // The constructor keeps 260 whole, so the two objects differ even though 260 and 4 share a low
  // byte.
  EXPECT_TRUE(sub != CVariantSubType(260));
}

TEST(CVariantSubType, AddressTypeOfASubtype) {
  EXPECT_EQ(CVariantSubType::addressType(3), 4);
  EXPECT_EQ(CVariantSubType::addressType(4), 6);
  for (int code : {0, 1, 2, 5, -1}) {
    SCOPED_TRACE(code);
    try {
      CVariantSubType::addressType(code);
      FAIL() << "mapped";
    } catch (const CException& e) {
      EXPECT_EQ(formatted(e.message()), "Cannot determine ip address type from variant subtype.");
      EXPECT_EQ(formatted(e.reason()), "Variant subtype does not map to an ip address type.");
      EXPECT_EQ(e.function(), "CVariantSubType::addressType");
      // Thrown from a static function, so the origin is 'static' rather than an object type.
      EXPECT_EQ(e.origin(), "static");
      EXPECT_EQ(e.file(), "class_a/standard/CVariantSubType");
    }
  }
}

TEST(CVariantSubType, SubtypeOfAnAddressType) {
  EXPECT_EQ(CVariantSubType::type(4).value(), 3);
  EXPECT_EQ(CVariantSubType::type(6).value(), 4);
  EXPECT_EQ(CVariantSubType::type(255).value(), 0);
  // 3 is a subtype code, not an address type, so it is refused here even though addressType
  // accepts it.
  for (int type : {0, 5, 3, 254}) {
    SCOPED_TRACE(type);
    try {
      CVariantSubType::type(type);
      FAIL() << "mapped";
    } catch (const CException& e) {
      EXPECT_EQ(formatted(e.message()), "Cannot determine variant subtype from ip address type.");
      EXPECT_EQ(formatted(e.reason()), "Unknown ip address type.");
      EXPECT_EQ(e.function(), "CVariantSubType::type");
      EXPECT_EQ(e.origin(), "static");
      EXPECT_EQ(e.object(), nullptr);
    }
  }
}

}  // namespace
