// The built-in function VALUE and the value files it reads: key=value lines with an optional
// "<default>" entry.
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CExpEval.h"
#include "platform/RegularFile.h"
#include "standard/qelm_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace qelm {

namespace {

const char kDefaultKey[] = "<default>";

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

[[noreturn]] void cannotOpen(const std::string& name, int error) {
  throwException(QELM_BUILTIN_SITE(_readValue),
                 "static", nullptr, error, CException::severityError,
                 CMessage("Failed to open file '%1' when executing function $VALUE().") << name,
                 CMessage());
}

[[noreturn]] void cannotRead(const std::string& name, int error) {
  throwException(QELM_BUILTIN_SITE(_readValue), "static", nullptr, error, CException::severityError,
                 CMessage("Failed to read file '%1' when executing function $VALUE().") << name,
                 CMessage());
}

// The named file opened for reading lines. Opening does not wait for a FIFO's writer, and only a
// regular file is taken: a folder fails with EISDIR, anything else with EINVAL.
FilePtr openValueFile(const std::string& name) {
  const int fd = qelm::platform::openRegularFile(name, O_RDONLY);
  if (fd < 0) cannotOpen(name, errno);
  FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    cannotOpen(name, error);
  }
  return FilePtr(file);
}

// The next line of the file `name` without its line feed and a carriage return before it. False
// at the end of the file. A read error throws: taken for the end, it would give the default, or
// a value cut short, in place of the file's entry.
bool readLine(FILE* file, const std::string& name, std::string& line) {
  char* buffer = nullptr;
  size_t capacity = 0;
  errno = 0;
  const ssize_t length = ::getline(&buffer, &capacity, file);
  const int error = errno;
  std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  // getline hands out what it read before the error, and the error flag tells of it.
  if (std::ferror(file)) cannotRead(name, error);
  if (length < 0) return false;
  line.assign(buffer, static_cast<size_t>(length));
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return true;
}

// Out of line: the caller's frame lies on the stack at every nested evaluation, and a message's
// temporaries would widen it by kilobytes.
[[noreturn, gnu::noinline]] void gaveNoResult(const CBuiltinCall& call, const std::string& key) {
  call.fail(CMessage("Executing with argument (%1) returned an expression that gave no result.",
                     kClientWord)
            << key);
}

// Leading blanks, then leading tabs, then trailing blanks, then trailing tabs.
void trimKey(std::string& key) {
  trim_left(key, ' ');
  trim_left(key, '\t');
  trim_right(key, ' ');
  trim_right(key, '\t');
}

}  // namespace

bool CExpEval::_readValue(const std::string& fileName, const std::string& key, std::string& value) {
  const FilePtr file = openValueFile(fileName);
  value.clear();
  bool found = false;
  std::string line;
  while (readLine(file.get(), fileName, line)) {
    std::string entryKey;
    if (!next_token(line, '=', entryKey)) continue;
    trimKey(entryKey);
    if (entryKey.empty() || entryKey[0] == '#' || entryKey[0] == ';') continue;
    // The value is the next "="-separated part; a missing one leaves the value text as it is, so
    // a bare key yields the default read before it.
    if (entryKey == kDefaultKey) {
      next_token(line, '=', value);
      found = true;
    }
    if (entryKey == key) {
      next_token(line, '=', value);
      return true;
    }
  }
  return found;
}

void CExpEval::_value(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_value), "VALUE", arguments);
  const std::string fileName = call.next().string();
  const std::string key = call.next().string();
  call.end();
  std::string text;
  // Neither the key nor a default: no value, which fails the call where it is made.
  if (!_readValue(fileName, key, text)) return;
  appendFoundValue(evaluator, call, key, text, result);
}

void appendFoundValue(CExpEval* evaluator, const CBuiltinCall& call, const std::string& key,
                      const std::string& text, CMultiVariant& into) {
  if (is_bracketed(text)) {
    appendNestedResult(evaluator, call, text, into);
    if (into.empty()) gaveNoResult(call, key);
    return;
  }
  // The type is deduced from the text; an empty one cannot be and fails.
  CVariant guessed;
  guessed.set(text);
  into.push_back(guessed);
}

}  // namespace qelm
