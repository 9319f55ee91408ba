// Key order of the string map: byte order, or an ASCII case-folding order in which "Server" and
// "SERVER" are one key. A plain value with one flag; copying it copies the case rule.
#pragma once

#include <string>

class less_string {
 public:
  explicit less_string(bool caseSensitive = true) : _caseSensitive(caseSensitive) {}

  /// Whether `a` orders before `b`. Case-sensitive: bytes compared as unsigned values over the
  /// common length, a proper prefix first. Otherwise as `compareNoCase`. Never fails.
  bool operator()(const std::string& a, const std::string& b) const {
    return _caseSensitive ? a < b : compareNoCase(a, b);
  }

  /// Walks both texts up to the first NUL byte of either; each pair of bytes is folded to upper
  /// case (a-z only) and compared as signed 8-bit values, the first difference deciding. Without a
  /// difference, `a` orders first exactly when it has fewer bytes than `b`.
  static bool compareNoCase(const std::string& a, const std::string& b);

  bool caseSensitive() const { return _caseSensitive; }

 private:
  bool _caseSensitive;
};
