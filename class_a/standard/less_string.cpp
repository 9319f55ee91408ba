#include "standard/less_string.h"

#include <algorithm>

namespace {

signed char folded(char c) {
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return static_cast<signed char>(upper);
}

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
