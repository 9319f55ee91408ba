/*
 * Checks format_double_c against snprintf for the %g, %.17g and %f forms. It runs on chosen edge
 * values and on 20000 pseudo-random doubles, in the C locale a process starts in.
 */
#include "standard/c_locale_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The stand-in for snprintf must write what snprintf writes in the C locale (the tests run in
// it), for every double: the three forms the library writes, specials and random bit patterns.
TEST(CLocaleNumbers, FormatWritesWhatSnprintfWritesInTheCLocale) {
  struct Form {
    const char* printf;
    char conversion;
    int precision;
  };
  // Precision 6 for %g and %f matches printf's default when no precision is written.
  const Form forms[] = {{"%g", 'g', 6}, {"%.17g", 'g', 17}, {"%f", 'f', 6}};
  const auto expectSame = [&forms](double value) {
    for (const Form& form : forms) {
      // 400 bytes hold the %f form of the largest double, which has over 300 digits before the
      // point.
      char expected[400];
      std::snprintf(expected, sizeof expected, form.printf, value);
      const std::string written = format_double_c(value, form.conversion, form.precision);
      if (written != expected) {
        ADD_FAILURE() << form.printf << " of " << std::hexfloat << value << ": " << written
                      << " where snprintf wrote " << expected;
        // false stops the random loop at the first mismatch instead of reporting thousands.
        return false;
      }
    }
    return true;
  };
  const double specials[] = {0.0,
                             -0.0,
                             0.1,
                             1.5,
                             -2.5e-5,
                             1e-5,
                             1e-4,
                             123456.0,
                             1234567.0,
                             0.5,
                             9.9999995e-5,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
  for (const double value : specials) expectSame(value);

  // A fixed seed makes every run test the same values, so a failure can be reproduced.
  std::mt19937_64 random(55);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Any bits, a float widened (what setFloat writes) and a short decimal.
    const double rounded = std::round(std::ldexp(static_cast<double>(bits % 100000), -10) * 100);
    if (!expectSame(value) || !expectSame(static_cast<float>(value)) ||
        !expectSame(rounded / 100)) {
      break;
    }
  }
}

}  // namespace
