#include "standard/c_locale_numbers.h"

#include <locale.h>

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace {

// The readers' own locale object, never installed in any thread. For "C" glibc hands out its
// built-in C locale without allocating, so this cannot fail and nothing is left to free.
locale_t cLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  assert(locale != static_cast<locale_t>(nullptr) && "the C locale always exists");
  return locale;
}

std::chars_format charsFormat(char conversion) {
  assert((conversion == 'g' || conversion == 'f') && "printf's %g or %f");
  return conversion == 'f' ? std::chars_format::fixed : std::chars_format::general;
}

}  // namespace

double strtod_c(const char* text, char** end) { return ::strtod_l(text, end, cLocale()); }

long long strtoll_c(const char* text, char** end, int radix) {
  return ::strtoll_l(text, end, radix, cLocale());
}

unsigned long long strtoull_c(const char* text, char** end, int radix) {
  return ::strtoull_l(text, end, radix, cLocale());
}

std::string format_double_c(double value, char conversion, int precision) {
  // glibc has no snprintf_l; to_chars with a format and a precision is defined as printf's
  // conversion in the C locale. A fixed form of a large number needs over 300 bytes.
  const std::chars_format format = charsFormat(conversion);
  std::string text(64, '\0');
  for (;;) {
    const std::to_chars_result written =
        std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
    if (written.ec == std::errc()) {
      text.resize(static_cast<size_t>(written.ptr - text.data()));
      return text;
    }
    text.resize(text.size() * 2);
  }
}
