#include "standard/CVariantConversion.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "standard/CBitShift.h"
#include "standard/CByteOrderConversion.h"
#include "standard/CNumberConversion.h"
#include "standard/CThrow.h"
#include "standard/CVariant.h"
#include "standard/c_locale_numbers.h"
#include "standard/qelm_text.h"

using qelm::CByteOrderConversion;
using qelm::CEndpoint;
using qelm::CHexStore;
using qelm::CIPAddress;
using qelm::CMessage;
using qelm::CNumberConversion;
using qelm::CTimeT;
using qelm::CVariant;

namespace {

constexpr int kCells = 9 * 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A double beyond the target's range has no defined conversion in C++; such values (IPv6
// addresses from 2^63 or 2^64 up) stop at the target's largest value.
int64_t saturatedInt64(double value) {
  if (!(value < 9223372036854775808.0)) return INT64_MAX;
  return static_cast<int64_t>(value);
}

uint64_t saturatedUInt64(double value) {
  if (!(value < 18446744073709551616.0)) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

enum class Reading { number, none, outOfRange };

// sscanf's "%lli" / "%llu" reading: white space, a sign, then decimal, "0x" hexadecimal or "0"
// octal digits up to the first byte that does not fit; the rest of the text is ignored. sscanf's
// overflow is undefined and "%llu" would negate a '-' into a huge number, so both are refused
// here. The first byte is checked by hand so that a locale's idea of white space plays no part.
Reading readSigned(const std::string& text, int64_t& value) {
  const char* p = text.c_str();
  while (is_ascii_space(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (!isDigit(*p)) return Reading::none;
  errno = 0;
  const long long read = strtoll_c(start, nullptr, 0);
  if (errno == ERANGE) return Reading::outOfRange;
  value = static_cast<int64_t>(read);
  return Reading::number;
}

Reading readUnsigned(const std::string& text, uint64_t& value) {
  const char* p = text.c_str();
  while (is_ascii_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (!isDigit(*p)) return Reading::none;
  errno = 0;
  const unsigned long long read = strtoull_c(p, nullptr, 0);
  if (errno == ERANGE || (negative && read != 0)) return Reading::outOfRange;
  value = static_cast<uint64_t>(read);
  return Reading::number;
}

// The 64 bits of a value held as integer, uinteger or time.
uint64_t bitsOf(const CTimeT& time) { return static_cast<uint64_t>(time.value()); }

// Up to 8 bytes read most significant first, right-aligned in a 64-bit field.
uint64_t bigEndianValue(const CHexStore& bytes) {
  assert(bytes.length() <= 8 && "the caller refuses longer sequences");
  unsigned char field[8] = {};
  const uint64_t count = bytes.length();
  if (count > 0) std::memcpy(field, bytes.data(), count);
  CBitShift::right(field, sizeof field, static_cast<int64_t>((8 - count) * 8));
  uint64_t network = 0;
  std::memcpy(&network, field, sizeof network);
  return CByteOrderConversion::ntoh64(network);
}

// The address family a subtype asks for, when it asks for one (general asks for none).
bool wantsFamily(CVariantSubType subType) { return subType.value() != CVariantSubType::kGeneral; }

// The address mapped to the family `subType` names, when it names one that differs.
CIPAddress mappedFor(CIPAddress address, CVariantSubType subType) {
  if (!wantsFamily(subType)) return address;
  const int family = CVariantSubType::addressType(subType.value());
  if (family != address.type()) address.mapTo(family);
  return address;
}

}  // namespace

// Every converter computes its result before it touches the variant, so a failure leaves the
// type, the subtype and the target member as they were.
struct CVariantConversion::Rules {
  static void setType(CVariant& v, int type, int subType = CVariantSubType::kGeneral) {
    v._type = static_cast<unsigned char>(type);
    v._subType = static_cast<unsigned char>(subType);
  }

  static void same(CVariant&, CVariantType, CVariantSubType, const char*) {}

  // From unknown.
  static void unknownToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = false;
    setType(v, t.value());
  }
  static void unknownToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text.clear();
    setType(v, t.value());
  }

  // From ip address. To itself only a family change counts; asking for the family the address
  // has changes nothing, the subtype included.
  static void ipToIp(CVariant& v, CVariantType, CVariantSubType s, const char*) {
    if (!wantsFamily(s)) return;
    if (CVariantSubType::addressType(s.value()) == v._address.type()) return;
    v._address = mappedFor(v._address, s);
    v._subType = s;
  }
  static void ipToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = v._address.isValid();
    setType(v, t.value());
  }
  static void ipToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text = v._address.string();
    setType(v, t.value());
  }
  static void ipToBytes(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    const unsigned char* raw = v._address.raw_addr();
    v._bytes.assignRaw(raw, v._address.length());
    setType(v, t.value());
  }
  static void ipToInteger(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._integer = saturatedInt64(v._address.toDouble());
    setType(v, t.value());
  }
  static void ipToEndpoint(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._endpoint = CEndpoint(v._address, 0);
    setType(v, t.value());
  }
  static void ipToUInteger(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._uinteger = saturatedUInt64(v._address.toDouble());
    setType(v, t.value());
  }

  // From boolean.
  static void booleanToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text = v._boolean ? "true" : "false";
    setType(v, t.value());
  }
  static void booleanToBytes(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._bytes.clear();
    v._bytes.push_back(v._boolean ? 1 : 0);
    setType(v, t.value());
  }
  static void booleanToNumber(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    setNumber(v, t, v._boolean ? 1 : 0);
  }

  // From time (to bytes and numbers with the integers below).
  static void timeToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = v._time.value() != 0;
    setType(v, t.value());
  }
  static void timeToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text = v._time.dateUTC();
    setType(v, t.value());
  }

  // From string.
  static void stringToIp(CVariant& v, CVariantType t, CVariantSubType s, const char*) {
    v._address = mappedFor(CIPAddress(v._text), s);
    setType(v, t.value(), s.value());
  }
  static void stringToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = !(v._text.empty() || equal_nocase(v._text, "false"));
    setType(v, t.value());
  }
  // A text that is no date leaves the time 0, as the date parse does.
  static void stringToTime(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    CTimeT time;
    time.parseDateUTC(v._text);
    v._time = time;
    setType(v, t.value());
  }
  static void stringToBytes(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._bytes.assignRaw(reinterpret_cast<const unsigned char*>(v._text.data()), v._text.size());
    setType(v, t.value());
  }
  static void stringToInteger(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    int64_t value = 0;
    const Reading reading = readSigned(v._text, value);
    if (reading != Reading::number) {
      QELM_THROW_STATIC("CVariant::_stringToInteger",
                        CMessage("Cannot convert variant value '%1' to type '%2'.")
                            << v._text << t.string(),
                        CMessage(notAnInteger(reading)));
    }
    v._integer = value;
    setType(v, t.value());
  }
  // A text that is no endpoint leaves the endpoint as it was.
  static void stringToEndpoint(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._endpoint.setText(v._text);
    setType(v, t.value());
  }
  static void stringToUInteger(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    uint64_t value = 0;
    const Reading reading = readUnsigned(v._text, value);
    if (reading != Reading::number) {
      QELM_THROW_STATIC("CVariant::_stringToUInteger",
                        CMessage("Cannot convert variant value '%1' to type '%2'.")
                            << v._text << t.string(),
                        CMessage(notAnInteger(reading)));
    }
    v._uinteger = value;
    setType(v, t.value());
  }

  // From byte sequence.
  static void bytesToIp(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    CIPAddress address;
    address.set(v._bytes.data(), v._bytes.length());
    const CVariantSubType family = CVariantSubType::type(address.type());
    v._address = address;
    setType(v, t.value(), family.value());
  }
  static void bytesToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = !v._bytes.empty();
    setType(v, t.value());
  }
  static void bytesToTime(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    if (v._bytes.length() != 8) {
      QELM_THROW_STATIC("CVariantConversion::_hexstoreToTime",
                        CMessage("Cannot convert byte sequence '%1' to a time value.") << v._bytes,
                        CMessage("Invalid size."));
    }
    v._time = CTimeT(static_cast<time_t>(bigEndianValue(v._bytes)));
    setType(v, t.value());
  }
  static void bytesToString(CVariant& v, CVariantType t, CVariantSubType, const char* separator) {
    CHexStore shown(v._bytes);
    if (separator != nullptr) shown.setSeparator(separator);
    v._text = shown.string();
    setType(v, t.value());
  }
  static void bytesToInteger(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    if (v._bytes.length() > 8) {
      QELM_THROW_STATIC("CVariantConversion::_hexstoreToInteger",
                        CMessage("Cannot convert byte sequence '%1' to an integer.") << v._bytes,
                        CMessage("Integer overflow."));
    }
    v._integer = static_cast<int64_t>(bigEndianValue(v._bytes));
    setType(v, t.value());
  }
  static void bytesToUInteger(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    if (v._bytes.length() > 8) {
      QELM_THROW_STATIC(
          "CVariantConversion::_hexstoreToUInteger",
          CMessage("Cannot convert byte sequence '%1' to an unsigned integer.") << v._bytes,
          CMessage("Integer overflow."));
    }
    v._uinteger = bigEndianValue(v._bytes);
    setType(v, t.value());
  }

  // From integer and uinteger, and from time where it reads like them.
  static void numberToBytes(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    const uint64_t network = CByteOrderConversion::hton64(numberBits(v));
    v._bytes.assignRaw(reinterpret_cast<const unsigned char*>(&network), sizeof network);
    setType(v, t.value());
  }
  // Only the low 32 bits count, for either family: an IPv6 address gets them as its last 4 bytes.
  static void numberToIp(CVariant& v, CVariantType t, CVariantSubType s, const char*) {
    const int family = CVariantSubType::addressType(s.value());
    const uint32_t low = static_cast<uint32_t>(numberBits(v));
    CIPAddress address(family);
    address += CIPAddress(CByteOrderConversion::hton32(low), family);
    v._address = address;
    setType(v, t.value(), s.value());
  }
  static void integerToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = v._integer > 0;
    setType(v, t.value());
  }
  static void uintegerToBoolean(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._boolean = v._uinteger != 0;
    setType(v, t.value());
  }
  static void numberToTime(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._time = CTimeT(static_cast<time_t>(numberBits(v)));
    setType(v, t.value());
  }
  static void integerToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text = CNumberConversion::fromInt64(v._integer);
    setType(v, t.value());
  }
  static void uintegerToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text = CNumberConversion::fromUInt64(v._uinteger);
    setType(v, t.value());
  }
  static void numberToNumber(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    setNumber(v, t, numberBits(v));
  }

  // From ip endpoint.
  static void endpointToIp(CVariant& v, CVariantType t, CVariantSubType s, const char*) {
    v._address = mappedFor(v._endpoint.ip_address(), s);
    setType(v, t.value(), s.value());
  }
  static void endpointToString(CVariant& v, CVariantType t, CVariantSubType, const char*) {
    v._text = v._endpoint.string();
    setType(v, t.value());
  }

  static uint64_t numberBits(const CVariant& v) {
    switch (static_cast<CVariantType::Code>(v._type.value())) {
      case CVariantType::kTime:
        return bitsOf(v._time);
      case CVariantType::kInteger:
        return static_cast<uint64_t>(v._integer);
      case CVariantType::kUInteger:
        return v._uinteger;
      case CVariantType::kUnknown:
      case CVariantType::kIpAddress:
      case CVariantType::kBoolean:
      case CVariantType::kString:
      case CVariantType::kByteSequence:
      case CVariantType::kEndpoint:
        break;
    }
    assert(false && "only the time and integer rows hold numbers");
    return 0;
  }

  // The integer or uinteger member, as the target type says, takes the 64 bits.
  static void setNumber(CVariant& v, CVariantType t, uint64_t bits) {
    if (t.value() == CVariantType::kInteger) {
      v._integer = static_cast<int64_t>(bits);
    } else {
      assert(t.value() == CVariantType::kUInteger && "numbers go to integer or uinteger");
      v._uinteger = bits;
    }
    setType(v, t.value());
  }

  static const char* notAnInteger(Reading reading) {
    return reading == Reading::none ? "Value is not an integer." : "Value is out of range.";
  }

  // Recognition tests. Each leaves the text as it is (a test that trims trims its own copy) and
  // changes the variant only when the text is of its kind. Every literal of the expression
  // language passes through them, so a test copies the text only where it has to change it.

  // Text in double quotes; a lone double quote counts as quoted (it is the empty string).
  static bool quotedString(const std::string& text, CVariant& v) {
    if (text.empty() || text.front() != '"' || text.back() != '"') return false;
    std::string inner = text;
    trim_left(inner, '"');
    trim_right(inner, '"');
    v._text = std::move(inner);
    setType(v, CVariantType::kString);
    return true;
  }

  static bool booleanWord(const std::string& text, CVariant& v) {
    const bool isTrue = equal_nocase(text, "true");
    if (!isTrue && !equal_nocase(text, "false")) return false;
    v._boolean = isTrue;
    setType(v, CVariantType::kBoolean);
    return true;
  }

  // An address, optionally in brackets and blanks; without touching a variant, as it is also the
  // address part of an endpoint.
  static bool addressText(const std::string& text, CIPAddress& address) {
    // trim_left_set, then trim_right_set; a copy only when there is something to trim.
    const size_t first = text.find_first_not_of("[ \t");
    const size_t last = text.find_last_not_of("] \t");
    const bool bare = first == 0 && last + 1 == text.size();
    std::string trimmed;
    if (!bare && first != std::string::npos && last != std::string::npos && last >= first) {
      trimmed = text.substr(first, last - first + 1);
    }
    return CIPAddress::isIpAddress(bare ? text : trimmed, address);
  }

  static bool ipAddress(const std::string& text, CVariant& v) {
    CIPAddress address;
    if (!addressText(text, address)) return false;
    const CVariantSubType family = CVariantSubType::type(address.type());
    v._address = address;
    setType(v, CVariantType::kIpAddress, family.value());
    return true;
  }

  // "address:port". The port is read as atoi would, but bounded: "4294967365" must not wrap
  // to port 69.
  static bool endpoint(const std::string& whole, CVariant& v) {
    if (whole.find(':') == std::string::npos) return false;
    std::string text = whole;
    trim_right_set(text, " \t");
    std::string portText;
    next_token_right(text, ':', portText);
    if (portText.empty()) return false;
    const int32_t port = CEndpoint::readPort(portText);
    if (port == 0 && portText.front() != '0') return false;
    if (port < 0 || port > 65535) return false;
    CIPAddress address;
    if (!addressText(text, address)) return false;
    v._endpoint = CEndpoint(address, static_cast<uint32_t>(port));
    v._address = address;
    setType(v, CVariantType::kEndpoint);
    return true;
  }

  // A decimal number: the sign, not the size, decides between integer and uinteger.
  static bool number(const std::string& text, CVariant& v) {
    // A number is read to the end of the text, so it ends in a digit; most texts do not.
    if (text.empty() || !isDigit(text.back())) return false;
    const CNumberConversion number(text, 10);
    if (!number.isValid()) return false;
    if (!number.isSigned()) {
      v._uinteger = number.value();
      setType(v, CVariantType::kUInteger);
      return true;
    }
    // In unsigned arithmetic the magnitude of the smallest integer negates without overflow.
    const uint64_t magnitude = number.value();
    v._integer = static_cast<int64_t>(number.isNegative() ? 0 - magnitude : magnitude);
    setType(v, CVariantType::kInteger);
    return true;
  }

  static bool time(const std::string& text, CVariant& v) {
    CTimeT parsed;
    if (!parsed.parseDateUTC(text)) return false;
    v._time = parsed;
    setType(v, CVariantType::kTime);
    return true;
  }

  // "XX-...": a text of this shape is taken for a byte sequence, so a bad digit throws instead of
  // falling through to the later tests.
  static bool byteSequence(const std::string& text, CVariant& v) {
    if (text.size() <= 2 || text[0] == '-' || text[1] == '-' || text[2] != '-') return false;
    CHexStore bytes(v._bytes);
    bytes.assign(text);
    v._bytes = bytes;
    setType(v, CVariantType::kByteSequence);
    return true;
  }

  // "$name".
  static bool functionName(const std::string& text, CVariant& v) {
    if (text.size() <= 1 || text.front() != '$') return false;
    v._text = text;
    setType(v, CVariantType::kString, CVariantSubType::kFunctionName);
    return true;
  }
};

CVariantConversion::CVariantConversion() { _table(); }

void CVariantConversion::convert(CVariant& variant, CVariantType type, CVariantSubType subType,
                                 const char* separator) {
  const Converter cell = _table()[variant._type.value() * 9 + type.value()];
  if (cell == nullptr) {
    QELM_THROW_STATIC("CVariantConversion::convert",
                      CMessage("Cannot convert variant from type '%1' to type '%2'.")
                          << variant._type.string() << type.string(),
                      CMessage("No conversion for this combination."));
  }
  cell(variant, type, subType, separator);
}

void CVariantConversion::assign(CVariantType hint, std::string text, CVariant& variant) {
  if (hint.value() != CVariantType::kUnknown) {
    _require(hint, std::move(text), variant);
    return;
  }
  _guess(std::move(text), variant);
}

// The order decides: "true" is a boolean before anything else may claim it, an address before
// an endpoint (":" is in both), a number before a date, and "$x" is a name only when nothing
// else fits.
void CVariantConversion::_guess(std::string text, CVariant& variant) {
  if (text.empty()) {
    QELM_THROW_STATIC("CVariantConversion::_guess", CMessage("Cannot interpret variant."),
                      CMessage("Type cannot be deduced from an empty value."));
  }
  if (Rules::quotedString(text, variant) || Rules::booleanWord(text, variant) ||
      Rules::ipAddress(text, variant) || Rules::endpoint(text, variant) ||
      Rules::number(text, variant) || Rules::time(text, variant) ||
      Rules::byteSequence(text, variant) || Rules::functionName(text, variant)) {
    return;
  }
  variant._text = std::move(text);
  Rules::setType(variant, CVariantType::kString);
}

void CVariantConversion::_require(CVariantType hint, std::string text, CVariant& variant) {
  const CMessage headline("Cannot assign variant from text.");
  switch (static_cast<CVariantType::Code>(hint.value())) {
    case CVariantType::kUnknown:
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Unknown data type hint '%1'.") << hint.string());
    case CVariantType::kIpAddress:
      if (Rules::ipAddress(text, variant)) return;
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Value '%1' is not an ip address.") << text);
    case CVariantType::kBoolean:
      if (Rules::booleanWord(text, variant)) return;
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Value '%1' is not a boolean value.") << text);
    case CVariantType::kTime:
      if (Rules::time(text, variant)) return;
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Value '%1' is not a time value.") << text);
    case CVariantType::kString:
      // Quotes are dropped whether or not they pair.
      trim_left(text, '"');
      trim_right(text, '"');
      variant._text = std::move(text);
      Rules::setType(variant, CVariantType::kString);
      return;
    case CVariantType::kByteSequence:
      if (Rules::byteSequence(text, variant)) return;
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Value '%1' is not a byte sequence.") << text);
    case CVariantType::kInteger:
    case CVariantType::kUInteger:
      if (Rules::number(text, variant)) return;
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Value '%1' is not an integer.") << text);
    case CVariantType::kEndpoint:
      if (Rules::endpoint(text, variant)) return;
      QELM_THROW_STATIC("CVariant::_require", headline,
                        CMessage("Value '%1' is not an endpoint.") << text);
  }
  assert(false && "a type code is always 0 to 8");
}

bool CVariantConversion::_initTable() {
  using R = Rules;
  const Converter same = R::same;
  const Converter no = _forbiddenConversion;
  // Rows: current type; columns: target type, both in type-code order (unknown, ip address,
  // boolean, time, string, byte sequence, integer, ip endpoint, uinteger).
  const Converter cells[kCells] = {
      // unknown
      same, no, R::unknownToBoolean, no, R::unknownToString, no, no, no, no,
      // ip address
      no, R::ipToIp, R::ipToBoolean, no, R::ipToString, R::ipToBytes, R::ipToInteger,
      R::ipToEndpoint, R::ipToUInteger,
      // boolean
      no, no, same, no, R::booleanToString, R::booleanToBytes, R::booleanToNumber, no,
      R::booleanToNumber,
      // time
      no, no, R::timeToBoolean, same, R::timeToString, R::numberToBytes, R::numberToNumber, no,
      R::numberToNumber,
      // string
      no, R::stringToIp, R::stringToBoolean, R::stringToTime, same, R::stringToBytes,
      R::stringToInteger, R::stringToEndpoint, R::stringToUInteger,
      // byte sequence
      no, R::bytesToIp, R::bytesToBoolean, R::bytesToTime, R::bytesToString, same,
      R::bytesToInteger, no, R::bytesToUInteger,
      // integer
      no, R::numberToIp, R::integerToBoolean, R::numberToTime, R::integerToString,
      R::numberToBytes, same, no, R::numberToNumber,
      // ip endpoint
      no, R::endpointToIp, no, no, R::endpointToString, no, no, same, no,
      // uinteger
      no, R::numberToIp, R::uintegerToBoolean, R::numberToTime, R::uintegerToString,
      R::numberToBytes, R::numberToNumber, no, same,
  };
  Converter* table = _cells();
  for (int i = 0; i < kCells; ++i) table[i] = cells[i];
  return true;
}

void CVariantConversion::_forbiddenConversion(CVariant& variant, CVariantType type,
                                              CVariantSubType, const char*) {
  QELM_THROW_STATIC("CVariantConversion::_forbiddenConversion",
                    CMessage("Cannot convert from type '%1' to '%2'.")
                        << variant._type.string() << type.string(),
                    CMessage("Invalid conversion."));
}

CVariantConversion::Converter* CVariantConversion::_cells() {
  static Converter cells[kCells] = {};
  return cells;
}

const CVariantConversion::Converter* CVariantConversion::_table() {
  // Filled once, on the first call from any thread (a function-local static is initialised
  // exactly once even under concurrent first calls).
  static const bool filled = _initTable();
  (void)filled;
  return _cells();
}
