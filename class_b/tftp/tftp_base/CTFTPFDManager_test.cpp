#include "tftp_base/CTFTPFDManager.h"

#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitingThread.h"
#include "tftp_base/CDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::namesIn;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

// A manager over a controller whose log is recorded, and a folder to work in.
class FileManager : public ::testing::Test {
 protected:
  FileManager() : manager(&controller) { controller.log()->registerTarget(&recorder); }
  ~FileManager() override { controller.log()->deregisterTarget(&recorder); }

  CStatePtr session(const std::string& file, bool transmit, bool overwrite = false) {
    CStatePtr s(new CState());
    s->setFile(file);
    s->setTransmit(transmit);
    s->setOverwrite(overwrite);
    return s;
  }

  // The report of what open throws; "" when it opens (the descriptor is closed again).
  std::string openFailure(const CStatePtr& s) {
    try {
      manager.close(manager.open(s));
      return "";
    } catch (const qelm::CException& e) {
      return e.report();
    }
  }

  CClientController controller;
  logtest::RecordingTarget recorder{"rec"};
  CTFTPFDManager manager;
  TempDir dir;
};

TEST_F(FileManager, OpenChoosesTheModeByDirectionAndOverwrite) {
  const Bytes before = {1, 2, 3};
  const std::string existing = dir.file("existing.bin");
  writeFileBytes(existing, before);
  ::mkdir(dir.file("folder").c_str(), 0755);
  const std::string tooLong = dir.file(std::string(300, 'n'));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::string file;
    bool transmit;
    bool overwrite;
    std::string failure;  // "" when the open succeeds
  };
  const Case cases[] = {
      {"receive refuses an existing file", existing, false, false,
       "Cannot open file '" + existing + "'. (File exists)"},
      {"send needs the file", dir.file("missing.bin"), true, false,
       "Cannot open file '" + dir.file("missing.bin") + "'. (No such file or directory)"},
      {"send refuses a folder", dir.file("folder"), true, false,
       "Cannot open file '" + dir.file("folder") + "'. (Is a directory)"},
      {"send refuses a device", "/dev/null", true, false,
       "Cannot open file '/dev/null'. (Not a regular file.)"},
      {"send refuses a FIFO without waiting for a writer", fifo, true, false,
       "Cannot open file '" + fifo + "'. (Not a regular file.)"},
      {"receive into a missing folder", dir.file("nowhere/x.bin"), false, true,
       "Cannot open file '" + dir.file("nowhere/x.bin") + "'. (No such file or directory)"},
      {"send reads an existing file", existing, true, false, ""},
      // Refused when its hidden file is made, not when that would take the name at the end.
      {"receive refuses a name too long for the folder", tooLong, false, true,
       "Cannot open file '" + tooLong + "'. (File name too long)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFailure(session(c.file, c.transmit, c.overwrite)), c.failure);
    EXPECT_EQ(manager.openCount(), 0);
  }
  EXPECT_EQ(readFileBytes(existing), before) << "a refused or reading open changes nothing";
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"existing.bin", "fifo", "folder"}));
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A received file is written under a hidden temporary name and takes its name only when
// committed: until then, and whenever it is dropped, the file it replaces stays as it was.
TEST_F(FileManager, ReceivedFileReplacesItsDestinationOnlyWhenCommitted) {
  const Bytes old = {1, 2, 3};
  const Bytes fresh(700, 'n');
  const std::string path = dir.file("firmware.bin");
  writeFileBytes(path, old);
  ::chmod(path.c_str(), 0640);
  testsupport::setModified(path, 1000000000);
  const ino_t oldInode = statusOf(path).st_ino;

  // Dropped: the temporary file goes, the destination keeps its bytes and time.
  CIDescriptor* dropped = manager.open(session(path, false, true));
  const std::string temporary = dir.file(static_cast<CDescriptor*>(dropped)->temporaryName());
  EXPECT_EQ(temporary.rfind(dir.file(".firmware.bin.part-"), 0), 0u) << temporary;
  EXPECT_EQ(statusOf(temporary).st_mode & 0777, 0640u) << "the replaced file's permissions";
  manager.write(fresh.data(), 0, 700, dropped);
  EXPECT_EQ(readFileBytes(path), old);
  manager.close(dropped);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"firmware.bin"});
  EXPECT_EQ(testsupport::modified(path), 1000000000);
  EXPECT_EQ(manager.openCount(), 0);

  // Committed: one rename puts the whole new file under the name.
  CIDescriptor* done = manager.open(session(path, false, true));
  manager.write(fresh.data(), 0, 700, done);
  manager.commit(done);
  EXPECT_EQ(readFileBytes(path), fresh);
  EXPECT_NE(statusOf(path).st_ino, oldInode);
  EXPECT_EQ(statusOf(path).st_mode & 0777, 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"firmware.bin"});
  EXPECT_EQ(manager.openCount(), 0);

  // A new file: 0644 less the umask.
  const mode_t mask = ::umask(0022);
  ::umask(mask);
  manager.commit(manager.open(session(dir.file("new.bin"), false)));
  EXPECT_EQ(statusOf(dir.file("new.bin")).st_mode & 0777, 0644u & ~mask);
}

TEST_F(FileManager, CommitKeepsLinksDevicesAndFilesItMayNotReplace) {
  const Bytes fresh(100, 'n');
  const std::string target = dir.file("target.bin");
  writeFileBytes(target, {1});
  ASSERT_EQ(::symlink("target.bin", dir.file("link.bin").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.bin", dir.file("dangling.bin").c_str()), 0);

  // Through a link: the file it leads to is replaced, the link stays.
  CIDescriptor* linked = manager.open(session(dir.file("link.bin"), false, true));
  manager.write(fresh.data(), 0, 100, linked);
  manager.commit(linked);
  EXPECT_TRUE(S_ISLNK(statusOf(dir.file("link.bin")).st_mode));
  EXPECT_EQ(readFileBytes(target), fresh);

  // A link that leads nowhere is replaced itself.
  manager.commit(manager.open(session(dir.file("dangling.bin"), false, true)));
  EXPECT_TRUE(S_ISREG(statusOf(dir.file("dangling.bin")).st_mode));

  // A device is written as it is, and stays what it was: a node like /dev/null made here, or a
  // pipe where no such node can be made or used (its reader is open first, so that the write end
  // opens at once).
  const std::string node = dir.makeFolder("dev") + "/null";
  int reader = -1;
  const int usable = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                         ? ::open(node.c_str(), O_WRONLY | O_CLOEXEC)
                         : -1;
  if (usable >= 0) ::close(usable);
  if (usable < 0) {
    ::unlink(node.c_str());
    ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    reader = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
  }
  const mode_t kind = statusOf(node).st_mode & S_IFMT;
  CIDescriptor* device = manager.open(session(node, false, true));
  EXPECT_EQ(static_cast<CDescriptor*>(device)->temporaryName(), "");
  manager.write(fresh.data(), 0, 100, device);
  manager.commit(device);
  EXPECT_EQ(statusOf(node).st_mode & S_IFMT, kind);
  EXPECT_EQ(namesIn(dir.file("dev")), std::vector<std::string>{"null"});
  if (reader >= 0) {
    Bytes got(200);
    EXPECT_EQ(::read(reader, got.data(), got.size()), 100);
    got.resize(100);
    EXPECT_EQ(got, fresh);
    ::close(reader);
  }

  // A file that appears while a download that may not overwrite runs is kept.
  const std::string late = dir.file("late.bin");
  CIDescriptor* refused = manager.open(session(late, false, false));
  manager.write(fresh.data(), 0, 100, refused);
  writeFileBytes(late, {7});
  try {
    manager.commit(refused);
    ADD_FAILURE() << "no exception";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.report(), "Cannot replace file '" + late + "'. (File exists)");
    EXPECT_EQ(e.function(), "CTFTPFDManager::commit");
  }
  EXPECT_EQ(readFileBytes(late), Bytes{7});
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling.bin", "dev", "late.bin",
                                                           "link.bin", "target.bin"}));
  EXPECT_EQ(manager.openCount(), 0);
}

// A link that another user planted in a shared folder such as /tmp leads a download nowhere,
// wherever it stands on the way, as the kernel's rule for such links says (whatever the system's
// setting): the open fails before anything is made, and the file it leads to stays as it was. A
// link of the user's own there still leads to the file it replaces, and stays.
TEST_F(FileManager, DownloadFollowsOnlyTheLinksTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kNobody = 65534;
  const std::string shared = dir.makeFolder("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string secret = dir.makeFolder("secret");
  const std::string victim = secret + "/victim";
  const Bytes before = {1, 2, 3};
  writeFileBytes(victim, before);
  const auto link = [](const std::string& text, const std::string& at, uid_t owner) {
    ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
  };
  link("../secret/victim", shared + "/out.bin", kNobody);
  link(secret, shared + "/folder", kNobody);
  link("shared/out.bin", dir.file("mine.bin"), 0);
  link("../secret/victim", shared + "/own.bin", 0);

  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"another's link", shared + "/out.bin"},
      {"another's link to a folder on the way", shared + "/folder/victim"},
      {"my link to another's", dir.file("mine.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFailure(session(c.file, false, true)),
              "Cannot open file '" + c.file + "'. (Permission denied)");
    EXPECT_EQ(manager.openCount(), 0);
  }
  EXPECT_EQ(readFileBytes(victim), before);
  EXPECT_EQ(namesIn(secret), std::vector<std::string>{"victim"});
  EXPECT_EQ(namesIn(shared), (std::vector<std::string>{"folder", "out.bin", "own.bin"}));

  const Bytes fresh(100, 'n');
  CIDescriptor* own = manager.open(session(shared + "/own.bin", false, true));
  manager.write(fresh.data(), 0, 100, own);
  manager.commit(own);
  EXPECT_TRUE(S_ISLNK(statusOf(shared + "/own.bin").st_mode));
  EXPECT_EQ(readFileBytes(victim), fresh);
  EXPECT_EQ(namesIn(secret), std::vector<std::string>{"victim"});
}

// A FIFO is never waited for: as an upload's source it is refused at once, as a download's
// destination it fails at once when no process reads it, and it is written as it is when one
// does.
TEST_F(FileManager, FifoIsNeverWaitedFor) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool transmit;
    std::string failure;
    int otherEnd;  // what lets a waiting open go
  };
  const Case cases[] = {
      {"an upload's source", true, "Cannot open file '" + fifo + "'. (Not a regular file.)",
       O_WRONLY},
      {"a download's destination that nobody reads", false,
       "Cannot open file '" + fifo + "'. (No process reads from this FIFO.)", O_RDONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CStatePtr s = session(fifo, c.transmit, true);
    std::string failure;
    testsupport::WaitingThread opener([&] { failure = openFailure(s); });
    if (opener.blocks()) {
      ADD_FAILURE() << "the open waits for the FIFO's other end";
      const int other = ::open(fifo.c_str(), c.otherEnd | O_NONBLOCK | O_CLOEXEC);
      opener.join();
      if (other >= 0) ::close(other);
    }
    opener.join();
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(manager.openCount(), 0);
  }

  // Read: the blocks go in, and a full pipe holds a write back as it always did.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  CIDescriptor* out = manager.open(session(fifo, false, true));
  EXPECT_EQ(::fcntl(static_cast<CDescriptor*>(out)->handle(), F_GETFL) & O_NONBLOCK, 0);
  const Bytes fresh(100, 'n');
  manager.write(fresh.data(), 0, 100, out);
  manager.commit(out);
  Bytes got(200);
  EXPECT_EQ(::read(reader, got.data(), got.size()), 100);
  ::close(reader);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"fifo"});
}

// One of /proc's links to a descriptor (what /dev/stdout is when standard output is a pipe)
// names no file by its text ("pipe:[N]"), though the kernel follows it to the open pipe: the
// blocks go into the pipe, and the link is never replaced by a file.
TEST_F(FileManager, ALinkToAnOpenPipeIsWrittenAsThePipe) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string link = dir.file("stdout");
  ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), link.c_str()), 0);
  CIDescriptor* out = manager.open(session(link, false, true));
  const Bytes block(100, 'p');
  manager.write(block.data(), 0, 100, out);
  manager.commit(out);
  Bytes got(200);
  EXPECT_EQ(::read(ends[0], got.data(), got.size()), 100);
  ::close(ends[0]);
  ::close(ends[1]);
  struct stat status {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"stdout"});
}

// What a signal handler calls before the process dies: the temporary files go at once.
TEST_F(FileManager, TemporaryFilesCanBeRemovedFromASignalHandler) {
  CIDescriptor* first = manager.open(session(dir.file("a.bin"), false, true));
  CIDescriptor* second = manager.open(session(dir.file("b.bin"), false, true));
  const std::string firstName = dir.file(static_cast<CDescriptor*>(first)->temporaryName());
  EXPECT_EQ(namesIn(dir.path()).size(), 2u);
  CTFTPFDManager::removeTemporaryFilesNow();
  EXPECT_TRUE(namesIn(dir.path()).empty());
  manager.close(first);
  manager.close(second);

  // A closed one is forgotten: a file that takes its name later is no business of the handler.
  writeFileBytes(firstName, {1});
  CTFTPFDManager::removeTemporaryFilesNow();
  EXPECT_EQ(readFileBytes(firstName), Bytes{1});
}

TEST_F(FileManager, OpenFailureNamesTheManagerAsThrower) {
  try {
    manager.open(session(dir.file("missing.bin"), true));
    FAIL() << "no exception";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.module(), "tftp_base");
    EXPECT_EQ(e.function(), "CTFTPFDManager::open");
    EXPECT_EQ(e.file(), "class_b/tftp/tftp_base/CTFTPFDManager");
    EXPECT_EQ(e.errorCode(), ENOENT);
    EXPECT_EQ(e.object(), &manager);
  }
}

TEST_F(FileManager, WritesAndReadsAtOffsets) {
  const std::string path = dir.file("blocks.bin");
  CIDescriptor* out = manager.open(session(path, false, true));
  const Bytes a(512, 'a');
  const Bytes b(512, 'b');
  const Bytes c(100, 'c');
  manager.write(a.data(), 0, 512, out);
  manager.write(b.data(), 512, 512, out);
  manager.write(c.data(), 1024, 100, out);
  // A block written again at an earlier offset replaces its bytes; the file keeps its size.
  const Bytes again(512, 'B');
  manager.write(again.data(), 512, 512, out);
  EXPECT_EQ(manager.stat(out), 1124);
  // A write after the rewrite lands where it says, not where the rewrite left the file.
  manager.write(c.data(), 1124, 100, out);
  manager.commit(out);

  Bytes expected = a;
  expected.insert(expected.end(), again.begin(), again.end());
  expected.insert(expected.end(), c.begin(), c.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(readFileBytes(path), expected);

  CIDescriptor* in = manager.open(session(path, true));
  unsigned char buffer[512];
  EXPECT_EQ(manager.read(buffer, 0, 512, in), 512u);
  EXPECT_EQ(manager.read(buffer, 512, 512, in), 512u);
  EXPECT_EQ(Bytes(buffer, buffer + 512), again);
  EXPECT_EQ(manager.read(buffer, 1024, 512, in), 200u) << "the last block is short";
  EXPECT_EQ(manager.read(buffer, 1224, 512, in), 0u) << "nothing at the end";
  // A block sent again after a time-out is read again from its offset.
  EXPECT_EQ(manager.read(buffer, 0, 512, in), 512u);
  EXPECT_EQ(Bytes(buffer, buffer + 512), a);
  EXPECT_EQ(static_cast<CDescriptor*>(in)->position(), 512);
  manager.close(in);
}

TEST_F(FileManager, NullDescriptorIsRefused) {
  unsigned char buffer[4] = {};
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* report;
  };
  const Case cases[] = {
      {"read", [&] { manager.read(buffer, 0, 4, nullptr); },
       "Cannot read from file. (Invalid descriptor.)"},
      {"write", [&] { manager.write(buffer, 0, 4, nullptr); },
       "Cannot write file. (Invalid descriptor.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const qelm::CException& e) {
      EXPECT_EQ(e.report(), c.report);
    }
  }
  EXPECT_EQ(manager.stat(nullptr), 0);
  manager.close(nullptr);
  EXPECT_TRUE(recorder.outputs.empty());
}

// Any size a file can have, 4 GiB and more too; a status call that fails gives -1, never a size
// that an empty file could have.
TEST_F(FileManager, StatGivesEverySizeAndAFailureIsLoggedAsWarning) {
  const std::string huge = dir.file("huge.bin");
  writeFileBytes(huge, {});
  ASSERT_EQ(::truncate(huge.c_str(), int64_t{5} << 30), 0) << "a sparse file of 5 GiB";
  const std::string fourLessOne = dir.file("four-less-one.bin");
  writeFileBytes(fourLessOne, {});
  ASSERT_EQ(::truncate(fourLessOne.c_str(), (int64_t{4} << 30) - 1), 0);
  struct Case {
    const char* name;
    std::string file;
    bool closeFirst;
    int64_t size;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"a handle that fails", "/etc/hostname", true, -1,
       "Cannot stat file '/etc/hostname'. (Bad file descriptor)."},
      {"5 GiB", huge, false, int64_t{5} << 30, ""},
      {"4 GiB less one byte", fourLessOne, false, (int64_t{4} << 30) - 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.outputs.clear();
    CIDescriptor* in = manager.open(session(c.file, true));
    auto* file = static_cast<CDescriptor*>(in);
    if (c.closeFirst) ::close(file->handle());
    EXPECT_EQ(manager.stat(in), qelm::CFileOffset(c.size));
    if (c.warning.empty()) {
      EXPECT_TRUE(recorder.outputs.empty());
    } else {
      ASSERT_EQ(recorder.outputs.size(), 1u);
      EXPECT_EQ(recorder.outputs[0].severity, qelm::CException::severityWarning);
      EXPECT_EQ(recorder.outputs[0].module, "tftp_base");
      EXPECT_EQ(recorder.outputs[0].text, c.warning);
    }
    if (c.closeFirst) file->setHandle(ACE_INVALID_HANDLE);
    manager.close(in);
  }
}

TEST_F(FileManager, CreatesMissingDirectoriesOfAReceivedFile) {
  ::mkdir(dir.file("in").c_str(), 0755);
  manager.setCreateDirectoriesEnabled(true);
  CIDescriptor* out = manager.open(session(dir.file("in/new/sub/f.bin"), false));
  manager.commit(out);
  EXPECT_TRUE(std::ifstream(dir.file("in/new/sub/f.bin")).good());
  ASSERT_EQ(recorder.texts().size(), 1u);
  EXPECT_EQ(recorder.texts()[0],
            "Created directory '" + dir.file("in/new/sub") + "' for receiving upload.");
  EXPECT_EQ(recorder.outputs[0].severity, qelm::CException::severityDebug);

  // Nothing to create: no line.
  manager.close(manager.open(session(dir.file("in/new/g.bin"), false)));
  EXPECT_EQ(recorder.texts().size(), 1u);

  // A sending session creates nothing.
  EXPECT_NE(openFailure(session(dir.file("out/x.bin"), true)), "");
  EXPECT_FALSE(std::ifstream(dir.file("out")).good());
}

TEST_F(FileManager, DirectoryCreationFollowsLinuxPaths) {
  writeFileBytes(dir.file("f.bin"), {1});
  struct Case {
    const char* name;
    std::string path;
    std::string report;         // "" when it succeeds
    std::string madeDirectory;  // checked when not empty
  };
  const Case cases[] = {
      {"a file in the way", dir.file("f.bin/x.bin"),
       "Cannot create directory '" + dir.file("f.bin") +
           "'. (Part of this path specification already exists and refers to a file.)",
       ""},
      {"a backslash is part of a name", dir.file("a\\b/x.bin"), "", dir.file("a\\b")},
      {"trailing slashes are dropped", dir.file("t/u//"), "", dir.file("t")},
      {"no folder part", "plain.bin", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report;
    try {
      manager.createDirectories(c.path);
    } catch (const qelm::CException& e) {
      report = e.report();
      EXPECT_EQ(e.function(), "CTFTPFDManager::write");
    }
    EXPECT_EQ(report, c.report);
    if (!c.madeDirectory.empty()) {
      struct stat status {};
      EXPECT_EQ(::stat(c.madeDirectory.c_str(), &status), 0);
      EXPECT_TRUE(S_ISDIR(status.st_mode));
    }
  }

  // A relative path's first folder is created too, below the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_NO_THROW(manager.createDirectories("rel/deeper/x.bin"));
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("rel/deeper")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("t/u"))) << "the last component names the file";
}

TEST_F(FileManager, RequestedNamesAreTrimmedOrRefused) {
  const qelm::CEndpoint peer("192.0.2.1:1069");
  struct Good {
    const char* in;
    const char* out;
  };
  const Good good[] = {{"/../etc/x", "etc/x"}, {"./dir/file.", "dir/file"}, {"plain", "plain"}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.in);
    std::string name = g.in;
    EXPECT_TRUE(manager.massageReqFileName(peer, name));
    EXPECT_EQ(name, g.out);
  }
  const char* bad[] = {"a/../b", "...", "/", ""};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    std::string name = b;
    try {
      manager.massageReqFileName(peer, name);
      ADD_FAILURE() << "accepted";
    } catch (const qelm::CException& e) {
      EXPECT_EQ(e.severity(), qelm::CException::severityWarning);
      EXPECT_EQ(e.message().templateText(), "Refusing connection from %1.");
      EXPECT_EQ(e.report(), "Refusing connection from 192.0.2.1:1069. (File name '" + name +
                                "' looks suspicious.)");
    }
  }
  manager.setCheckNames(false);
  std::string name = "a/../b";
  EXPECT_FALSE(manager.massageReqFileName(peer, name));
  EXPECT_EQ(name, "a/../b");
}

}  // namespace
