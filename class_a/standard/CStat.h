// Questions about paths (exists, directory, file) and wildcard listings of a directory. Paths
// are byte texts taken as they are; relative paths are relative to the working directory.
#pragma once

#include <string>
#include <vector>

#include "standard/CDirEnt.h"

namespace qelm {

class CStat {
 public:
  /// What `findFiles` keeps; any other mode keeps nothing.
  enum Mode : int {
    modeFiles = 0,
    modeDirectories = 1,
    modeAll = 2,
  };

  virtual ~CStat();

  /// False for the empty path; else whether the path's status can be read (links followed).
  static bool exists(const std::string& path);
  /// Whether the path names an existing directory.
  static bool isDirectory(const std::string& path);
  /// Whether the path exists and is not a directory (any other kind of entry counts).
  static bool isFile(const std::string& path);

  /// Replaces the list's contents by the entries of the directory whose names match the wildcard
  /// pattern (`match_wildcard`) and whose kind the mode keeps, in the system's order, "." and ".."
  /// included. An entry's path is the directory, without its trailing '/' ("/" stays), then "/"
  /// and the name. Names whose status cannot be read are skipped.
  /// Throws "Cannot stat '%1'." / "Not a directory." when the directory is not one (the list is
  /// untouched), and "Cannot enumerate files in directory '%1'." with the system code when the
  /// scan fails (the list is then empty).
  static void findFiles(const std::string& directory, const std::string& pattern,
                        std::vector<CDirEnt>& list, int mode);
  /// `findFiles` keeping what is not a directory.
  static void findRegularFiles(const std::string& directory, const std::string& pattern,
                               std::vector<CDirEnt>& list);
  /// `findFiles` keeping directories.
  static void findDirectories(const std::string& directory, const std::string& pattern,
                              std::vector<CDirEnt>& list);
  /// `findFiles` keeping every entry.
  static void findEntries(const std::string& directory, const std::string& pattern,
                          std::vector<CDirEnt>& list);

  /// Tries the path as it is, then with one more "../" in front each time, `tries` times in all
  /// (at least once). On the first directory found the path becomes that candidate and the result
  /// is true; otherwise the path is unchanged and the result false.
  static bool findUpwards(std::string& path, int tries);
};

}  // namespace qelm
