#include "testsupport/ProcessLocale.h"

#include <clocale>

namespace testsupport {

const char* const kDecimalCommaLocales[2] = {"de_DE.UTF-8", "tr_TR.UTF-8"};

ProcessLocale::ProcessLocale(const std::string& name) : _name(name) {
  // The composite name that setlocale gives back restores each category as it was.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  _previous = previous != nullptr ? previous : "C";
  _active = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ProcessLocale::~ProcessLocale() {
  if (_active) std::setlocale(LC_ALL, _previous.c_str());
}

std::string ProcessLocale::missingReason() const {
  return "the locale " + _name + " is not installed here (scripts/install-deps generates it)";
}

}  // namespace testsupport
