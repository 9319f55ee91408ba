/*
 * Answers questions about paths through stat, following links, and lists a directory's entries by
 * wildcard and kind. findFiles first checks that the folder is a directory, then scans it, joins
 * the folder and each name into a path, stats that path, and keeps the entry when its kind matches
 * the mode. The three find shorthands call findFiles with a fixed mode.
 */
#include "standard/CStat.h"

#include "platform/SystemError.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <ace/OS_NS_dirent.h>
#include <ace/OS_NS_stdlib.h>

#include <sys/stat.h>

namespace qelm {
namespace {

// Frees what the directory scan allocated, entry by entry and then the array.
class ScanResult {
 public:
  ScanResult() = default;
  // A failed scan leaves a negative count, so no entry is freed, only the array pointer.
  ~ScanResult() {
    for (int i = 0; i < count; ++i) ACE_OS::free(entries[i]);
    ACE_OS::free(entries);
  }
  ScanResult(const ScanResult&) = delete;
  ScanResult& operator=(const ScanResult&) = delete;

  ACE_DIRENT** entries = nullptr;
  int count = 0;
};

// The folder loses its trailing '/' ("/" stays) so that every entry path has one separator.
std::string entryPrefix(const std::string& directory) {
  std::string folder = directory;
  trim_right(folder, '/');
  if (folder.empty()) return "/";
  return folder + "/";
}

bool statusOf(const std::string& path, struct stat& status) {
  // The empty path is refused without a system call.
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

CStat::~CStat() = default;

bool CStat::exists(const std::string& path) {
  struct stat status {};
  return statusOf(path, status);
}

bool CStat::isDirectory(const std::string& path) {
  struct stat status {};
  return statusOf(path, status) && S_ISDIR(status.st_mode);
}

bool CStat::isFile(const std::string& path) {
  struct stat status {};
  // Any entry that is not a directory counts as a file, devices included.
  return statusOf(path, status) && !S_ISDIR(status.st_mode);
}

void CStat::findFiles(const std::string& directory, const std::string& pattern,
                      std::vector<CDirEnt>& list, int mode) {
  // Checked before the list is cleared, so this throw leaves the caller's list untouched.
  if (!isDirectory(directory)) {
    QELM_THROW_STATIC("CStat::findFiles", CMessage("Cannot stat '%1'.") << directory,
                      CMessage("Not a directory."));
  }
  // Cleared before the scan, so a failed scan leaves the list empty.
  list.clear();

  ScanResult scan;
  // No filter or comparator is passed, so entries come in the system's order, "." and ".."
  // included.
  scan.count = ACE_OS::scandir(directory.c_str(), &scan.entries, nullptr, nullptr);
  if (scan.count < 0) {
    const int code = platform::lastError();  // before building the messages can touch errno
    QELM_THROW_STATIC_SYS("CStat::findFiles", code,
                          CMessage("Cannot enumerate files in directory '%1'.") << directory,
                          CMessage());
  }

  const std::string prefix = entryPrefix(directory);
  for (int i = 0; i < scan.count; ++i) {
    const std::string name = scan.entries[i]->d_name;
    if (!match_wildcard(pattern, name)) continue;
    const std::string path = prefix + name;
    struct stat status {};
    // stat follows links, so a link to nothing has no status and is skipped.
    if (!statusOf(path, status)) continue;
    const bool isDir = S_ISDIR(status.st_mode);
    // A mode other than the three named ones matches no branch and keeps nothing.
    const bool keep =
        (mode == modeFiles && !isDir) || (mode == modeDirectories && isDir) || mode == modeAll;
    if (keep) list.emplace_back(path, name, isDir);
  }
}

void CStat::findRegularFiles(const std::string& directory, const std::string& pattern,
                             std::vector<CDirEnt>& list) {
  findFiles(directory, pattern, list, modeFiles);
}

void CStat::findDirectories(const std::string& directory, const std::string& pattern,
                            std::vector<CDirEnt>& list) {
  findFiles(directory, pattern, list, modeDirectories);
}

void CStat::findEntries(const std::string& directory, const std::string& pattern,
                        std::vector<CDirEnt>& list) {
  findFiles(directory, pattern, list, modeAll);
}

bool CStat::findUpwards(std::string& path, int tries) {
  std::string candidate = path;
  int k = 0;
  // A do-while, so the path is tried once even when `tries` is 0 or negative; with 3 tries the
  // candidates are "target", "../target" and "../../target".
  do {
    if (isDirectory(candidate)) {
      path = candidate;
      return true;
    }
    candidate = "../" + candidate;
    ++k;
  } while (k < tries);
  return false;
}

}  // namespace qelm
