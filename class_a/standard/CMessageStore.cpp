/*
 * Loads the message catalogue from records and translates messages through it. The file reader
 * hands each record to `processRecord`, which turns its key/value pairs into a `CEntry` keyed by
 * its English text. `translate` looks a message's template up in that map and takes the entry's
 * number and its text for `_locale`. A text lookup falls back from the locale to "en_US", then to
 * a fixed sentence naming the number.
 */
#include "standard/CMessageStore.h"

#include "standard/CStringMap.h"
#include "standard/CThrow.h"

#include <new>
#include <utility>

namespace qelm {

void CMessageStore::CEntry::setText(const std::string& locale, const std::string& text) {
  _texts[locale] = text;
}

std::string CMessageStore::CEntry::text(const std::string& locale) const {
  auto found = _texts.find(locale);
  if (found != _texts.end()) return found->second;
  // Entries from `_processRecord` always hold an "en_US" text, so the fixed sentence below applies
  // only to entries built some other way.
  found = _texts.find("en_US");
  if (found != _texts.end()) return found->second;
  return "The system has no text for message number " + std::to_string(_id) + ".";
}

CMessageStore::CMessageStore() = default;

CMessageStore::~CMessageStore() = default;

void CMessageStore::translate(CMessage& message) const {
  const auto found = _catalogue.find(message.templateText());
  if (found == _catalogue.end()) {
    // An unknown template keeps its text; -1 tells the caller that nothing was translated.
    message.setId(-1);
    return;
  }
  message.setId(found->second.id());
  message.setTemplateText(found->second.text(_locale));
}

void CMessageStore::processRecord(const std::string& record, size_t lineNumber) {
  _processRecord(record, lineNumber);
}

void CMessageStore::_processRecord(const std::string& record, size_t lineNumber) {
  CStringMap pairs(false);
  // A record cut short by exhausted memory would give a message with some of its texts missing.
  if (!pairs.parse(record)) throw std::bad_alloc();
  // The entry is built completely before it touches `_catalogue`, so a throw above or below leaves
  // the catalogue as it was.
  CEntry entry;
  entry.setId(pairs.getLong("id", -1));
  // Erased so that the loop below stores no "id" text as if it were a locale.
  pairs.erase("id");
  if (!pairs.contains("en_US")) {
    QELM_THROW("CMessageStore::_processRecord",
               CMessage("Invalid record at line %1 in message locale file.") << lineNumber,
               CMessage("Missing key 'en_US'."));
  }
  const std::string key = pairs.value("en_US");
  for (const auto& pair : pairs) entry.setText(pair.first, pair.second);
  // A later record with the same English text replaces the earlier entry, number and texts
  // together.
  _catalogue.insert_or_assign(key, std::move(entry));
}

}  // namespace qelm
