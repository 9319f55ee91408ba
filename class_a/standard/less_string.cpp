/*
 * Case-insensitive key order: bytes folded by ascii_upper compare as signed values, so bytes 0x80
 * and up sort before ASCII, and equal common parts put the shorter text first.
 */
#include "standard/less_string.h"

#include "standard/qelm_text.h"

#include <algorithm>

namespace {

signed char folded(char c) { return static_cast<signed char>(ascii_upper(c)); }

}  // namespace

bool less_string::compareNoCase(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common && a[i] != '\0' && b[i] != '\0'; ++i) {
    const signed char x = folded(a[i]);
    const signed char y = folded(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}
