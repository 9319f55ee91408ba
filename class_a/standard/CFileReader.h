// Reader of text files made of records: groups of key=value lines separated by blank lines, with
// "#" comment lines. A derived class receives each record with the number of its last line.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

class CFileReader {
 public:
  /// Empty path and directory.
  CFileReader();
  virtual ~CFileReader();
  CFileReader(const CFileReader&) = delete;
  CFileReader& operator=(const CFileReader&) = delete;

  /// Stores the directory and the joined path, opens the file and hands every non-empty record
  /// to `processRecord` with the number of the last line the record consumed (the blank line
  /// after it, or the file's last line; a final LF is followed by one more, empty line).
  /// Throws "Cannot open file '%1'." with the system code when the file cannot be opened or is not
  /// a regular file (EISDIR for a directory, EINVAL for anything else, such as a FIFO, which is
  /// refused without waiting for a writer, or a device), and "Cannot read file '%1'." with the
  /// system code when reading fails
  /// before the end. Whatever `processRecord` throws ends the reading too; records handed over
  /// before the failure keep their effect.
  virtual void execute(const std::string& directory, const std::string& fileName);

  /// The directory without trailing '\', '/' and spaces, "/", then the name without leading ones;
  /// an empty directory gives the name alone.
  static std::string joinPath(const std::string& directory, const std::string& fileName);

  /// The path of the file last given to `execute`.
  const std::string& path() const { return _path; }
  const std::string& directory() const { return _directory; }
  void setDirectory(const std::string& directory) { _directory = directory; }

 protected:
  /// Handles one record: its lines, each ending with LF, without comments and blanks around.
  virtual void processRecord(const std::string& record, size_t lineNumber) = 0;

  /// Reads lines into `record` (emptied first) up to a blank line, the end of the stream or a
  /// read failure, skipping comment lines. Returns the number of lines consumed, comments and
  /// the closing blank line included.
  virtual size_t readRecord(std::istream& stream, std::string& record);

 private:
  std::string _path;
  std::string _directory;
};
