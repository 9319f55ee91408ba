// One entry of a directory listing: the full path (the listed directory, "/" and the name), the
// bare name as the directory scan gave it, and whether it is a directory. Ordered by path.
#pragma once

#include <string>

namespace qelm {

class CDirEnt {
 public:
  /// Empty texts, not a directory.
  CDirEnt();
  CDirEnt(const std::string& path, const std::string& fileName, bool directory);
  CDirEnt(const CDirEnt& other);
  CDirEnt& operator=(const CDirEnt& other);
  virtual ~CDirEnt();

  /// The full path; the same text as `path`.
  const std::string& name() const { return _path; }
  const std::string& path() const { return _path; }
  /// The bare name.
  const std::string& fileName() const { return _fileName; }
  bool isDirectory() const { return _directory; }
  void setPath(const std::string& path) { _path = path; }
  void setFileName(const std::string& fileName) { _fileName = fileName; }

  bool operator<(const CDirEnt& other) const { return _path < other._path; }
  bool operator==(const CDirEnt& other) const { return _path == other._path; }
  bool operator!=(const CDirEnt& other) const { return _path != other._path; }

 private:
  std::string _path;
  std::string _fileName;
  bool _directory = false;
};

}  // namespace qelm
