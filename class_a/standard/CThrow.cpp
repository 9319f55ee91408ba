/*
 * Turns type info into readable origin text and strips the extension from the recorded source
 * path.
 */
#include "standard/CThrow.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <cxxabi.h>

namespace qelm {

std::string demangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // If demangling fails, the raw mangled name is returned.
  if (status != 0 || !name) return type.name();
  return name.get();
}

std::string throwSiteFile(const char* file) {
  std::string path(file);
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // Only a dot after the last slash counts: "a.b/c" stays whole, "a/b.cpp" becomes "a/b".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path;
}

}  // namespace qelm
