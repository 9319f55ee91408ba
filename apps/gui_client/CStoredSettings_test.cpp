// The stored settings file read as text: what QSettings writes reads back the same; hand-made
// and damaged INI text reads as QSettings reads it where that is safe, and a value that Qt would
// turn into another type (the bytes that end the process among them) is no text; typed reads;
// the file replaced without its old entries being read, or left as it was when the new one
// cannot be written whole.
#include "gui_client/CStoredSettings.h"

#include "testsupport/Namespaces.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitingThread.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

std::string shown(const std::optional<QString>& value) {
  return value.has_value() ? "\"" + value->toStdString() + "\"" : "no text";
}

// A value QSettings turns into a list of 2^31 items (std::bad_alloc), and one it turns into a
// polygon of as many points (a crash inside Qt): the file must never reach its reader.
const char* const kBadAlloc = "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";
const char* const kCrash = "@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff\\x41\\x41)";

TEST(CStoredSettings, TextsThatQSettingsWritesReadBackTheSame) {
  const QString texts[] = {
      "",
      "/srv/tftp",
      "  blanks around  ",
      "a, b; c = d",
      "\"quoted\" and \\back\\slashes\\",
      "@first",
      "@@twice",
      "@Variant(not one)",
      QString::fromUtf8(u8"/home/ü/файлы/😀"),
      QString::fromUtf8("tab\there, line\nend, nul") + QChar(0) + "12 and \x7f",
      "[General]",
      "x\\",
      "127.0.0.1:6969",
  };
  const TempDir dir;
  const QString path = QString::fromStdString(dir.file("written.ini"));
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    QFile::remove(path);
    {
      QSettings settings(path, QSettings::IniFormat);
      settings.setValue("Folder", text);
      settings.setValue("List", QStringList{"a", "b"});
      settings.setValue("Number", -1428);
      settings.setValue("Flag", true);
    }
    const CStoredSettings stored = CStoredSettings::read(path);
    EXPECT_EQ(shown(stored.text("Folder")), shown(text));
    EXPECT_EQ(shown(stored.text("List")), "no text");
    EXPECT_EQ(stored.number("Number"), -1428);
    EXPECT_EQ(stored.flag("Flag"), true);
    EXPECT_EQ(shown(stored.text("Missing")), "no text");
  }
}

// INI text a person or another program wrote. Where the row is safe for Qt, QSettings must read
// the same text from it, which checks the reader against Qt's own.
TEST(CStoredSettings, TopLevelEntriesAsQSettingsReadsThem) {
  struct Case {
    const char* name;
    std::string ini;
    std::optional<QString> value;  // of "Key"
    bool safeForQt;
  };
  const Case cases[] = {
      {"before any section", "Key=v\n", "v", true},
      {"blanks, a comment, CR LF", "  Key \t=  v w \t; note\r\n;Key=x\r\n", "v w", true},
      {"[general] in any case, with blanks", "[ gEnErAl ]\nKey=v\n", "v", true},
      {"another section's key", "[Other]\nKey=v\n", std::nullopt, true},
      {"back at the top level", "[Other]\nKey=x\n[General]\nKey=v\n", "v", true},
      {"the later entry", "Key=x\nKey=v\n", "v", true},
      {"a UTF-8 byte order mark is part of the first key", "\xEF\xBB\xBFKey=v\n", std::nullopt,
       true},
      {"bytes read as Latin-1", "Key=\xC3\xBC\n", QString::fromLatin1("\xC3\xBC"), true},
      {"quotes keep blanks, commas and line ends", "Key=\" a, ;b\nc \" d \n", " a, ;b\nc d ", true},
      {"a '\\' joins lines", "Key=a\\\n  b\nOther=c\n", "a  b", true},
      {"escapes", "Key=\\x41\\102\\tC\\q\\x\n", "AB\tC", true},
      {"an escape of 16 bits and more", "Key=\\x10041\\0101\n", "AA", true},
      {"an escape at the end", "Key=a \\x41 \n", "a A", true},
      {"a line without '='", "Key\nKey2=v\n", std::nullopt, true},
      {"a list", "Key=a, b\n", std::nullopt, true},
      {"a text that begins with '@'", "Key=@@x\n", "@x", true},
      {"a text that holds a NUL", "Key=@String(a\\0b)\n", QString("a") + QChar(0) + "b", true},
      {"an '@' that marks nothing", "Key=@x\n", "@x", true},
      {"a byte array", "Key=@ByteArray(x)\n", std::nullopt, true},
      {"a rectangle", "Key=@Rect(1 2 3 4)\n", std::nullopt, true},
      {"invalid", "Key=@Invalid()\n", std::nullopt, true},
      {"a variant that allocates 2^31 items", std::string("Key=") + kBadAlloc + "\n", std::nullopt,
       false},
      {"a variant that crashes", std::string("Key=") + kCrash + "\n", std::nullopt, false},
      {"a variant quoted", std::string("Key=\"") + kBadAlloc + "\"\n", std::nullopt, false},
      {"a variant behind an escaped '@'", "Key=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n",
       std::nullopt, false},
      {"a variant in a list", std::string("Key=a, ") + kBadAlloc + "\n", std::nullopt, false},
      {"a date and time", "Key=@DateTime(\\0\\0\\0\\x10\\0)\n", std::nullopt, false},
  };
  const TempDir dir;
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own: QSettings keeps what it read of a file for as long as the file's size
    // and time look the same.
    const std::string path = dir.write("hand-" + std::to_string(++row) + ".ini", c.ini);
    const CStoredSettings stored = CStoredSettings::read(QString::fromStdString(path));
    EXPECT_EQ(shown(stored.text("Key")), shown(c.value));
    if (c.safeForQt) {
      const QVariant read =
          QSettings(QString::fromStdString(path), QSettings::IniFormat).value("Key");
      const bool text = read.userType() == QMetaType::QString;
      EXPECT_EQ(shown(stored.text("Key")), text ? shown(read.toString()) : shown(std::nullopt))
          << "QSettings reads a " << read.typeName();
    }
  }
}

TEST(CStoredSettings, NumbersAndFlagsOnlyWhenTheWholeTextIsOne) {
  struct Case {
    const char* text;
    std::optional<int> number;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {"1428", 1428, std::nullopt},
      {"-1", -1, std::nullopt},
      {"2147483647", 2147483647, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"12x", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"1", 1, true},
      {"0", 0, false},
      {"true", std::nullopt, true},
      {"FALSE", std::nullopt, false},
      {"yes", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CStoredSettings stored = CStoredSettings::parse(QByteArray("Key=") + c.text + "\n");
    EXPECT_EQ(stored.number("Key"), c.number);
    EXPECT_EQ(stored.flag("Key"), c.flag);
  }
  const CStoredSettings list = CStoredSettings::parse("Key=1, 2\n");
  EXPECT_EQ(list.number("Key"), std::nullopt);
  EXPECT_EQ(list.flag("Key"), std::nullopt);
}

// The old file may hold anything: a value that would end the process if Qt decoded it, in a
// section the program does not use. The new file holds only what is written now, in QSettings'
// own form, with the old file's permissions, at the end of a link to it.
TEST(CStoredSettings, ReplaceWritesANewFileWithoutReadingTheOld) {
  const auto write = [](QSettings& settings) {
    settings.setValue("Blocksize", 1428);
    settings.setValue("Folder", "/srv/tftp");
  };
  const std::string written = "[General]\nBlocksize=1428\nFolder=/srv/tftp\n";
  const TempDir dir;

  const std::string old =
      std::string("[General]\nFolder=") + kCrash + "\n[Other]\nKey=" + kBadAlloc + "\nMore=kept?\n";
  const std::string path = dir.write("settings.conf", old);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(CStoredSettings::replace(QString::fromStdString(path), write));
  EXPECT_EQ(testsupport::readFileText(path), written);
  EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"settings.conf"});
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  const std::string target = dir.write("target.conf", old);
  const std::string link = dir.file("link.conf");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(CStoredSettings::replace(QString::fromStdString(link), write));
  EXPECT_EQ(testsupport::readFileText(target), written);
  struct stat linkStatus {};
  ASSERT_EQ(::lstat(link.c_str(), &linkStatus), 0);
  EXPECT_TRUE(S_ISLNK(linkStatus.st_mode));

  const std::string fresh = dir.file("new/folder/settings.conf");
  ASSERT_TRUE(CStoredSettings::replace(QString::fromStdString(fresh), write));
  EXPECT_EQ(testsupport::readFileText(fresh), written);
}

// Where a save cannot write its new file whole, in a child's private namespaces.
enum class Shortage { kSettingsFolder, kTemporaryFolder, kFileSizeLimit };

// Fills the file system of `folder` up to its last page (4 KiB): room for a lock file, not for
// the settings.
void fillButOnePage(const std::string& folder) {
  const std::string path = folder + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<char> page(4096, 'x');
  off_t size = 0;
  while (fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    size += static_cast<off_t>(page.size());
  }
  if (fd < 0 || size < 4096 || ::ftruncate(fd, size - 4096) != 0) {
    std::fprintf(stderr, "cannot fill %s\n", folder.c_str());
    ::_exit(2);
  }
  ::close(fd);
}

// In a child: the old file in place, the shortage made, the replacement tried. Exits 0 when it
// failed and left the old file alone with nothing beside it.
[[noreturn]] void replaceShortOf(Shortage shortage, const std::string& small,
                                 const std::string& large) {
  std::string error = testsupport::enterPrivateNamespaces();
  if (error.empty()) error = testsupport::mountTmpfs(small, 16384);
  if (!error.empty()) {
    std::fprintf(stderr, "set-up: %s\n", error.c_str());
    ::_exit(2);
  }
  const std::string folder = shortage == Shortage::kSettingsFolder ? small : large;
  const std::string old = "[General]\nBlocksize=1428\nServer0=kept\n";
  const std::string path = folder + "/settings.conf";
  testsupport::writeFileBytes(path, testsupport::Bytes(old.begin(), old.end()));
  fillButOnePage(small);
  if (shortage == Shortage::kTemporaryFolder) ::setenv("TMPDIR", small.c_str(), 1);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlim_t unlimited = limit.rlim_cur;
  if (shortage == Shortage::kFileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Larger than the page and the limit.
  const bool replaced = CStoredSettings::replace(QString::fromStdString(path), [](QSettings& s) {
    s.setValue("Folder", QString(6000, 'f'));
    s.setValue("Server0", "new");
  });
  limit.rlim_cur = unlimited;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::string now = testsupport::readFileText(path);
  std::vector<std::string> names = testsupport::namesIn(folder);
  std::string listed;
  for (const std::string& name : names) listed += name + " ";
  std::fprintf(stderr, "replaced %d, file %zu bytes, folder: %s\n", replaced ? 1 : 0, now.size(),
               listed.c_str());
  const std::vector<std::string> expected =
      folder == small ? std::vector<std::string>{"filler", "settings.conf"}
                      : std::vector<std::string>{"settings.conf"};
  ::_exit(!replaced && now == old && names == expected ? 0 : 3);
}

// A save that cannot write its new file whole leaves the old file as it was, with no new file
// beside it: the settings' file system full (the new file's flush fails, which QSaveFile's
// commit does not look at), the temporary folder's file system full after QSettings' lock file
// (QSettings writes the text there first and calls a cut write done), and the file-size limit,
// which cuts both short.
TEST(CStoredSettings, ReplaceThatCannotWriteTheWholeFileLeavesTheOldOne) {
  const std::string refused = testsupport::privateNamespacesRefused();
  if (!refused.empty()) GTEST_SKIP() << "private namespaces refused: " << refused;
  struct Case {
    const char* name;
    Shortage shortage;
  };
  const Case cases[] = {
      {"the settings folder's file system full", Shortage::kSettingsFolder},
      {"the temporary folder's file system full", Shortage::kTemporaryFolder},
      {"the file-size limit", Shortage::kFileSizeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string small = dir.makeFolder("small");
    const std::string large = dir.makeFolder("large");
    EXPECT_EXIT(replaceShortOf(c.shortage, small, large), ::testing::ExitedWithCode(0),
                "replaced 0");
  }
}

// The dialog names the file without making a QSettings, which would open and read it (and wait
// there for a FIFO's writer): the name must be the one QSettings itself uses.
TEST(CStoredSettings, PathIsTheFileThatQSettingsUses) {
  EXPECT_EQ(CStoredSettings::path(), QSettings().fileName());
}

// Only a regular file holds settings: a FIFO is not waited for, and a folder holds none.
TEST(CStoredSettings, WhatIsNoRegularFileHoldsNoSettingsAndIsNeverWaitedFor) {
  const TempDir dir;
  const std::string fifo = dir.file("fifo.conf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.conf");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    std::optional<QString> server;
    testsupport::WaitingThread reader(
        [&] { server = CStoredSettings::read(QString::fromStdString(path)).text("Server0"); });
    if (reader.blocks()) {
      ADD_FAILURE() << "the read waits for the FIFO's writer";
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        (void)!::write(writer, "Server0=x\n", 10);
        ::close(writer);
      }
    }
    reader.join();
    EXPECT_EQ(shown(server), "no text");
  }
}

}  // namespace
