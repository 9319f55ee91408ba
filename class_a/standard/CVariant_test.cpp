/*
 * Tests cover the variant's state after construction, assignment and clear, and the getters that
 * convert a copy while leaving the stored value alone. They also cover the raw byte view of each
 * type, the ip address getter's family rules and the logical operators. Each test checks either
 * the shown type/subtype:value form or the exact refusal report.
 */
#include "standard/CVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standard/variant_test.h"

namespace qelm {
namespace {

using testing::exceptionOf;
using testing::failureOf;
using testing::shown;

// Copies raw_len bytes starting at raw_data into a vector so that whole byte sequences can be
// compared; the variant passed must be one whose raw views do not throw.
std::vector<unsigned char> rawBytes(const CVariant& v) {
  const unsigned char* data = v.raw_data();
  return std::vector<unsigned char>(data, data + v.raw_len());
}

// An unset variant converts to empty text and false, but integer conversion and both raw views
// refuse it; the last check shows none of those calls changed it.
TEST(CVariant, DefaultValueIsUnsetAndConvertsOnlyToTextAndBoolean) {
  const CVariant v;
  EXPECT_FALSE(v.isSet());
  EXPECT_FALSE(v.hasValue());
  EXPECT_EQ(v.string(), "");
  EXPECT_FALSE(v.boolean());
  EXPECT_EQ(failureOf([&] { v.integer(); }),
            "Cannot convert from type 'unknown' to 'integer'. (Invalid conversion.)");

  const CException len = exceptionOf([&] { v.raw_len(); });
  EXPECT_EQ(len.report(), "Cannot retrieve variant raw length. (Unknown variant type 'unknown'.)");
  EXPECT_EQ(len.function(), "CVariant::raw_len");
  EXPECT_EQ(len.origin(), "qelm::CVariant const*");
  EXPECT_EQ(len.object(), &v);
  EXPECT_EQ(len.file(), "class_a/standard/CVariant");
  EXPECT_EQ(failureOf([&] { v.raw_data(); }),
            "Cannot retrieve variant raw data. (Unknown variant type 'unknown'.)");
  EXPECT_EQ(shown(v), "unknown/general:") << "the getters converted copies only";
}

TEST(CVariant, TypeCodeConstructorGivesTheEmptyValueOfThatType) {
  EXPECT_EQ(shown(CVariant(CVariantType::kInteger)), "integer/general:0");
  EXPECT_EQ(shown(CVariant(CVariantType::kString)), "string/general:");
  EXPECT_EQ(shown(CVariant(CVariantType::kTime)), "time/general:0");
  EXPECT_TRUE(CVariant(CVariantType::kInteger).isSet());
  // 9 is outside the type range, so construction from a bare int fails in the type check.
  EXPECT_EQ(failureOf([] { CVariant v(9); }),
            "Cannot set variant data type from value 9. (Illegal value.)");
}

TEST(CVariant, ValueConstructorsAndAssignmentsSetTypeAndSubtype) {
  const CEndpoint v6(CIPAddress("::1"), 69);
  struct Case {
    const char* name;
    CVariant value;
    const char* expected;
  };
  CVariant assignedEndpoint;
  // Assigning an endpoint keeps the general subtype, unlike the endpoint constructor, which takes
  // the address family.
  assignedEndpoint = v6;
  CVariant assignedAddress(int64_t{1});
  // Assigning an address over an integer takes the address family as the subtype.
  assignedAddress = CIPAddress("::1");
  CVariant assignedBytes;
  assignedBytes = CHexStore(std::string("0A-0B"));
  const Case cases[] = {
      {"IPv4 address", CVariant(CIPAddress("1.2.3.4")), "ip address/ipv4:1.2.3.4"},
      {"IPv6 address", CVariant(CIPAddress("::1")), "ip address/ipv6:::1"},
      {"endpoint takes its address family", CVariant(v6), "ip endpoint/ipv6:[::1]:69"},
      {"assigned endpoint is general", assignedEndpoint, "ip endpoint/general:[::1]:69"},
      {"assigned address takes its family", assignedAddress, "ip address/ipv6:::1"},
      {"assigned bytes", assignedBytes, "byte sequence/general:0A-0B"},
      {"integer", CVariant(int64_t{-3}), "integer/general:-3"},
      {"uinteger", CVariant(uint64_t{3}), "uinteger/general:3"},
      {"boolean", CVariant(true), "boolean/general:true"},
      {"time", CVariant(CTimeT(60)), "time/general:60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.value), c.expected);
  }
  // Address type 5 has no subtype, so construction throws the subtype mapping refusal.
  EXPECT_EQ(failureOf([] { CVariant v{CIPAddress(5)}; }),
            "Cannot determine variant subtype from ip address type. (Unknown ip address type.)");
}

TEST(CVariant, MembersOfOtherTypesSurviveAnAssignment) {
  CVariant v(CVariantType::kString, "abc");
  v.setSubType(CVariantSubType::kFunctionName);
  // Assignment changes the type and resets the subtype to general but leaves the string member in
  // place, which switching back to string shows.
  v = int64_t{5};
  EXPECT_EQ(shown(v), "integer/general:5");
  v.setType(CVariantType::kString);
  EXPECT_EQ(v.string(), "abc");

  // A refused setType keeps the string type; setSubType with 260 keeps only the low byte, 4, which
  // is ipv6.
  EXPECT_EQ(failureOf([&] { v.setType(9); }),
            "Cannot set variant data type from value 9. (Illegal value.)");
  EXPECT_EQ(v.type().value(), CVariantType::kString);
  v.setSubType(260);
  EXPECT_EQ(v.subType().value(), CVariantSubType::kIPv6);
}

TEST(CVariant, GettersConvertACopy) {
  const CVariant number(CVariantType::kString, "12");
  EXPECT_EQ(number.integer(), 12);
  EXPECT_EQ(number.uinteger(), 12u);
  // Conversion to bytes gives the text's character codes, '1' as 31 and '2' as 32, joined by the
  // default '-'.
  EXPECT_EQ(number.hexstore().string(), "31-32");
  EXPECT_EQ(shown(number), "string/general:12");

  // The separator reaches only a conversion; a string is returned as it is.
  EXPECT_EQ(number.string(":"), "12");
  CHexStore colon(std::string("0A-FF"), ":");
  const CVariant bytes(colon);
  // A given separator replaces the byte store's own; without one, the store's ':' is used.
  EXPECT_EQ(bytes.string("+"), "0A+FF");
  EXPECT_EQ(bytes.string(), "0A:FF");
  EXPECT_EQ(bytes.hexstore().string(), "0A:FF");
}

TEST(CVariant, RawBytesOfEachType) {
  const CVariant one(int64_t{1});
  const CVariant time(CTimeT(1));
  // Time and integer share the same raw form: eight bytes of the 64-bit value in native order.
  EXPECT_EQ(rawBytes(time), rawBytes(one));
  EXPECT_EQ(time.raw_len(), 8u);
  int64_t native = 0;
  std::memcpy(&native, time.raw_data(), sizeof native);
  EXPECT_EQ(native, 1) << "native byte order";
  EXPECT_EQ(CVariant(uint64_t{1}).raw_len(), 8u);

  EXPECT_EQ(rawBytes(CVariant(true)), std::vector<unsigned char>{1});
  EXPECT_EQ(rawBytes(CVariant(CIPAddress("1.2.3.4"))), (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_EQ(CVariant(CIPAddress("::1")).raw_len(), 16u);

  const CVariant text(CVariantType::kString, "abc");
  EXPECT_EQ(text.raw_len(), 3u);
  // EXPECT_STREQ reads up to a terminating zero, so this also relies on the raw data of a string
  // ending in one.
  EXPECT_STREQ(reinterpret_cast<const char*>(text.raw_data()), "abc");

  const CVariant empty{CHexStore()};
  EXPECT_EQ(empty.raw_len(), 0u);
  // An empty byte sequence yields no data pointer at all rather than a pointer to zero bytes.
  EXPECT_EQ(empty.raw_data(), nullptr);

  EXPECT_EQ(CVariant(CEndpoint(CIPAddress("::1"), 69)).raw_len(), 28u);
  EXPECT_EQ(CVariant(CEndpoint(CIPAddress("10.0.0.1"), 69)).raw_len(), 16u);

  const CVariant noAddress{CIPAddress()};
  EXPECT_EQ(noAddress.raw_len(), 0u);
  // An address of unknown type reports length 0 yet refuses to give its data.
  EXPECT_EQ(failureOf([&] { noAddress.raw_data(); }),
            "Illegal operation. (Unknown address types cannot provide raw address values.)");
}

TEST(CVariant, IpAddressGetter) {
  const CVariant v4(CIPAddress("1.2.3.4"));
  // With the second argument false, an IPv4 value requested as IPv6 becomes a mapped address. With
  // true, IPv4 stays as it is, and then even the general subtype is accepted.
  EXPECT_EQ(v4.ipaddress(CVariantSubType::kIPv4, false).string(), "1.2.3.4");
  EXPECT_EQ(v4.ipaddress(CVariantSubType::kIPv6, false).string(), "::ffff:1.2.3.4");
  EXPECT_EQ(v4.ipaddress(CVariantSubType::kIPv6, true).string(), "1.2.3.4");
  EXPECT_EQ(v4.ipaddress(CVariantSubType::kGeneral, true).string(), "1.2.3.4");
  EXPECT_EQ(failureOf([&] { v4.ipaddress(CVariantSubType::kGeneral, false); }),
            "Cannot determine ip address type from variant subtype. (Variant subtype does not map "
            "to an ip address type.)");

  const CVariant text(CVariantType::kString, "1.2.3.4");
  EXPECT_EQ(text.ipaddress(CVariantSubType::kIPv6, false).string(), "::ffff:1.2.3.4");
  // Text has no family of its own, so the general subtype with the flag false fails with the
  // variant's own refusal rather than the subtype mapping one.
  const CException e = exceptionOf([&] { text.ipaddress(CVariantSubType::kGeneral, false); });
  EXPECT_EQ(e.report(),
            "Cannot convert variant '1.2.3.4' (type 'string') to an ip address. (No explicit "
            "target address family specified.)");
  EXPECT_EQ(e.function(), "CVariant::ipaddress");
  EXPECT_EQ(shown(text), "string/general:1.2.3.4");
}

TEST(CVariant, ClearResetsEveryMember) {
  CVariant v{CHexStore(std::string("01-02"), ":")};
  v = CIPAddress("1.2.3.4");
  v = CEndpoint(CIPAddress("10.0.0.1"), 69);
  v = CTimeT(5);
  v = true;
  v = uint64_t{6};
  v = int64_t{7};
  v.setSubType(CVariantSubType::kFunctionName);
  v.setType(CVariantType::kString);
  v.set("text");
  // clear follows assignments to every member, so each member can be seen reset below.
  v.clear();
  EXPECT_FALSE(v.isSet());
  EXPECT_EQ(v.subType().value(), CVariantSubType::kGeneral);

  const std::string members[] = {"", "", "boolean/general:false", "time/general:0",
                                 "string/general:", "byte sequence/general:", "integer/general:0",
                                 "", "uinteger/general:0"};
  // Each copy is switched to one type to read that member: boolean becomes false, numbers and time
  // 0, text and bytes empty. The loop start skips unknown and ip address, and the continue skips
  // endpoint.
  for (int type = 2; type <= 8; ++type) {
    if (type == CVariantType::kEndpoint) continue;
    SCOPED_TRACE(type);
    CVariant copy = v;
    copy.setType(static_cast<unsigned char>(type));
    EXPECT_EQ(shown(copy), members[type]);
  }

  CVariant bytes = v;
  bytes.setType(CVariantType::kByteSequence);
  CHexStore kept = bytes.hexstore();
  kept.push_back(1);
  kept.push_back(2);
  // Bytes pushed after clear still join with ':', so clear does not reset the separator.
  EXPECT_EQ(kept.string(), "01:02") << "the separator survives";

  CVariant address = v;
  address.setType(CVariantType::kIpAddress);
  EXPECT_EQ(address.raw_len(), 0u) << "an address of unknown type";

  CVariant endpoint = v;
  endpoint.setType(CVariantType::kEndpoint);
  const std::vector<unsigned char> raw = rawBytes(endpoint);
  // A cleared endpoint's raw form is all zero bytes.
  EXPECT_EQ(raw, std::vector<unsigned char>(raw.size(), 0));
}

TEST(CVariant, LogicalOperatorsConvertBothOperands) {
  EXPECT_EQ(shown(!CVariant(int64_t{5})), "boolean/general:false");
  // The not of an unknown variant is true, since an unknown variant converts to false.
  EXPECT_EQ(shown(!CVariant()), "boolean/general:true");
  EXPECT_EQ(shown(CVariant(true) && CVariant(CVariantType::kString, "false")),
            "boolean/general:false");
  EXPECT_EQ(shown(CVariant(CVariantType::kString, "x") || CVariant()), "boolean/general:true");
  EXPECT_EQ(shown(CVariant(false) || CVariant(uint64_t{0})), "boolean/general:false");

  // No short cut: the right operand is converted even when the left decides.
  const CVariant endpoint(CEndpoint(CIPAddress("10.0.0.1"), 69));
  EXPECT_EQ(failureOf([&] { (void)(CVariant(false) && endpoint); }),
            "Cannot convert from type 'ip endpoint' to 'boolean'. (Invalid conversion.)");
  EXPECT_EQ(failureOf([&] { (void)(CVariant(true) || endpoint); }),
            "Cannot convert from type 'ip endpoint' to 'boolean'. (Invalid conversion.)");
  EXPECT_EQ(failureOf([&] { (void)!endpoint; }),
            "Cannot convert from type 'ip endpoint' to 'boolean'. (Invalid conversion.)");
}

}  // namespace
}  // namespace qelm
