// The message catalogue: a record file of messages, each with a number and its texts in several
// locales, keyed by its English text; `translate` turns a message into the current locale. Not
// locked: load it before threads translate through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "standard/CFileReader.h"
#include "standard/CMessage.h"

namespace qelm {

class CMessageStore : public CFileReader {
 public:
  /// One message of the catalogue: its number and its texts by locale name.
  class CEntry {
   public:
    /// Number -1, no texts.
    CEntry() = default;

    int32_t id() const { return _id; }
    void setId(int32_t id) { _id = id; }
    /// Sets (or replaces) the text of one locale.
    void setText(const std::string& locale, const std::string& text);
    /// The locale's text; else the "en_US" text; else "The system has no text for message number
    /// N." with the entry's number.
    std::string text(const std::string& locale) const;

   private:
    int32_t _id = -1;
    std::map<std::string, std::string> _texts;
  };

  /// Locale "en_US", empty catalogue.
  CMessageStore();
  ~CMessageStore() override;

  /// The locale whose texts `translate` hands out.
  void setLocale(const std::string& locale) { _locale = locale; }

  /// When the message's template is the English text of an entry (byte for byte), the message
  /// takes the entry's number and its text for the current locale as template, keeping its
  /// arguments; otherwise its number becomes -1 and its template stays. Never throws.
  void translate(CMessage& message) const;

 protected:
  void processRecord(const std::string& record, size_t lineNumber) override;
  /// Adds the record's message: "id" (optional number, the first one counts), "en_US" (required,
  /// the first one is the key) and one text per further locale key; an entry with the same
  /// English text is replaced. Throws "Invalid record at line %1 in message locale file." /
  /// "Missing key 'en_US'." without "en_US", and the number conversion's exception for an "id"
  /// that is not a 32-bit number, and std::bad_alloc when memory runs out; the catalogue is then
  /// unchanged.
  void _processRecord(const std::string& record, size_t lineNumber);

 private:
  std::string _locale = "en_US";
  std::map<std::string, CEntry> _catalogue;  // by English text
};

}  // namespace qelm
