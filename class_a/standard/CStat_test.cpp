/*
 * Tests for CStat against a temporary folder. The listing fixture fills the folder with two files,
 * two folders and a link to nothing, and the tests check how pattern and mode choose entries, how
 * the path of each entry is built, and which exceptions are thrown. Two separate tests cover the
 * path questions and the upward search, which runs from a changed working directory.
 */
#include "standard/CStat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "standard/CException.h"
#include "testsupport/TempDir.h"

namespace qelm {
namespace {

using Names = std::vector<std::string>;

// Sorted, since findFiles returns names in the system's order.
Names sortedNames(const std::vector<CDirEnt>& list) {
  Names names;
  for (const CDirEnt& entry : list) names.push_back(entry.fileName());
  std::sort(names.begin(), names.end());
  return names;
}

// a.so and b.txt are files, x.so and sub are folders, gone.so is a link to nothing.
class CStatListing : public ::testing::Test {
 protected:
  void SetUp() override {
    _folder.write("a.so", "a");
    _folder.write("b.txt", "b");
    _folder.makeFolder("x.so");
    _folder.makeFolder("sub");
    // The link points to a path that never exists, so stat fails on it and it is never listed,
    // although its name matches "*.so".
    ASSERT_EQ(::symlink(_folder.file("nothing").c_str(), _folder.file("gone.so").c_str()), 0);
  }

  testsupport::TempDir _folder;
};

TEST_F(CStatListing, PatternAndModeChooseTheEntries) {
  struct Case {
    const char* name;
    const char* pattern;
    int mode;
    Names expected;
  };
  const Case cases[] = {
      {"files ending in .so", "*.so", CStat::modeFiles, {"a.so"}},
      {"folders ending in .so", "*.so", CStat::modeDirectories, {"x.so"}},
      {"everything ending in .so", "*.so", CStat::modeAll, {"a.so", "x.so"}},
      {"all folders, dot entries included",
       "*",
       CStat::modeDirectories,
       {".", "..", "sub", "x.so"}},
      {"everything", "*", CStat::modeAll, {".", "..", "a.so", "b.txt", "sub", "x.so"}},
      {"one character", "?.txt", CStat::modeFiles, {"b.txt"}},
      {"set", "[ab].*", CStat::modeAll, {"a.so", "b.txt"}},
      {"pattern matches the whole name", "so", CStat::modeAll, {}},
      {"mode 3 keeps nothing", "*", 3, {}},
      {"negative mode keeps nothing", "*", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with a stale entry to show that findFiles replaces the list rather than appending to
    // it.
    std::vector<CDirEnt> list{CDirEnt("stale", "stale", false)};
    CStat::findFiles(_folder.path(), c.pattern, list, c.mode);
    EXPECT_EQ(sortedNames(list), c.expected);
    for (const CDirEnt& entry : list) {
      // Every entry path is the folder, one "/", then the name; name() and path() return the same
      // text.
      EXPECT_EQ(entry.name(), _folder.path() + "/" + entry.fileName());
      EXPECT_EQ(entry.path(), entry.name());
      EXPECT_EQ(entry.isDirectory(), CStat::isDirectory(entry.path())) << entry.path();
    }
  }
}

TEST_F(CStatListing, ShorthandsUseTheirModes) {
  std::vector<CDirEnt> list;
  CStat::findRegularFiles(_folder.path(), "*", list);
  EXPECT_EQ(sortedNames(list), (Names{"a.so", "b.txt"}));
  CStat::findDirectories(_folder.path(), "*", list);
  EXPECT_EQ(sortedNames(list), (Names{".", "..", "sub", "x.so"}));
  CStat::findEntries(_folder.path(), "*.txt", list);
  EXPECT_EQ(sortedNames(list), (Names{"b.txt"}));
}

TEST_F(CStatListing, TrailingSeparatorsOfTheFolderAreNotDoubled) {
  std::vector<CDirEnt> list;
  // Both trailing separators are dropped, so the path holds a single "/".
  CStat::findRegularFiles(_folder.path() + "//", "a.so", list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name(), _folder.path() + "/a.so");
  EXPECT_FALSE(list[0].isDirectory());
}

TEST_F(CStatListing, NotADirectoryThrowsAndLeavesTheList) {
  // A file, a missing path, the empty text and a dangling link all fail the directory check.
  const std::string cases[] = {_folder.file("a.so"), _folder.file("missing"), "",
                               _folder.file("gone.so")};
  for (const std::string& directory : cases) {
    SCOPED_TRACE(directory);
    std::vector<CDirEnt> list{CDirEnt("kept", "kept", false)};
    try {
      CStat::findFiles(directory, "*", list, CStat::modeAll);
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_EQ(e.report(), "Cannot stat '" + directory + "'. (Not a directory.)");
      EXPECT_EQ(e.errorCode(), 0);
      EXPECT_EQ(e.origin(), "static");
      EXPECT_EQ(e.object(), nullptr);
      EXPECT_EQ(e.function(), "CStat::findFiles");
      EXPECT_EQ(e.file(), "class_a/standard/CStat");
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name(), "kept");
  }
}

TEST_F(CStatListing, UnreadableFolderThrowsWithTheSystemCode) {
  // Search permission without read permission: the status is there, the scan is refused. Root
  // reads anything, so the check runs in a child that gives root up first.
  const std::string locked = _folder.makeFolder("locked");
  ASSERT_EQ(::chmod(_folder.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0311), 0);
  // EXPECT_EXIT runs the block in a child process, so dropping root there leaves the test process
  // unchanged; each exit code from 10 to 12 marks a different failure point.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        std::vector<CDirEnt> list{CDirEnt("stale", "stale", false)};
        try {
          CStat::findFiles(locked, "*", list, CStat::modeAll);
          ::_exit(11);
        } catch (const CException& e) {
          const bool ok = e.errorCode() == EACCES && list.empty() &&
                          e.report() == "Cannot enumerate files in directory '" + locked + "'. (" +
                                            CException::systemErrorText(EACCES) + ")";
          ::_exit(ok ? 0 : 12);
        }
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod(locked.c_str(), 0700);
}

// A trailing slash still names the folder, a link counts as what it points to, and a dangling link
// counts as missing.
TEST(CStat, PathQuestions) {
  testsupport::TempDir folder;
  folder.write("file", "x");
  folder.makeFolder("dir");
  ASSERT_EQ(::symlink(folder.file("dir").c_str(), folder.file("to-dir").c_str()), 0);
  ASSERT_EQ(::symlink(folder.file("nothing").c_str(), folder.file("dangling").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    bool exists;
    bool directory;
    bool file;
  };
  const Case cases[] = {
      {"empty text", "", false, false, false},
      {"missing", folder.file("missing"), false, false, false},
      {"file", folder.file("file"), true, false, true},
      {"folder", folder.file("dir"), true, true, false},
      {"folder with trailing slash", folder.file("dir/"), true, true, false},
      {"link to a folder", folder.file("to-dir"), true, true, false},
      {"link to nothing", folder.file("dangling"), false, false, false},
      {"device counts as a file", "/dev/null", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CStat::exists(c.path), c.exists);
    EXPECT_EQ(CStat::isDirectory(c.path), c.directory);
    EXPECT_EQ(CStat::isFile(c.path), c.file);
  }
}

// Works in <temp>/a/b with the folder <temp>/target and the file <temp>/plain two levels up.
TEST(CStat, FindUpwards) {
  testsupport::TempDir folder;
  folder.makeFolder("target");
  folder.write("plain", "x");
  folder.makeFolder("a");
  folder.makeFolder("a/b");
  // The working directory is saved and changed to a/b, so that relative candidates resolve from
  // there.
  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(folder.file("a/b").c_str()), 0);

  struct Case {
    const char* name;
    std::string path;
    int tries;
    bool found;
    std::string result;
  };
  // From a/b, "target" is found on the third candidate, "../../target"; with 2 tries the search
  // stops at "../target". "plain" two levels up is a file, so it never counts as found.
  const Case cases[] = {
      {"two levels up within 3 tries", "target", 3, true, "../../target"},
      {"2 tries stop one level short", "target", 2, false, "target"},
      {"0 tries still test the path once", ".", 0, true, "."},
      {"0 tries test nothing more", "target", 0, false, "target"},
      {"a file two levels up is no folder", "plain", 3, false, "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    EXPECT_EQ(CStat::findUpwards(path, c.tries), c.found);
    EXPECT_EQ(path, c.result);
  }
  ASSERT_EQ(::chdir(saved), 0);
}

}  // namespace
}  // namespace qelm
