#include "standard/CFileReader.h"

#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <ext/stdio_filebuf.h>

#include <fcntl.h>

#include <cerrno>

using qelm::CMessage;

CFileReader::CFileReader() = default;

CFileReader::~CFileReader() = default;

std::string CFileReader::joinPath(const std::string& directory, const std::string& fileName) {
  if (directory.empty()) return fileName;
  std::string folder = directory;
  trim_right_set(folder, "\\/ ");
  std::string name = fileName;
  trim_left_set(name, "\\/ ");
  return folder + "/" + name;
}

void CFileReader::execute(const std::string& directory, const std::string& fileName) {
  _directory = directory;
  _path = joinPath(directory, fileName);

  // Only a regular file is read, and the open does not wait: a FIFO would hold it until a writer
  // came, and a device such as /dev/zero never ends. A folder opens for reading on Linux; it
  // fails here with EISDIR, as its open does elsewhere.
  const int fd = qelm::platform::openRegularFile(_path, O_RDONLY);
  if (fd < 0) {
    const int code = qelm::platform::lastError();  // before building the messages can touch errno
    QELM_THROW_SYS("CFileReader::execute", code, CMessage("Cannot open file '%1'.") << _path,
                   CMessage());
  }

  __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in);  // owns and closes the descriptor
  std::istream stream(&buffer);
  size_t lineTotal = 0;
  std::string record;
  int readError = 0;
  while (stream.good()) {
    errno = 0;
    lineTotal += readRecord(stream, record);
    readError = errno;
    if (!record.empty()) processRecord(record, lineTotal);
  }
  // Reading stops at the end of the file or at the first failure; a failure must not pass for a
  // complete catalogue.
  if (!stream.eof()) {
    QELM_THROW_SYS("CFileReader::execute", readError != 0 ? readError : EIO,
                   CMessage("Cannot read file '%1'.") << _path, CMessage());
  }
}

size_t CFileReader::readRecord(std::istream& stream, std::string& record) {
  record.clear();
  size_t count = 0;
  std::string line;
  do {
    std::getline(stream, line);
    trim_left_set(line, " \t");
    ++count;
    if (!line.empty() && line[0] == '#') continue;
    trim_right_set(line, " \r\n\t");
    if (line.empty()) break;
    record += line;
    record += '\n';
  } while (stream.good());
  return count;
}
