#include "platform/RegularFile.h"

#include "testsupport/TempDir.h"
#include "testsupport/WaitingThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using qelm::platform::findPath;
using qelm::platform::FoundPath;
using qelm::platform::mayFollowLink;
using qelm::platform::mayWriteInto;
using qelm::platform::openRegularFile;
using qelm::platform::PathEntry;
using qelm::platform::resolvePath;

class RegularFile : public ::testing::Test {
 protected:
  testsupport::TempDir temp{"regular-file-"};
  const std::string folder = temp.path();
};

TEST_F(RegularFile, TakesOnlyARegularFileAndSaysWhyNot) {
  const std::string file = temp.write("file", "12345");
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);

  struct stat status {};
  const int fd = openRegularFile(file, O_RDONLY, &status);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(status.st_size, 5);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);

  const int descriptorsBefore = ::dup(0);
  ::close(descriptorsBefore);
  struct Case {
    std::string path;
    int flags;
    int error;
  };
  for (const Case& c :
       {Case{folder, O_RDONLY, EISDIR}, Case{folder + "/fifo", O_RDONLY | O_NONBLOCK, EINVAL},
        Case{folder + "/missing", O_RDONLY, ENOENT}}) {
    errno = 0;
    EXPECT_EQ(openRegularFile(c.path, c.flags), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  // Nothing refused stays open: the next descriptor is the one free before.
  const int next = ::dup(0);
  EXPECT_EQ(next, descriptorsBefore);
  ::close(next);
}

// A FIFO's open waits for its other end; this one never does, so that a FIFO named where a
// regular file belongs is refused at once. A regular file kept is non-blocking only when asked.
TEST_F(RegularFile, NeverWaitsForTheOtherEndOfAFifo) {
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    int flags;
    int error;
    int otherEnd;  // what lets a waiting open go
  };
  for (const Case& c : {Case{"reading", O_RDONLY, EINVAL, O_WRONLY},
                        Case{"writing, nobody reads", O_WRONLY, ENXIO, O_RDONLY}}) {
    SCOPED_TRACE(c.name);
    int result = 0;
    int error = 0;
    testsupport::WaitingThread opener([&] {
      result = openRegularFile(fifo, c.flags);
      error = errno;
    });
    if (opener.blocks()) {
      ADD_FAILURE() << "the open waits for the FIFO's other end";
      const int other = ::open(fifo.c_str(), c.otherEnd | O_NONBLOCK | O_CLOEXEC);
      opener.join();
      if (other >= 0) ::close(other);
    }
    opener.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, c.error);
  }

  const std::string file = temp.write("file", "x");
  for (const int flags : {O_RDONLY, O_RDONLY | O_NONBLOCK, O_WRONLY | O_APPEND}) {
    SCOPED_TRACE(flags);
    const int fd = openRegularFile(file, flags);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), flags & (O_NONBLOCK | O_APPEND));
    ::close(fd);
  }
}

// The kernel's rules for links (fs.protected_symlinks), files and FIFOs (fs.protected_regular,
// fs.protected_fifos, at their strictest level) in shared folders: one user follows, writes into
// or replaces what another owns there only where the kernel would let it. A sticky folder that
// only its group may write is shared for files and FIFOs, not for links.
TEST(SharedFolders, LinksFollowedAndFilesWrittenWhereTheKernelsRulesWould) {
  constexpr uid_t kMe = 1000;
  constexpr uid_t kOther = 2000;
  constexpr uid_t kFolderOwner = 3000;
  struct Case {
    const char* name;
    uid_t owner;  // of the link or file
    mode_t folderMode;
    uid_t folderOwner;
    uid_t user;
    bool followed;  // a link
    bool written;   // a file or FIFO
  };
  const Case cases[] = {
      {"my own in a sticky folder anyone may write", kMe, 01777, kFolderOwner, kMe, true, true},
      {"another's there", kOther, 01777, kFolderOwner, kMe, false, false},
      {"another's there, for root", kOther, 01777, 0, 0, false, false},
      {"another's where others may write but not read", kOther, 01773, kFolderOwner, kMe, false,
       false},
      {"the folder owner's there", kFolderOwner, 01777, kFolderOwner, kMe, true, true},
      {"another's in a folder anyone may write, not sticky", kOther, 0777, kFolderOwner, kMe, true,
       true},
      {"another's in a sticky folder its group may write", kOther, 01775, kFolderOwner, kMe, true,
       false},
      {"another's in a sticky folder only its group may write, for root", kOther, 01770, 0, 0, true,
       false},
      {"the folder owner's in a sticky folder its group may write", kFolderOwner, 01770,
       kFolderOwner, kMe, true, true},
      {"my own in a sticky folder its group may write", kMe, 01770, kFolderOwner, kMe, true, true},
      {"another's in a folder its group may write, not sticky", kOther, 0770, kFolderOwner, kMe,
       true, true},
      {"another's in a sticky folder no one else may write", kOther, 01755, kFolderOwner, kMe, true,
       true},
      {"another's in my own folder", kOther, 0755, kMe, kMe, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat folder {};
    folder.st_mode = S_IFDIR | c.folderMode;
    folder.st_uid = c.folderOwner;
    EXPECT_EQ(mayFollowLink(c.owner, folder, c.user), c.followed) << "a link";
    EXPECT_EQ(mayWriteInto(c.owner, folder, c.user), c.written) << "a file or FIFO";
  }
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

// Links that another user planted in a shared folder stop the walk wherever they stand: at the
// end, on the way, inside another link, with relative and absolute targets; the links the rule
// allows lead where they say.
TEST_F(RegularFile, ResolvingAPathFollowsOnlyTheLinksTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kNobody = 65534;
  const std::string shared = temp.makeFolder("shared", 01777);                      // like /tmp
  const std::string ownedShared = temp.makeFolder("owned-shared", 01777, kNobody);  // nobody's /tmp
  const std::string open = temp.makeFolder("open", 0777);  // anyone may write, not sticky
  const std::string mine = temp.makeFolder("mine");
  const std::string secret = temp.makeFolder("secret");
  temp.write("secret/victim", "root's");

  const auto link = [](const std::string& text, const std::string& at, uid_t owner) {
    ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
  };
  link("../secret/victim", shared + "/relative", kNobody);
  link(secret + "/victim", shared + "/absolute", kNobody);
  link("../secret", shared + "/folder", kNobody);
  link("../shared/relative", mine + "/chain", 0);
  link("../secret/victim", shared + "/own", 0);
  link("../secret/victim", ownedShared + "/owners", kNobody);
  link("../secret/victim", open + "/planted", kNobody);
  link("loop", mine + "/loop", 0);
  link("missing", mine + "/dangling", 0);

  struct Case {
    const char* name;
    std::string path;
    bool followLast;
    int error;
    std::string folder;  // with no error: where the entry is, and its name
    std::string entry;
  };
  // Paths from the test's folder; the folder expected is given by its whole path.
  const Case cases[] = {
      {"another's link at the end", "shared/relative", true, EACCES, "", ""},
      {"another's link with an absolute target", "shared/absolute", true, EACCES, "", ""},
      {"another's link at the end, not followed", "shared/relative", false, 0, shared, "relative"},
      {"another's link on the way", "shared/folder/victim", false, EACCES, "", ""},
      {"another's link on the way of an absolute path", shared + "/folder/victim", false, EACCES,
       "", ""},
      {"my link to another's link", "mine/chain", true, EACCES, "", ""},
      {"my link in the shared folder", "shared/own", true, 0, secret, "victim"},
      {"the folder owner's link", "owned-shared/owners", true, 0, secret, "victim"},
      {"another's link where nothing is sticky", "open/planted", true, 0, secret, "victim"},
      {"back and forth through links", "mine/../shared/./own", true, 0, secret, "victim"},
      {"a loop", "mine/loop", true, ELOOP, "", ""},
      {"a link that leads nowhere", "mine/dangling", true, 0, mine, "missing"},
      {"a file on the way", "secret/victim/x", false, ENOTDIR, "", ""},
      {"a folder by its trailing slash", "mine/", false, 0, mine, "."},
      {"nothing", "", false, ENOENT, "", ""},
  };
  const int start = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(start, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathEntry entry;
    EXPECT_EQ(resolvePath(start, c.path, c.followLast, entry), c.error);
    if (c.error != 0) continue;
    struct stat found {};
    ASSERT_EQ(::fstat(entry.folder(), &found), 0);
    EXPECT_EQ(found.st_ino, statusOf(c.folder).st_ino);
    EXPECT_EQ(entry.name(), c.entry);
  }
  ::close(start);
  EXPECT_EQ(testsupport::readFileText(secret + "/victim"), "root's");
}

// A link on /proc is only what the kernel shows of what it leads to: the old name of a file or
// folder deleted since it was opened ("NAME (deleted)", which anyone who may write in that folder
// can make lead elsewhere), or no name at all. The walk lets the kernel follow it, on the way and
// at the end, and never takes its text for a path.
TEST_F(RegularFile, LinksOnProcAreFollowedByTheKernelNeverByTheirText) {
  const std::string elsewhere = temp.makeFolder("elsewhere");
  const std::string sentinel = temp.write("elsewhere/sentinel", "not this");
  const int file = ::open(temp.write("file", "this").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::unlink((folder + "/file").c_str()), 0);
  ASSERT_EQ(::symlink(sentinel.c_str(), (folder + "/file (deleted)").c_str()), 0);
  const int gone = ::open(temp.makeFolder("gone").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(::rmdir((folder + "/gone").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (folder + "/gone (deleted)").c_str()), 0);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // A number no open in the walk takes: descriptors are handed out lowest first.
  const int closed = ::fcntl(file, F_DUPFD_CLOEXEC, 900);
  ASSERT_GE(closed, 900);
  ::close(closed);
  const auto fd = [](int n) { return "/proc/self/fd/" + std::to_string(n); };
  ASSERT_EQ(::symlink(fd(file).c_str(), (folder + "/mine").c_str()), 0);
  ASSERT_EQ(::symlink(fd(closed).c_str(), (folder + "/closed").c_str()), 0);
  std::string tooMany;
  for (int i = 0; i < 21; ++i) tooMany += "/proc/self/root";  // 42 links

  const auto statusOfFd = [](int n) {
    struct stat status {};
    EXPECT_EQ(::fstat(n, &status), 0);
    return status;
  };
  struct Case {
    const char* name;
    std::string path;
    int error;
    int lead;  // with no error: the descriptor whose file is at the end, or whose folder holds it
    std::string entry;  // the name in that folder; "" for the file itself
  };
  const Case cases[] = {
      {"a deleted file's link", fd(file), 0, file, ""},
      {"the same through /dev/fd", "/dev/fd/" + std::to_string(file), 0, file, ""},
      {"my own link to it", folder + "/mine", 0, file, ""},
      {"a pipe's link", fd(ends[1]), 0, ends[1], ""},
      {"a deleted folder on the way", fd(gone) + "/x", 0, gone, "x"},
      {"a file on the way", fd(file) + "/x", ENOTDIR, -1, ""},
      {"a descriptor not open", folder + "/closed", ENOENT, -1, ""},
      {"links the kernel follows count too", tooMany + "/tmp", ELOOP, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoundPath found;
    ASSERT_EQ(findPath(c.path, found), c.error);
    if (c.error != 0) continue;
    const bool atEnd = c.entry.empty();
    EXPECT_EQ(found.exists, atEnd);
    const struct stat expected = statusOfFd(c.lead);
    const struct stat got = atEnd ? found.status : statusOfFd(found.entry.folder());
    EXPECT_EQ(got.st_ino, expected.st_ino);
    EXPECT_EQ(got.st_dev, expected.st_dev);
    if (!atEnd) {
      EXPECT_EQ(found.entry.name(), c.entry);
    }
  }
  ::close(file);
  ::close(gone);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
