/*
 * Tests CFileReader through RecordingReader, which stores each record with the line number it was
 * handed. Each case writes a file into a temporary folder and reads it back. The tests cover how
 * records are split, comments, CRLF and blanks, the joining of directory and name, open failures
 * with their system codes, and a read failure partway through.
 */
#include "standard/CFileReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "standard/CException.h"
#include "testsupport/TempDir.h"

namespace {

using Records = std::vector<std::pair<std::string, size_t>>;

// Keeps every record with its line number.
class RecordingReader : public CFileReader {
 public:
  Records records;

 protected:
  void processRecord(const std::string& record, size_t lineNumber) override {
    records.emplace_back(record, lineNumber);
  }
};

TEST(CFileReader, RecordsAndTheirLineNumbers) {
  struct Case {
    const char* name;
    std::string content;
    Records expected;
  };
  const Case cases[] = {
      {"comment inside a record, final LF adds an empty last line",
       "id=1\n# note\nen_US=A\n\nen_US=B\n",
       {{"id=1\nen_US=A\n", 4}, {"en_US=B\n", 6}}},
      {"indented comment; '#' after text stays in the value",
       " \t# indented\nen_US=A # kept\n",
       {{"en_US=A # kept\n", 3}}},
      {"blank lines at the start and in a row; last line without LF",
       "\n\n \t\nen_US=A\n\n\n\nen_US=B",
       {{"en_US=A\n", 5}, {"en_US=B\n", 8}}},
      {"comments alone make no record", "# a\n# b\n\nen_US=A\n", {{"en_US=A\n", 5}}},
      {"CRLF lines",
       "id=7\r\nen_US=A\r\n\r\nen_US=B\r\n",
       {{"id=7\nen_US=A\n", 3}, {"en_US=B\n", 5}}},
      {"blanks around a line are dropped, inside it kept", "  key = v \t\r\n", {{"key = v\n", 2}}},
      {"empty file", "", {}},
      {"blank lines only", "\n \n\t\n", {}},
  };
  testsupport::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file name is rewritten for every case, and a new reader reads it.
    folder.write("records.txt", c.content);
    RecordingReader reader;
    reader.execute(folder.path(), "records.txt");
    EXPECT_EQ(reader.records, c.expected);
    EXPECT_EQ(reader.path(), folder.path() + "/records.txt");
    EXPECT_EQ(reader.directory(), folder.path());
  }
}

TEST(CFileReader, JoinPath) {
  struct Case {
    const char* directory;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"dir", "name", "dir/name"},
      {"dir\\", "/name", "dir/name"},
      {"dir/ /", " \\/name", "dir/name"},
      {"/", "name", "/name"},
      {"", "name", "name"},
      {"a/b", "c/d", "a/b/c/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
    EXPECT_EQ(CFileReader::joinPath(c.directory, c.name), c.expected);
  }
}

TEST(CFileReader, OpenFailuresCarryTheSystemCode) {
  testsupport::TempDir folder;
  folder.makeFolder("sub");
  // A FIFO without a writer and a link to a device provide the non-regular inputs.
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", folder.file("zero").c_str()), 0);
  struct Case {
    const char* name;
    std::string fileName;
    int code;
  };
  const Case cases[] = {
      {"missing file", "missing.txt", ENOENT},
      // A directory opens for reading on Linux; it must fail here, not loop on failed reads.
      {"directory", "sub", EISDIR},
      // Only a regular file is read: a FIFO would hold the open until a writer came, and a
      // device such as /dev/zero never ends.
      {"FIFO without a writer", "fifo", EINVAL},
      {"link to /dev/zero", "zero", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReader reader;
    try {
      // The trailing "/" on the directory is dropped by joinPath, so the expected path has a
      // single slash.
      reader.execute(folder.path() + "/", c.fileName);
      ADD_FAILURE() << "no exception";
    } catch (const qelm::CException& e) {
      const std::string path = folder.path() + "/" + c.fileName;
      EXPECT_EQ(e.errorCode(), c.code);
      EXPECT_EQ(e.report(), "Cannot open file '" + path + "'. (" +
                                qelm::CException::systemErrorText(c.code) + ")");
      EXPECT_EQ(e.function(), "CFileReader::execute");
      EXPECT_EQ(e.module(), "standard");
      EXPECT_EQ(e.file(), "class_a/standard/CFileReader");
      // The reader itself is the throwing object.
      EXPECT_EQ(e.object(), static_cast<const void*>(&reader));
      EXPECT_EQ(reader.path(), path);
    }
    // A failed open hands over no record in any case.
    EXPECT_TRUE(reader.records.empty());
  }
}

TEST(CFileReader, ReadFailureEndsTheReadingAndIsReported) {
  // /proc/self/mem opens as a regular file, and reading its first page (unmapped) fails with EIO.
  const int probe = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  ::close(probe);

  RecordingReader reader;
  try {
    reader.execute("/proc/self", "mem");
    ADD_FAILURE() << "no exception";
  } catch (const qelm::CException& e) {
    // templateText keeps "%1" unfilled, so the check does not depend on the path.
    EXPECT_EQ(e.message().templateText(), "Cannot read file '%1'.");
    EXPECT_EQ(e.errorCode(), EIO);
    EXPECT_EQ(e.function(), "CFileReader::execute");
  }
  EXPECT_TRUE(reader.records.empty());
}

}  // namespace
