// Test helper: a fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qelm_test {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qelm-standard-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
  }
  ~TempFolder() {
    ::nftw(
        _path.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

  /// Writes the bytes to the named file (below the folder), replacing it.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + target);
    return target;
  }
  /// Makes the named folder (below the folder); its parent must exist.
  std::string makeFolder(const std::string& name) const {
    const std::string target = file(name);
    if (::mkdir(target.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + target);
    return target;
  }

 private:
  std::string _path;
};

}  // namespace qelm_test
