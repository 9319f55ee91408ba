/*
 * Maps syslog facility names to numbers and back through one fixed table. Parsing tries each name
 * without regard to case, in table order, and otherwise reads leading digits clamped to 32 bits.
 * Writing returns the first name whose number matches, or else the decimal number.
 */
#include "extended/CLogFacility.h"

#include "standard/qelm_text.h"

#include <cstdint>

namespace {

struct FacilityName {
  const char* name;
  int32_t type;
};

// The order in which names are tried.
constexpr FacilityName kFacilities[] = {
    {"daemon", 3},  {"kern", 0},    {"user", 1},    {"mail", 2},    {"auth", 4},
    {"syslog", 5},  {"local0", 16}, {"local1", 17}, {"local2", 18}, {"local3", 19},
    {"local4", 20}, {"local5", 21}, {"local6", 22}, {"local7", 23},
};

}  // namespace

CLogFacility::CLogFacility(const std::string& name) { _parse(name); }

CLogFacility::~CLogFacility() = default;

void CLogFacility::fromString(const std::string& text) { _parse(text); }

std::string CLogFacility::toString() const {
  for (const FacilityName& facility : kFacilities) {
    if (facility.type == _type) return facility.name;
  }
  return std::to_string(_type);
}

void CLogFacility::_parse(const std::string& text) {
  for (const FacilityName& facility : kFacilities) {
    // Only the whole text matches a name, so "local8" fails here and then reads as 0 because it
    // has no leading digits.
    if (equal_nocase(text, facility.name)) {
      _type = facility.type;
      return;
    }
  }
  _type = atoi_saturated(text);  // atoi without its undefined overflow: outside data
}
