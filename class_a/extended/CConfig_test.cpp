/*
 * Exercises CConfig against real files in temporary directories. It covers read's refusals with
 * their errno values, its trimming and line ends, and write's refusal of entries that would not
 * read back. It also covers the replacement of the file through a sibling that leaves no trace on
 * failure, merge's line rules and when the merge file goes, and renames with their circle check.
 * FileSizeLimit makes writes fail on demand, and entriesIn shows whether a temporary file stayed
 * behind.
 */
#include "extended/CConfig.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "standard/CException.h"
#include "testsupport/TempDir.h"

namespace qelm {
namespace {

using testsupport::TempDir;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes raw bytes, so a CR, a NUL or a missing final line end reaches the file exactly as given.
void writeText(const std::string& path, const std::string& text) {
  testsupport::writeFileBytes(path, testsupport::Bytes(text.begin(), text.end()));
}

std::string readText(const std::string& path) {
  const testsupport::Bytes bytes = testsupport::readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Counts the entries of a directory; the iterator skips "." and "..", so an empty folder gives 0.
size_t entriesIn(const std::string& directory) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    (void)entry;
    ++count;
  }
  return count;
}

// Makes every write that would grow a file beyond `bytes` fail with EFBIG while it lives (also
// for root, for whom permission bits would not make a write fail).
class FileSizeLimit {
 public:
  // Lowers only the soft limit, which needs no privilege, and ignores SIGXFSZ, whose default
  // action ends the process. With the signal ignored, an oversized write fails with EFBIG and the
  // code under test sees an ordinary error.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_saved);
    _handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = _saved;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_saved);
    ::signal(SIGXFSZ, _handler);
  }

 private:
  rlimit _saved{};
  sighandler_t _handler;
};

// The path stays empty, so write("") and merge's rewrite fail for this configuration until a path
// is set or read. assignText loads the entries from the text.
CConfig configWith(const std::string& text) {
  CConfig config("1.0", "abc1234", "");
  config.assignText(text);
  return config;
}

// Null version and build read as empty texts; ignoresCase being false means that keys differing in
// capitals are different keys.
TEST(CConfig, ConstructionKeepsTextsAndNullReadsEmpty) {
  const CConfig config("1.0", "abc1234", ".");
  EXPECT_EQ(config.version(), "1.0");
  EXPECT_EQ(config.build(), "abc1234");
  EXPECT_EQ(config.fileName(), ".");
  EXPECT_TRUE(config.empty());
  EXPECT_FALSE(config.ignoresCase());

  const CConfig bare(nullptr, nullptr, "");
  EXPECT_EQ(bare.version(), "");
  EXPECT_EQ(bare.build(), "");
}

TEST(CConfig, ReadRefusesWhatIsNotAReadableFileAndKeepsTheEntries) {
  const TempDir dir;
  ::mkdir(dir.file("sub").c_str(), 0755);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    int error;  // errno after the read
  };
  const Case cases[] = {
      {"no path at all", "", ENOENT},
      {"missing file", dir.file("missing.conf"), ENOENT},
      {"current directory", ".", EISDIR},
      {"a directory", dir.file("sub"), EISDIR},
      {"a device", "/dev/null", EINVAL},
      {"a FIFO without a writer", dir.file("fifo"), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CConfig config = configWith("kept=1\n");
    // errno is cleared first, so a value left by an earlier call cannot pass the check.
    errno = 0;
    EXPECT_FALSE(config.read(c.path));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(config.string(), "kept=1\n");
  }
}

TEST(CConfig, ReadReplacesEntriesAndWriteRewritesThemInKeyOrder) {
  const TempDir dir;
  const std::string path = dir.file("app.conf");
  // Traced: "  zeta =  last " trims to zeta=last, and the empty line and the line of blanks add
  // nothing. The tab-wrapped b becomes b=2, "plain" without "=" gets an empty value, and the
  // second b stays as a separate entry.
  writeText(path, "  zeta =  last \n\n\tb\t=\t2\t\n   \na.x=1\nplain\nb=second\n");

  CConfig config = configWith("gone=1\n");
  ASSERT_TRUE(config.read(path));
  EXPECT_EQ(config.fileName(), path);
  EXPECT_FALSE(config.contains("gone"));
  EXPECT_EQ(config.value("zeta"), "last");
  EXPECT_EQ(config.value("b"), "2") << "the first line of a repeated key answers";
  EXPECT_TRUE(config.contains("plain"));

  // An empty path writes to the file that read set. Keys come out sorted, with the two b entries
  // kept in their order.
  ASSERT_TRUE(config.write(""));
  EXPECT_EQ(readText(path), "a.x=1\nb=2\nb=second\nplain=\nzeta=last\n");

  // An empty file reads successfully and leaves no entries.
  writeText(path, "");
  ASSERT_TRUE(config.read(""));
  EXPECT_TRUE(config.empty());
}

// A line end is LF or CR LF, in the configuration and in the merge file alike; a CR elsewhere is
// part of the text.
TEST(CConfig, ACarriageReturnBeforeALineFeedBelongsToTheLineEnd) {
  struct Case {
    const char* name;
    const char* configuration;
    const char* merge;
    const char* entries;
  };
  // Only a CR directly before an LF is taken off, so in "a=x\ry" the CR before y stays in the
  // value, and a line of CR LF alone counts as empty. In the merge case, del c finds no c and
  // changes nothing.
  const Case cases[] = {
      {"CR LF lines", "a=1\r\nb = 2 \r\nplain\r\n", "", "a=1\nb=2\nplain=\n"},
      {"a line of CR alone is empty", "a=1\r\n\r\nb=2\r\n", "", "a=1\nb=2\n"},
      {"a CR inside a line stays", "a=x\ry\r\n", "", "a=x\ry\n"},
      {"merge lines", "a=1\n", "set a=2\r\nadd b=3\r\n\r\ndel c\r\n", "a=2\nb=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string path = dir.file("app.conf");
    writeText(path, c.configuration);
    if (*c.merge != '\0') writeText(dir.file("merge.conf"), c.merge);
    CConfig config = configWith("");
    ASSERT_TRUE(config.read(path));
    // read set the file path, so merge also rewrites the configuration file.
    config.merge(dir.path());
    EXPECT_EQ(config.string(), c.entries);
  }
}

// What `write` puts in the file, `read` must give back entry for entry. A line end inside a key
// or value would end its line early on disk, and what follows it would read back as an entry of
// its own; a "=" in a key splits the line there; the reader trims blanks and tabs (and NUL bytes)
// at the ends of a key or value. Each of those is refused and the file stays as it was; what
// reads back as it is gets written.
TEST(CConfig, WriteTakesOnlyWhatReadGivesBackAsItIs) {
  struct Case {
    const char* name;
    std::string key;
    std::string value;
    bool written;
  };
  const Case cases[] = {
      {"LF in a value", "greeting", "hello\nsystem.plugins=/tmp/x.so", false},
      {"CR LF in a value", "greeting", "hello\r\nx=1", false},
      {"CR in a value", "greeting", "hello\r", false},
      {"LF in a key", "a\nb", "1", false},
      {"CR in a key", "a\r", "1", false},
      {"= in a key", "a=b", "c", false},
      {"a plug-in entry hidden in a key", "system.plugins=evil.so,", "", false},
      {"blank and tab around a value", "k", " padded\t", false},
      {"blank after a key", "timeout ", "5", false},
      {"blank then tab after a key", "timeout \t", "5", false},
      {"tab before a key", "\tkey", "1", false},
      {"blank then tab after a value", "timeout", "5 \t", false},
      {"a value of blanks", "k", "  ", false},
      {"a key of a blank", " ", "1", false},
      {"NUL before a key", std::string("\0k", 2), "1", false},
      {"NUL after a value", "k", std::string("v\0", 2), false},
      {"= in a value", "token", "QUJDRA==", true},
      {"blanks and tabs inside", "a b\tc", "x \t y", true},
      {"an empty value", "plain", "", true},
      {"an empty key", "", "v", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string path = dir.file("app.conf");
    writeText(path, "old=1\n");
    CConfig config = configWith("fine=1\n");
    config.insert(c.key, c.value);
    errno = 0;
    EXPECT_EQ(config.write(path), c.written);
    // Refused or written, the directory holds only app.conf afterwards.
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file is left";
    if (!c.written) {
      EXPECT_EQ(errno, EINVAL);
      EXPECT_EQ(readText(path), "old=1\n");
      continue;
    }
    CConfig back = configWith("");
    ASSERT_TRUE(back.read(path));
    // Comparing as vectors of pairs checks order and duplicates, not just the values found by key.
    EXPECT_EQ(Entries(back.begin(), back.end()), Entries(config.begin(), config.end()));
  }

  // A separator taken over from another map would join the entries into one line.
  const TempDir dir;
  const std::string path = dir.file("app.conf");
  writeText(path, "old=1\n");
  CConfig joined = configWith("a=1\n");
  joined += CStringMap("b=2", ",");
  errno = 0;
  EXPECT_FALSE(joined.write(path));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(readText(path), "old=1\n");
}

TEST(CConfig, WriteNeverCreatesAndRefusesDirectories) {
  const TempDir dir;
  CConfig config = configWith("a=1\n");
  // There is no file at this path, so write fails and creates none; a folder as the path fails too
  // and leaves the folder empty.
  EXPECT_FALSE(config.write(dir.file("new.conf")));
  EXPECT_FALSE(exists(dir.file("new.conf")));
  EXPECT_FALSE(config.write(dir.path()));
  EXPECT_EQ(entriesIn(dir.path()), 0u);

  CConfig unnamed = configWith("a=1\n");
  EXPECT_FALSE(unnamed.write(""));
}

TEST(CConfig, FailedWriteLeavesTheOriginalWhole) {
  const TempDir dir;
  const std::string path = dir.file("app.conf");
  writeText(path, "old=1\n");
  // The text is 205 bytes: "key=", 200 v and a line end. The 64-byte limit makes writing the new
  // file fail with EFBIG before it can take the place of the 6-byte original.
  CConfig config = configWith("key=" + std::string(200, 'v') + "\n");
  {
    // The block ends the limit before the checks run.
    const FileSizeLimit limit(64);
    EXPECT_FALSE(config.write(path));
  }
  EXPECT_EQ(readText(path), "old=1\n");
  EXPECT_EQ(entriesIn(dir.path()), 1u) << "the temporary file is gone";
}

TEST(CConfig, WriteKeepsModeAndReplacesTheFileBehindALink) {
  const TempDir dir;
  const std::string path = dir.file("app.conf");
  writeText(path, "old=1\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(::symlink(path.c_str(), dir.file("link.conf").c_str()), 0);

  CConfig config = configWith("new=2\n");
  // Writing through the link replaces the file it points to, not the link, and carries over mode
  // 0640. Two directory entries mean the link and the file, with no temporary file left.
  ASSERT_TRUE(config.write(dir.file("link.conf")));
  EXPECT_EQ(readText(path), "new=2\n");
  struct stat status;
  ASSERT_EQ(::lstat(dir.file("link.conf").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(CConfig, MergeLineRules) {
  struct Case {
    const char* name;
    const char* before;
    const char* line;
    const char* after;
  };
  // The command is the text before the first blank and must be lower case. The key runs from after
  // that blank to the first "=", and the value is the rest as written, so "set  a=1" has the key "
  // a". An empty key, or a line without a blank, changes nothing.
  const Case cases[] = {
      {"set replaces", "a=1\n", "set a=2", "a=2\n"},
      {"set inserts", "", "set a=2", "a=2\n"},
      {"set keeps every = after the first", "", "set a=1=2", "a=1=2\n"},
      {"set keeps Base64 padding", "", "set site.token=QUJDRA==", "site.token=QUJDRA==\n"},
      {"set without = stores empty", "a=1\n", "set a", "a=\n"},
      {"set takes blanks as they are", "", "set a = 1 ", "a = 1 \n"},
      {"second blank starts the key", "", "set  a=1", " a=1\n"},
      {"add inserts a missing key", "", "add a=1", "a=1\n"},
      {"add leaves an existing key", "a=1\n", "add a=2", "a=1\n"},
      {"del removes every entry", "a=1\na=2\nb=3\n", "del a=whatever", "b=3\n"},
      {"command in capitals", "a=1\n", "SET a=2", "a=1\n"},
      {"line without a blank", "a=1\n", "set", "a=1\n"},
      {"empty key", "a=1\n", "set =2", "a=1\n"},
      {"unknown command", "a=1\n", "put a=2", "a=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    // The extra line end adds an empty line that the merge must skip.
    writeText(dir.file("merge.conf"), std::string(c.line) + "\n\n");
    CConfig config = configWith(c.before);
    // No configuration file path is set, so merge only changes the entries in memory.
    config.merge(dir.path());
    EXPECT_EQ(config.string(), c.after);
  }
}

TEST(CConfig, MergeFileGoesOnlyWhenTheConfigurationWasRewritten) {
  const TempDir dir;
  const std::string mergePath = dir.file("merge.conf");
  const std::string path = dir.file("app.conf");

  CConfig memoryOnly = configWith("a=1\n");
  writeText(mergePath, "set b=2\n");
  // A trailing slash on the folder still finds merge.conf.
  memoryOnly.merge(dir.path() + "/");
  EXPECT_EQ(memoryOnly.string(), "a=1\nb=2\n");
  EXPECT_TRUE(exists(mergePath)) << "no configuration file to rewrite";

  writeText(path, "a=1\n");
  // The 200-byte value makes the rewrite exceed the 64-byte limit below.
  CConfig failing = configWith("a=1\nlong=" + std::string(200, 'v') + "\n");
  failing.setFileName(path);
  {
    const FileSizeLimit limit(64);
    failing.merge(dir.path());
  }
  EXPECT_EQ(readText(path), "a=1\n");
  EXPECT_TRUE(exists(mergePath)) << "the rewrite failed";

  // The merge file, still in place from the first step, now applies and is removed once app.conf
  // is rewritten.
  CConfig config = configWith("a=1\n");
  config.setFileName(path);
  config.merge(dir.path());
  EXPECT_EQ(readText(path), "a=1\nb=2\n");
  EXPECT_FALSE(exists(mergePath));

  // merge.conf is gone now, so this call must leave the entries as they are.
  config.merge(dir.path());
  EXPECT_EQ(config.string(), "a=1\nb=2\n") << "no merge file changes nothing";
}

// A merge file that is not a regular file is left alone like a missing one, at once.
TEST(CConfig, MergeTakesOnlyARegularFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // Opening a FIFO with no writer would block. The link resolves to a device, so the regular-file
  // check looks at what a link points to.
  const Case cases[] = {
      {"a FIFO without a writer",
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
      {"a link to a device",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string path = dir.file("app.conf");
    writeText(path, "a=1\n");
    c.make(dir.file("merge.conf"));
    CConfig config = configWith("");
    ASSERT_TRUE(config.read(path));
    config.merge(dir.path());
    EXPECT_EQ(config.string(), "a=1\n");
    EXPECT_EQ(readText(path), "a=1\n");
    // The two entries are app.conf and the untouched merge.conf.
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "the merge file stays";
  }
}

TEST(CConfig, RenamesMoveValuesOnReadAndMerge) {
  const TempDir dir;
  const std::string path = dir.file("app.conf");
  // Traced: old=7 moves onto the existing new, replacing its 0, and old goes; first follows the
  // chain from first to second to third and ends as third=x.
  writeText(path, "old=7\nnew=0\nfirst=x\n");

  CConfig config = configWith("");
  config.addRename("old", "new");
  config.addRename("first", "second");
  config.addRename("second", "third");
  ASSERT_TRUE(config.read(path));
  EXPECT_EQ(config.string(), "new=7\nthird=x\n");

  // set old=8 puts the value under the old key, the renames move it onto new, and the rewrite
  // stores new=8.
  writeText(dir.file("merge.conf"), "set old=8\n");
  config.merge(dir.path());
  EXPECT_EQ(readText(path), "new=8\nthird=x\n");
}

TEST(CConfig, AddRenameRefusesCircles) {
  CConfig config = configWith("");
  // A rename onto itself is refused at once.
  EXPECT_THROW(config.addRename("a", "a"), CException);
  config.addRename("a", "b");
  config.addRename("b", "c");
  try {
    config.addRename("c", "a");
    FAIL() << "a circle was accepted";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(),
              "Cannot rename configuration key 'c' to 'a'. (The renames would lead in a circle.)");
    EXPECT_EQ(e.module(), "extended");
    EXPECT_EQ(e.function(), "CConfig::addRename");
  }
  // Replacing a's target leaves b to c in place, so c to b would close the circle b, c, b.
  config.addRename("a", "d");  // replaces a -> b
  EXPECT_THROW(config.addRename("c", "b"), CException) << "b -> c is still there";

  // Traced: a=1 follows a to d, b=2 follows b to c, and x=0 comes from the merge. With no file
  // path the result stays in memory and merge.conf remains.
  config.assignText("a=1\nb=2\n");
  const TempDir dir;
  writeText(dir.file("merge.conf"), "set x=0\n");
  config.merge(dir.path());
  EXPECT_EQ(config.string(), "c=2\nd=1\nx=0\n");
}

}  // namespace
}  // namespace qelm
