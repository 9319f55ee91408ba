#include "standard/CTimeT.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <limits>

#include "standard/CStringMap.h"
#include "standard/CThrow.h"
#include "standard/c_locale_numbers.h"
#include "standard/qelm_text.h"

namespace qelm {
namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// asctime's layout, written here because glibc pads the day with a blank ("Jan  2") where the
// text is defined with a zero ("Jan 02").
std::string dateText(const struct tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04" PRId64, kWeekdays[t.tm_wday],
                kMonths[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int64_t>(t.tm_year) + 1900);
  return text;
}

// Drops leading spaces, then cuts the text up to the next space.
bool takeToken(std::string& text, std::string& token) {
  trim_left(text, ' ');
  return next_token(text, ' ', token);
}

int clampToInt(long long value) {
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

// atoi's reading without its undefined overflow: a number beyond int stops at the nearest limit.
int readInt(const std::string& text) { return clampToInt(strtoll_c(text.c_str(), nullptr, 10)); }

// The UTC break-down behind the date text: a negative value (the infinite one among them) or one
// the C library cannot break down has no date text.
bool breakDownUTC(time_t value, struct tm& parts) {
  return value >= 0 && ::gmtime_r(&value, &parts) != nullptr;
}

int indexOf(const std::string& name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (equal_nocase(name, names[i])) return i;
  }
  return -1;
}

}  // namespace

void CTimeT::setNow() { _value = ::time(nullptr); }

CTimeT CTimeT::now() {
  CTimeT t;
  t.setNow();
  return t;
}

CTimeT CTimeT::operator/(const CTimeT& r) const {
  if (r._value == 0) {
    QELM_THROW("CTimeT::operator/", CMessage("Cannot divide time."), CMessage("Division by zero."));
  }
  if (r._value == -1 && _value == std::numeric_limits<time_t>::min()) {
    QELM_THROW("CTimeT::operator/", CMessage("Cannot divide time."), CMessage("Result overflows 64 bits."));
  }
  return CTimeT(_value / r._value);
}

std::string CTimeT::dateUTC() const {
  struct tm parts {};
  if (!breakDownUTC(_value, parts)) {
    QELM_THROW("CTimeT::dateUTC", CMessage("Cannot display time string."), CMessage("Invalid time."));
  }
  return dateText(parts);
}

std::string CTimeT::dateLocal() const {
  struct tm parts {};
  if (_value < 0 || ::localtime_r(&_value, &parts) == nullptr) {
    QELM_THROW("CTimeT::dateLocal", CMessage("Cannot display time string."), CMessage("Invalid time."));
  }
  return dateText(parts);
}

bool CTimeT::parseDate(std::string text, bool local) {
  _value = 0;
  std::string token;
  if (!takeToken(text, token)) return false;
  if (indexOf(token, kWeekdays, 7) >= 0 && !takeToken(text, token)) return false;
  const int month = indexOf(token, kMonths, 12);
  if (month < 0) return false;
  if (!takeToken(text, token)) return false;
  const int day = readInt(token);
  if (!takeToken(text, token)) return false;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  const size_t first = token.find(':');
  if (first != std::string::npos) {
    const size_t second = token.find(':', first + 1);
    if (second == std::string::npos || second + 1 == token.size()) return false;
    hours = readInt(token.substr(0, first));
    minutes = readInt(token.substr(first + 1, second - first - 1));
    std::string rest = token.substr(second + 1);
    std::string secondsText;
    next_token(rest, ':', secondsText);
    seconds = readInt(secondsText);
    if (!takeToken(text, token)) return false;
  }
  struct tm parts {};
  parts.tm_sec = seconds;
  parts.tm_min = minutes;
  parts.tm_hour = hours;
  parts.tm_mday = day;
  parts.tm_mon = month;
  parts.tm_year = clampToInt(static_cast<long long>(readInt(token)) - 1900);
  parts.tm_isdst = -1;
  // timegm, not mktime less the zone's standard offset: that offset is today's, and it misses
  // zones whose offset changed since the date (Lisbon in 1970) or whose daylight saving time is
  // not one hour (Lord Howe), and dates in a local clock's gap.
  const time_t value = local ? ::mktime(&parts) : ::timegm(&parts);
  // A date the date text cannot show again (before 1970, or beyond what the library breaks
  // down) is no date: a text read as a time must print as one. A date the library cannot
  // represent at all comes back as -1, and goes the same way.
  struct tm shown {};
  if (!breakDownUTC(value, shown)) return false;
  _value = value;
  return true;
}

std::string CTimeT::_formattedTime(const char* format, const struct tm* time) const {
  // Origin text "qelm::CTimeT*": formatting counts as a modifying operation of the time.
  if (format == nullptr) {
    throwException(QELM_SITE("CTimeT::_formattedTime"), originOf<CTimeT>(nullptr), this, 0,
                   CException::severityError, CMessage("Cannot format time string."),
                   CMessage("Invalid format specifier."));
  }
  if (time == nullptr) {
    throwException(QELM_SITE("CTimeT::_formattedTime"), originOf<CTimeT>(nullptr), this, 0,
                   CException::severityError, CMessage("Cannot format time string."),
                   CMessage("Invalid time."));
  }
  char text[256] = {};
  // strftime reports 0 both for an empty result and for one that does not fit; the text it left
  // in the second case is unspecified.
  if (std::strftime(text, sizeof text, format, time) == 0) return std::string();
  return text;
}

std::string CTimeT::formatLocal(const char* format) const {
  struct tm parts {};
  const bool broken = _value >= 0 && ::localtime_r(&_value, &parts) != nullptr;
  return _formattedTime(format, broken ? &parts : nullptr);
}

std::string CTimeT::formatUTC(const char* format) const {
  struct tm parts {};
  const bool broken = _value >= 0 && ::gmtime_r(&_value, &parts) != nullptr;
  return _formattedTime(format, broken ? &parts : nullptr);
}

std::string CTimeT::durationText() const {
  if (_value == infinite()) return "infinite";
  const auto s = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(_value)));
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId32 ":%" PRId32 ":%" PRId32, s / 3600, s % 3600 / 60,
                s % 3600 % 60);
  return text;
}

bool CTimeT::parseDuration(std::string text) {
  _value = 0;
  if (text.empty()) return false;
  if (equal_nocase(text, "infinite") || equal_nocase(text, "infinity")) {
    _value = infinite();
    return true;
  }
  static const int64_t kFactors[] = {1, 60, 3600, 86400, 2592000, 31536000};
  int64_t total = 0;
  std::string field;
  for (const int64_t factor : kFactors) {
    if (!next_token_right(text, ':', field)) break;
    if (field.empty()) continue;
    errno = 0;
    const long long number = strtoll_c(field.c_str(), nullptr, 10);
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
    total += number * factor;
  }
  _value = total;
  return true;
}

void CTimeT::toStringMap(std::string text, CStringMap& map) {
  map.clear();
  for (const char* key : {"day", "month", "date", "time", "year"}) {
    std::string token;
    takeToken(text, token);
    map.insert(key, token);
  }
}

void CTimeT::toStringMapUTC(CStringMap& map) const { toStringMap(dateUTC(), map); }

void CTimeT::toStringMapLocal(CStringMap& map) const { toStringMap(dateLocal(), map); }

}  // namespace qelm
