// The C library's number readers and printf's floating-point forms, always by the C locale's
// rules (a '.' as decimal point, ASCII white space, no grouping), whatever locale the process has
// set: configuration files, value files and expressions are written that way and must read the
// same on every machine, also in a program that called setlocale(LC_ALL, "") as Qt and GTK do.
// The process's locale is neither read nor changed. Stateless and thread-safe.
#pragma once

#include <string>

/// strtod in the C locale: leading white space, a sign, then decimal or "0x" hexadecimal digits
/// with an optional exponent, "inf", "infinity" or "nan" in any case. `end` (may be null) gets
/// the first byte not read; errno is set as strtod sets it.
double strtod_c(const char* text, char** end);
/// strtoll in the C locale, with strtoll's radix, end and errno rules.
long long strtoll_c(const char* text, char** end, int radix);
/// strtoull in the C locale, with strtoull's radix, end and errno rules.
unsigned long long strtoull_c(const char* text, char** end, int radix);

/// What snprintf writes for "%.Pg" (`conversion` 'g') or "%.Pf" ('f') with P = `precision` in
/// the C locale: "1.5", never "1,5"; "inf", "-inf", "nan" and "-nan" as glibc writes them. Any
/// other conversion letter is a bug. Throws std::bad_alloc only.
std::string format_double_c(double value, char conversion, int precision);
