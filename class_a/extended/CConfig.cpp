#include "extended/CConfig.h"

#include "platform/RegularFile.h"
#include "standard/CThrow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace qelm {
namespace {

const char kMergeFileName[] = "merge.conf";

// Closes `fd` and fails with `error` in errno, whatever the close does to it.
bool failReading(int fd, int error) {
  ::close(fd);
  errno = error;
  return false;
}

// Reads the whole of a regular file; on failure errno tells why (a folder EISDIR, another kind
// of file EINVAL). The open does not wait for a FIFO's writer, which is then refused. Any read
// error fails the whole read; running out of memory throws std::bad_alloc.
bool readRegularFile(const std::string& path, std::string& content) {
  const int fd = qelm::platform::openRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  std::string text;
  char buffer[8192];
  try {
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failReading(fd, errno);
      if (got == 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  content.swap(text);
  return true;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

std::string joinPath(std::string directory, const std::string& name) {
  if (directory.empty()) return name;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory == "/") return directory + name;
  return directory + "/" + name;
}

// Calls `take` with every non-empty line of `text`. A line ends at LF, and a CR right before the
// LF belongs to the line end (a file written with CR LF line ends).
template <class Take>
void forEachLine(const std::string& text, Take take) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    size_t end = feed == std::string::npos ? text.size() : feed;
    if (feed != std::string::npos && end > start && text[end - 1] == '\r') --end;
    if (end > start) take(text.substr(start, end - start));
    start = feed == std::string::npos ? text.size() : feed + 1;
  }
}

// The reader's rule for a configuration text: every non-empty line one entry, through the string
// map's parser. False when memory ran out.
bool parseLines(const std::string& content, CStringMap& entries) {
  bool whole = true;
  forEachLine(content, [&](const std::string& line) { whole = whole && entries.parse(line); });
  return whole;
}

// Whether the text holds a character that ends a line on disk (LF, or CR, which a read takes for
// a line end before an LF).
bool holdsLineEnd(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Whether `text`, the file `write` makes of `entries`, reads back as those entries, each as it
// is: no entry may hold a line end, and the reader's own rule, applied to the text, must give
// every key and value back unchanged (a key with "=" splits elsewhere, blanks and tabs at the ends
// of a key or value are trimmed away). Throws std::bad_alloc when memory runs out.
bool readsBack(const std::string& text, const CStringMap& entries) {
  for (const CStringMap::value_type& entry : entries) {
    if (holdsLineEnd(entry.first) || holdsLineEnd(entry.second)) return false;
  }
  CStringMap back(false);
  if (!parseLines(text, back)) throw std::bad_alloc();
  return static_cast<const CStringMap::Base&>(back) ==
         static_cast<const CStringMap::Base&>(entries);
}

}  // namespace

CConfig::CConfig(const char* version, const char* build, const std::string& path)
    : CStringMap(false),
      _path(path),
      _build(build != nullptr ? build : ""),
      _version(version != nullptr ? version : ""),
      _renames(false) {}

CConfig::~CConfig() = default;

void CConfig::setVersion(const char* version) { _version = version != nullptr ? version : ""; }

void CConfig::setBuild(const char* build) { _build = build != nullptr ? build : ""; }

void CConfig::addRename(const std::string& oldKey, const std::string& newKey) {
  // The walk of _applyRenames ends only when no chain of renames leads back to where it began.
  std::string key = newKey;
  for (;;) {
    if (key == oldKey) {
      QELM_THROW("CConfig::addRename",
                 CMessage("Cannot rename configuration key '%1' to '%2'.") << oldKey << newKey,
                 CMessage("The renames would lead in a circle."));
    }
    const auto next = _renames.find(key);
    if (next == _renames.end()) break;
    key = next->second;
  }
  _renames[oldKey] = newKey;
}

bool CConfig::read(const std::string& path) {
  if (!path.empty()) _path = path;
  if (_path.empty()) {
    errno = ENOENT;  // what opening "" gives
    return false;
  }
  // The entries are replaced only by a file read and parsed whole: a part of it, handed on to a
  // merge, would be written back as the whole configuration.
  try {
    std::string content;
    if (!readRegularFile(_path, content)) return false;
    CStringMap entries(false);
    if (!parseLines(content, entries)) {
      errno = ENOMEM;
      return false;
    }
    Base::swap(entries);
    try {
      _applyRenames();
    } catch (...) {
      Base::swap(entries);
      throw;
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

bool CConfig::write(const std::string& path) {
  if (!path.empty()) _path = path;
  if (_path.empty()) return false;

  // Whatever allocates comes before the new file exists, so that memory running out leaves no
  // file behind.
  std::string target;
  std::vector<char> name;
  std::string text;
  try {
    text = string();
    if (!readsBack(text, *this)) {
      errno = EINVAL;
      return false;
    }
    // A configuration file reached through a symbolic link is replaced where it really lies.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(_path.c_str(), nullptr),
                                                               &std::free);
    if (resolved == nullptr) return false;
    target = resolved.get();
    const size_t slash = target.rfind('/');
    const std::string pattern =
        target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  // Only a regular file that can be read is replaced; the look does not wait for a FIFO.
  struct stat status {};
  const int probe = qelm::platform::openRegularFile(target, O_RDONLY, &status);
  if (probe < 0) return false;
  ::close(probe);

  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written =
      ::fchmod(fd, status.st_mode & 07777) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(name.data(), target.c_str()) != 0) {
    ::unlink(name.data());
    return false;
  }
  return true;
}

void CConfig::merge(const std::string& directory) {
  const std::string mergePath = joinPath(directory, kMergeFileName);
  std::string content;
  if (!readRegularFile(mergePath, content)) return;
  // Memory that runs out while the lines are applied throws before anything is written, so the
  // merge file stays for the next start (its lines give the same result when applied again).
  forEachLine(content, [this](const std::string& line) { _applyMergeLine(line); });
  _applyRenames();
  if (!write(std::string())) return;
  ::unlink(mergePath.c_str());
}

void CConfig::_applyMergeLine(const std::string& line) {
  // command " " key "=" value, the value all of the rest (a "=" in it is its own, as a read takes
  // it); nothing is trimmed.
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return;
  const std::string command = line.substr(0, blank);
  const std::string rest = line.substr(blank + 1);
  const size_t equals = rest.find('=');
  const std::string key = rest.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : rest.substr(equals + 1);
  if (key.empty()) return;
  if (command == "set") {
    (*this)[key] = value;
  } else if (command == "add") {
    if (!contains(key)) insert(key, value);
  } else if (command == "del") {
    erase(key);
  }
}

void CConfig::_applyRenames() {
  bool moved = true;
  while (moved) {
    moved = false;
    for (const value_type& entry : *this) {
      const auto rename = _renames.find(entry.first);
      if (rename == _renames.end()) continue;
      const std::string oldKey = entry.first;
      const std::string value = entry.second;
      (*this)[rename->second] = value;
      erase(oldKey);
      moved = true;
      break;
    }
  }
}

}  // namespace qelm
