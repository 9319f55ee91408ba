// The whole process switched to a named locale (every category, as setlocale(LC_ALL, name) does
// in a program that follows its user's locale) for the object's lifetime, and the previous
// locale put back when it goes. Tests run one at a time in their process; not for threads.
#pragma once

#include <string>

namespace testsupport {

/// Locales that scripts/install-deps generates for the tests: a decimal comma (both), a dotless
/// upper-case 'i' (tr_TR).
extern const char* const kDecimalCommaLocales[2];

class ProcessLocale {
 public:
  /// Switches every category to `name`; when the system lacks that locale nothing changes and
  /// active() is false, so that the test can skip with a reason instead of passing unseen.
  explicit ProcessLocale(const std::string& name);
  ~ProcessLocale();
  ProcessLocale(const ProcessLocale&) = delete;
  ProcessLocale& operator=(const ProcessLocale&) = delete;

  bool active() const { return _active; }
  /// What a test prints when it skips for want of the locale.
  std::string missingReason() const;

 private:
  std::string _name;
  std::string _previous;  // setlocale(LC_ALL, nullptr) before the switch
  bool _active = false;
};

}  // namespace testsupport
