#include "standard/CLogTarget.h"

#include "standard/CException.h"
#include "standard/CTimeT.h"

#include <utility>

namespace qelm {

namespace {

// The longest run of UTF-8 continuation bytes that one character has.
constexpr size_t kMaxContinuationBytes = 3;

bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// In a time stamp's place when the time has no text: the C locale's shape keeps the columns.
const char kNoTime[] = "--/--/-- --:--:--";
const char kNoDate[] = "--- --- -- --:--:-- ----";

}  // namespace

CLogTarget::CLogTarget(std::string name) : _name(std::move(name)) {}

CLogTarget::~CLogTarget() = default;

std::string CLogTarget::fitText(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  const std::string mark = " [cut, " + std::to_string(text.size()) + " bytes in all]";
  if (room < mark.size()) return mark.substr(0, room);
  size_t kept = room - mark.size();
  for (size_t i = 0; i < kMaxContinuationBytes && kept > 0 && continuesCharacter(text[kept]); ++i) {
    --kept;
  }
  return text.substr(0, kept) + mark;
}

std::string CLogTarget::shownTime(const CTimeT& time, Stamp stamp) {
  const bool asctime = stamp == Stamp::kAsctime;
  try {
    const std::string text = asctime ? time.dateLocal() : time.formatLocal("%x %X");
    if (!text.empty()) return text;
  } catch (const CException&) {
    // "Invalid time.": the message goes out all the same, with the stand-in.
  }
  return asctime ? kNoDate : kNoTime;
}

}  // namespace qelm
