// The built-in functions for texts and the clock: LEN, INSTR, STARTSWITH, MATCH, UCASE, LCASE,
// LEFT, RIGHT, MID, DATE, TIME, DAY, MONTH, YEAR, TIME.UTC, TIME.FORMAT.UTC and
// TIME.FORMAT.LOCAL.
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CExpEval.h"
#include "standard/CTimeT.h"
#include "standard/qelm_text.h"

#include <cstring>
#include <ctime>
#include <string>

namespace qelm {

namespace {

// The text of the next argument set into a string value, so its ends are trimmed.
std::string nextTrimmedText(CBuiltinCall& call) {
  return stringFromText(call.next().string()).string();
}

// Every string argument with each byte mapped by `map`; other values unchanged.
void mapStrings(CBuiltinCall& call, CMultiVariant& result, char (*map)(char)) {
  // The lambda takes each argument by value, so the mapping changes a copy and the argument list
  // stays as it was. Each argument gives exactly one result.
  call.forEach([&](CVariant value) {
    if (value.type().value() == CVariantType::kString) {
      std::string text = value.string();
      for (char& c : text) c = map(c);
      value.set(text);
    }
    result.push_back(value);
  });
}

// How one of the local-clock built-ins formats the time.
struct ClockForm {
  const char* defaultFormat;  // the string form
  const char* integerFormat;  // the "integer" form: digits only
  bool dashes;                // "/" becomes "-" in the string form
};

// The local time formatted into 100 bytes; a result that does not fit, like an empty format,
// gives the empty text.
std::string formatNow(const std::string& format) {
  const time_t now = std::time(nullptr);
  struct tm local {};
  // localtime_r fills the caller's struct rather than a shared static one. If the conversion
  // fails, the result is the empty text.
  if (::localtime_r(&now, &local) == nullptr) return std::string();
  char text[100];
  const size_t length = std::strftime(text, sizeof text, format.c_str(), &local);
  return std::string(text, length);
}

// Takes one optional argument. "integer" in any case picks the digits-only format, "string" keeps
// the default format, and any other text is used directly as the strftime format.
void localClock(CBuiltinCall& call, CMultiVariant& result, const ClockForm& form) {
  std::string format = form.defaultFormat;
  bool integer = false;
  if (call.hasMore()) {
    const std::string choice = call.next().string();
    if (equal_nocase(choice, "integer")) {
      format = form.integerFormat;
      integer = true;
    } else if (!equal_nocase(choice, "string")) {
      format = choice;
    }
  }
  call.end();
  std::string text = formatNow(format);
  // The integer form reads the leading decimal digits of the formatted text. For example, TIME at
  // 09:05 formats "%H%M" as "0905", which reads as 905. The sign flag is not used.
  if (integer) {
    bool negative = false;
    const unsigned long long digits =
        read_leading_decimal(text.data(), text.data() + text.size(), negative);
    result.push_back(CVariant(static_cast<int64_t>(digits)));
    return;
  }
  // Only DATE sets dashes. A "/"-separated "%x" text comes back with "-" between its parts.
  if (form.dashes) text = replace_char(text, '/', "-");
  result.push_back(stringFromText(text));
}

// The first argument is read as a time and the second as its format. `local` chooses between local
// and UTC formatting, and the formatted text is set as a string value.
void formatTime(CBuiltinCall& call, CMultiVariant& result, bool local) {
  const CTimeT time = call.next().time();
  const std::string format = call.next().string();
  call.end();
  result.push_back(
      stringFromText(local ? time.formatLocal(format.c_str()) : time.formatUTC(format.c_str())));
}

}  // namespace

void CExpEval::_len(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_len), "LEN", arguments);
  // Each argument is trimmed and then measured in bytes, giving one length per argument. For
  // example, " ab " gives 2.
  call.forEach([&](const CVariant& value) {
    const std::string text = stringFromText(value.string()).string();
    result.push_back(CVariant(static_cast<int64_t>(text.size())));
  });
}

void CExpEval::_instr(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_instr), "INSTR", arguments);
  const std::string text = call.next().string();
  const std::string sought = call.next().string();
  call.end();
  // The result is the 0-based byte offset of the first occurrence, or -1 if there is none. For
  // example, INSTR('abcabc', 'c') gives 2, and an empty sought text gives 0.
  const size_t position = text.find(sought);
  result.push_back(
      CVariant(position == std::string::npos ? int64_t{-1} : static_cast<int64_t>(position)));
}

void CExpEval::_startswith(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_startswith), "STARTSWITH", arguments);
  const std::string text = call.next().string();
  const std::string prefix = call.next().string();
  call.end();
  // Compared like strncmp: a zero byte ends the comparison early.
  if (text.size() < prefix.size() ||
      std::strncmp(text.c_str(), prefix.c_str(), prefix.size()) != 0) {
    result.push_back(CVariant());
    return;
  }
  // On a match the result is the prefix set into a fresh variant, not the whole text. A text
  // shorter than the prefix, or one that differs from it, gives an empty variant.
  CVariant guessed;
  guessed.set(prefix);
  result.push_back(guessed);
}

void CExpEval::_match(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_match), "MATCH", arguments);
  const CVariant value = call.next();
  const std::string pattern = call.next().string();
  call.end();
  // A match gives back the value itself with its type unchanged; no match gives an empty variant.
  result.push_back(match_wildcard(pattern, value.string()) ? value : CVariant());
}

void CExpEval::_ucase(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_ucase), "UCASE", arguments);
  mapStrings(call, result, &ascii_upper);
}

void CExpEval::_lcase(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_lcase), "LCASE", arguments);
  mapStrings(call, result, &ascii_lower);
}

void CExpEval::_left(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_left), "LEFT", arguments);
  const std::string text = nextTrimmedText(call);
  const int32_t count = low32(call.next().integer());
  call.end();
  // A negative count, like one beyond the text, takes all of it.
  result.push_back(stringFromText(count < 0 ? text : text.substr(0, static_cast<size_t>(count))));
}

void CExpEval::_right(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_right), "RIGHT", arguments);
  const std::string text = nextTrimmedText(call);
  const int32_t count = low32(call.next().integer());
  call.end();
  // A negative count would start past the end of the text.
  if (count < 0) call.fail(CMessage("Invalid count %1.") << count);
  // The start is counted back from the end. For example, "hello" with 2 gives start 3 and so "lo",
  // and a count of 9 gives start -4, which takes the whole text.
  const int64_t start = static_cast<int64_t>(text.size()) - count;
  result.push_back(stringFromText(start <= 0 ? text : text.substr(static_cast<size_t>(start))));
}

void CExpEval::_mid(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_mid), "MID", arguments);
  const std::string text = nextTrimmedText(call);
  // The start is cast to unsigned, so a negative start such as -1 becomes 4294967295 and fails the
  // bounds check below.
  const uint32_t start = static_cast<uint32_t>(call.next().integer());
  const int32_t count = low32(call.next().integer());
  call.end(kClientWord);
  // An empty text with start 0 gives the empty text. Without this case, the check below (0 >= 0)
  // would fail.
  if (text.empty() && start == 0) {
    result.push_back(stringFromText(text));
    return;
  }
  if (start >= text.size()) {
    call.fail(CMessage("Position %1 is out of bounds in string %2.", kClientWord) << start << text);
  }
  // A negative count takes the rest of the text. For example, MID('hello', 1, 3) gives "ell", and
  // MID('hello', 1, -1) gives "ello".
  result.push_back(stringFromText(
      text.substr(start, count < 0 ? std::string::npos : static_cast<size_t>(count))));
}

void CExpEval::_date(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_date), "DATE", arguments);
  localClock(call, result, ClockForm{"%x", "%Y%m%d", true});
}

void CExpEval::_time(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_time), "TIME", arguments);
  localClock(call, result, ClockForm{"%X", "%H%M", false});
}

void CExpEval::_day(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_day), "DAY", arguments);
  localClock(call, result, ClockForm{"%A", "%d", false});
}

void CExpEval::_month(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_month), "MONTH", arguments);
  localClock(call, result, ClockForm{"%B", "%m", false});
}

void CExpEval::_year(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_year), "YEAR", arguments);
  // YEAR uses "%Y" for both forms, so its integer form only turns the same digits into a number.
  localClock(call, result, ClockForm{"%Y", "%Y", false});
}

void CExpEval::_timeUTC(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_timeUTC), "TIME.UTC", arguments);
  // Takes no arguments. The result is a CTimeT value, not a text.
  call.end();
  result.push_back(CVariant(CTimeT::now()));
}

void CExpEval::_timeFormatUTC(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_timeFormatUTC), "TIME.FORMAT.UTC", arguments);
  formatTime(call, result, false);
}

void CExpEval::_timeFormatLocal(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_timeFormatLocal), "TIME.FORMAT.LOCAL", arguments);
  formatTime(call, result, true);
}

}  // namespace qelm
