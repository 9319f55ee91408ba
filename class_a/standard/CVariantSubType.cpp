/*
 * Names variant subtype codes and maps them to and from the CIPAddress address types 4, 6 and 255.
 * Any code without a mapping throws from the static context.
 */
#include "standard/CVariantSubType.h"

#include "standard/CThrow.h"

using qelm::CMessage;

namespace {
// Address types as CIPAddress numbers them.
constexpr int kAddressIPv4 = 4;
constexpr int kAddressIPv6 = 6;
constexpr int kAddressUnknown = 255;
}  // namespace

std::string CVariantSubType::string() const {
  static const char* const names[] = {"general", "function name", "reserved word", "ipv4", "ipv6"};
  // Codes 0 to 4 index the name table. Anything else, negatives included, prints as its unsigned
  // 32-bit value, so -1 shows as 4294967295.
  if (_code >= 0 && _code <= 4) return names[_code];
  return std::to_string(static_cast<uint32_t>(_code));
}

int CVariantSubType::addressType(int subType) {
  if (subType == kIPv4) return kAddressIPv4;
  if (subType == kIPv6) return kAddressIPv6;
  QELM_THROW_STATIC("CVariantSubType::addressType",
                    CMessage("Cannot determine ip address type from variant subtype."),
                    CMessage("Variant subtype does not map to an ip address type."));
}

CVariantSubType CVariantSubType::type(int ipType) {
  if (ipType == kAddressIPv4) return CVariantSubType(kIPv4);
  if (ipType == kAddressIPv6) return CVariantSubType(kIPv6);
  if (ipType == kAddressUnknown) return CVariantSubType(kGeneral);
  QELM_THROW_STATIC("CVariantSubType::type",
                    CMessage("Cannot determine variant subtype from ip address type."),
                    CMessage("Unknown ip address type."));
}
