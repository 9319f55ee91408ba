// Helpers for the variant tests: a variant as one line of text (and, through exception_test.h,
// the failure of an action).
#pragma once

#include <functional>
#include <string>

#include "standard/exception_test.h"
#include "standard/CVariant.h"

namespace qelm {
namespace testing {

/// "type/subtype:value", the value read from the member the type names (no conversion).
inline std::string shown(const CVariant& v) {
  const std::string head = v.type().string() + "/" + v.subType().string() + ":";
  switch (static_cast<CVariantType::Code>(v.type().value())) {
    case CVariantType::kUnknown:
      return head;
    case CVariantType::kIpAddress:
      return head + v.ipaddress(v.subType().value(), true).string();
    case CVariantType::kBoolean:
      return head + (v.boolean() ? "true" : "false");
    case CVariantType::kTime:
      return head + std::to_string(v.time().value());
    case CVariantType::kString:
      return head + v.string();
    case CVariantType::kByteSequence:
      return head + v.hexstore().string();
    case CVariantType::kInteger:
      return head + std::to_string(v.integer());
    case CVariantType::kEndpoint:
      return head + v.endpoint().string();
    case CVariantType::kUInteger:
      return head + std::to_string(v.uinteger());
  }
  return head + "?";
}

}  // namespace testing
}  // namespace qelm
