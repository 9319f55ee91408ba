#include "tftp_base/CTFTPFDManager.h"

#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"
#include "testsupport/Namespaces.h"
#include "testsupport/RefusedCalls.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitingThread.h"
#include "testsupport/WithoutTmpfile.h"
#include "tftp_base/CDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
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

  // Opens `file` to receive it (replacing what is there), writes `bytes` and commits, through
  // `files`; the report of what throws, "" when nothing does.
  std::string receive(const std::string& file, const Bytes& bytes, CTFTPFDManager& files) {
    try {
      CIDescriptor* out = files.open(session(file, false, true));
      try {
        files.write(bytes.data(), 0, static_cast<int32_t>(bytes.size()), out);
      } catch (...) {
        files.close(out);
        throw;
      }
      files.commit(out);
      return "";
    } catch (const qelm::CException& e) {
      return e.report();
    }
  }

  // Opens `file` to send it and reads it all through `files`: its bytes as text, or the report of
  // what throws.
  std::string send(const std::string& file, CTFTPFDManager& files) {
    try {
      CIDescriptor* in = files.open(session(file, true));
      std::string got(1 << 16, '\0');
      try {
        got.resize(files.read(reinterpret_cast<unsigned char*>(got.data()), 0,
                              static_cast<int32_t>(got.size()), in));
      } catch (...) {
        files.close(in);
        throw;
      }
      files.close(in);
      return got;
    } catch (const qelm::CException& e) {
      return e.report();
    }
  }

  CClientController controller;
  logtest::RecordingTarget recorder{"rec"};
  CTFTPFDManager manager;
  TempDir dir;
};

// A manager that lets a test act, as another user of a shared folder could, at the points of an
// open after which the folder may hold something else.
class SteppedManager : public CTFTPFDManager {
 public:
  using CTFTPFDManager::CTFTPFDManager;
  using Step = OpenStep;
  std::function<void(Step step, int folder, const std::string& name)> onStep;

 protected:
  void _openReached(OpenStep step, int folder, const std::string& name) override {
    if (onStep) onStep(step, folder, name);
  }
};

constexpr uid_t kNobody = 65534;

// The process's umask while it lives; the one before comes back however a test ends.
struct UmaskFor {
  explicit UmaskFor(mode_t mask) : before(::umask(mask)) {}
  ~UmaskFor() { ::umask(before); }
  UmaskFor(const UmaskFor&) = delete;
  UmaskFor& operator=(const UmaskFor&) = delete;
  const mode_t before;
};

// What a FIFO's writers have put in so far, read without waiting through `reader`.
Bytes pending(int reader) {
  Bytes got;
  unsigned char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.insert(got.end(), buffer, buffer + n);
  }
}

// A symbolic link `at` -> `text` that belongs to `owner`.
void plantLink(const std::string& text, const std::string& at, uid_t owner) {
  ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
  ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
}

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
  EXPECT_EQ(statusOf(temporary).st_mode & 0777, 0600u) << "private until complete";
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

// The hidden file is private from the moment it is made, so that no one can open it while the
// blocks go in; it takes its final permissions (the replaced file's, or a new file's under the
// umask) only when it is complete.
TEST_F(FileManager, HiddenFileIsPrivateUntilItIsComplete) {
  struct Case {
    const char* name;
    mode_t old;  // the replaced file's permissions; 0: nothing to replace
    mode_t umask;
    mode_t final;
  };
  const Case cases[] = {
      {"replacing a file anyone may read", 0644, 022, 0644},
      {"replacing a file its group may read", 0640, 022, 0640},
      {"replacing a private file", 0600, 022, 0600},
      {"a new file", 0, 022, 0644},
      {"a new file under a narrower umask", 0, 027, 0640},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("file" + std::to_string(++number) + ".bin");
    if (c.old != 0) {
      writeFileBytes(path, {1, 2, 3});
      ASSERT_EQ(::chmod(path.c_str(), c.old), 0);
    }
    SteppedManager stepped(&controller);
    mode_t made = 07777;
    stepped.onStep = [&](SteppedManager::Step step, int folder, const std::string& name) {
      struct stat status {};
      if (step != SteppedManager::Step::kHiddenFileMade) return;
      ASSERT_EQ(::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0);
      made = status.st_mode & 07777;
    };
    const UmaskFor mask(c.umask);
    CIDescriptor* out = stepped.open(session(path, false, true));
    const std::string hidden = dir.file(static_cast<CDescriptor*>(out)->temporaryName());
    EXPECT_EQ(made, 0600u) << "as it was made";
    const Bytes fresh(100, 'n');
    stepped.write(fresh.data(), 0, 100, out);
    EXPECT_EQ(statusOf(hidden).st_mode & 07777, 0600u) << "while the blocks go in";
    stepped.commit(out);
    EXPECT_EQ(statusOf(path).st_mode & 07777, c.final);
    EXPECT_EQ(readFileBytes(path), fresh);
  }
}

// A name too long to leave room for the hidden file's ".part-XXXXXX" is cut for the hidden name
// between characters, never inside a UTF-8 sequence, which file systems that keep names as
// characters (exFAT, NTFS) refuse; bytes that are no UTF-8 are cut where the room ends.
TEST_F(FileManager, AHiddenNameIsCutBetweenCharacters) {
  const auto times = [](size_t count, const std::string& piece) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string wen = "\xE6\x96\x87";  // three bytes
  struct Case {
    const char* name;
    std::string file;
    std::string kept;  // of the name in the hidden one
  };
  const Case cases[] = {
      {"three-byte characters", "a" + times(83, wen), "a" + times(80, wen)},
      {"four-byte characters", times(62, "\xF0\x9F\x98\x80"), times(60, "\xF0\x9F\x98\x80")},
      {"a two-byte character at the end of the room", times(241, "x") + "\xC3\xA9" + "yz",
       times(241, "x")},
      {"bytes that are no UTF-8", times(250, "\xE9"), times(242, "\xE9")},
      {"a name that fits", "a" + times(10, wen), "a" + times(10, wen)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedManager stepped(&controller);
    std::string hidden;
    stepped.onStep = [&](SteppedManager::Step step, int, const std::string& name) {
      if (step == SteppedManager::Step::kHiddenFileMade) hidden = name;
    };
    CIDescriptor* out = stepped.open(session(dir.file(c.file), false, true));
    EXPECT_EQ(hidden.substr(0, hidden.size() - 6), "." + c.kept + ".part-");
    const Bytes fresh(10, 'n');
    stepped.write(fresh.data(), 0, 10, out);
    stepped.commit(out);
    EXPECT_EQ(readFileBytes(dir.file(c.file)), fresh);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{c.file});
    ::unlink(dir.file(c.file).c_str());
  }
}

// A POSIX ACL as the kernel takes it in its "system.posix_acl_*" attributes: a version, then each
// entry's tag, permissions and id (the owner's, its group's, the mask's and the others' have none).
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};
constexpr uint16_t kAclUserObj = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;
constexpr uint32_t kAclNoId = 0xffffffffu;

std::string aclBytes(std::initializer_list<AclEntry> entries) {
  const uint32_t version = 2;
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  for (const AclEntry& entry : entries) {
    bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  return bytes;
}

// Gives `folder` the default ACL that `setfacl -d -m u:nobody:rw,g:4242:rw` gives a folder of mode
// 0755, which a file made there inherits; false, with errno, where the file system has no ACLs.
bool giveDefaultAcl(const std::string& folder) {
  const std::string acl = aclBytes({{kAclUserObj, 7, kAclNoId},
                                    {kAclUser, 6, kNobody},
                                    {kAclGroupObj, 5, kAclNoId},
                                    {kAclGroup, 6, 4242},
                                    {kAclMask, 7, kAclNoId},
                                    {kAclOther, 5, kAclNoId}});
  return ::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

// A file's permission bits and its access ACL, as text to compare: "0644", or "0664 acl " and the
// ACL's bytes in hex.
std::string rightsOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  char text[64];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  std::string rights = text;
  char acl[1024];
  const ssize_t length = ::lgetxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
  if (length < 0) return errno == ENODATA ? rights : rights + " " + std::strerror(errno);
  rights += " acl";
  for (ssize_t i = 0; i < length; ++i) {
    std::snprintf(text, sizeof text, " %02x", static_cast<unsigned char>(acl[i]));
    rights += text;
  }
  return rights;
}

// Downloads the new file `name` into `folder` under the umask `mask` through `files`, and makes
// "made-" + `name` there with open(O_CREAT, 0644) under the same umask. "" when the two end with
// the same permissions and ACL, the hidden file gave no one else any right from its making until
// it was complete, and the folder holds the two files and nothing else; else what went wrong.
// `probes` counts the named probes that the open made.
std::string newFileAgainstACreation(const CStatePtr& session, const std::string& folder,
                                    const std::string& name, mode_t mask, CClientController& log,
                                    int& probes) {
  std::string wrong;
  SteppedManager files(&log);
  std::string hidden;
  files.onStep = [&](SteppedManager::Step step, int at, const std::string& made) {
    if (step == SteppedManager::Step::kProbeMade) ++probes;
    if (step != SteppedManager::Step::kHiddenFileMade) return;
    hidden = folder + "/" + made;
    struct stat status {};
    if (::fstatat(at, made.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        (status.st_mode & 077) != 0) {
      wrong += "the hidden file is not private when made: " + rightsOf(hidden) + "; ";
    }
  };
  const UmaskFor umask(mask);
  const std::string made = folder + "/made-" + name;
  const int creation = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (creation < 0) return "open(O_CREAT): " + std::string(std::strerror(errno));
  ::close(creation);
  try {
    CIDescriptor* out = files.open(session);
    const Bytes fresh(100, 'n');
    files.write(fresh.data(), 0, 100, out);
    struct stat status {};
    if (::lstat(hidden.c_str(), &status) != 0 || (status.st_mode & 077) != 0) {
      wrong += "the hidden file is not private while the blocks go in: " + rightsOf(hidden) + "; ";
    }
    files.commit(out);
  } catch (const qelm::CException& e) {
    return wrong + e.report();
  }
  if (rightsOf(folder + "/" + name) != rightsOf(made)) {
    wrong += "downloaded " + rightsOf(folder + "/" + name) + ", made " + rightsOf(made) + "; ";
  }
  const std::vector<std::string> left = namesIn(folder);
  if (left != std::vector<std::string>{"made-" + name, name}) {
    wrong += "the folder holds " + std::to_string(left.size()) + " names; ";
  }
  return wrong;
}

// A new file ends with exactly the permissions and ACL that a file made in its folder with
// open(O_CREAT, 0644) gets there: the umask's, or where the folder has a default ACL (which the
// kernel applies in the umask's place) what that ACL grants; and it is private to the user until
// it is complete. Also where the file system makes no unnamed files: a named file made to learn
// the rights then goes at once, and a signal handler removes it too while it stays.
TEST_F(FileManager, NewFileGetsWhatACreationInItsFolderGets) {
  const std::string plain = dir.makeFolder("plain");
  const std::string granting = dir.makeFolder("granting");
  // Group 4242 may write there, whatever the umask.
  const std::string acl = aclBytes({{kAclUserObj, 6, kAclNoId},
                                    {kAclGroupObj, 4, kAclNoId},
                                    {kAclGroup, 6, 4242},
                                    {kAclMask, 6, kAclNoId},
                                    {kAclOther, 4, kAclNoId}});
  if (::setxattr(granting.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  struct Case {
    const char* name;
    std::string folder;
    mode_t mask;
  };
  const Case cases[] = {
      {"a plain folder, umask 022", plain, 022},
      {"a plain folder, umask 077", plain, 077},
      {"a folder with a default ACL, umask 022", granting, 022},
      {"a folder with a default ACL, umask 077", granting, 077},
  };
  const auto everyCase = [&](const std::string& way, int& probes) {
    std::string wrong;
    for (const Case& c : cases) {
      const std::string name = way + std::to_string(c.mask) + ".bin";
      const std::string file = c.folder + "/" + name;
      const std::string text =
          newFileAgainstACreation(session(file, false), c.folder, name, c.mask, controller, probes);
      if (!text.empty()) wrong += std::string(c.name) + ": " + text + "\n";
      ::unlink(file.c_str());
      ::unlink((c.folder + "/made-" + name).c_str());
    }
    return wrong;
  };
  int probes = 0;
  EXPECT_EQ(everyCase("unnamed", probes), "");
  EXPECT_EQ(probes, 0) << "a named probe where the kernel makes unnamed files";

  EXPECT_EQ(testsupport::runWithoutTmpfile([&] {
              int named = 0;
              std::string wrong = everyCase("named", named);
              if (named != 4) wrong += std::to_string(named) + " named probes\n";
              // A signal handler called while the probe stays removes it with the hidden file.
              SteppedManager files(&controller);
              files.onStep = [&](SteppedManager::Step step, int, const std::string&) {
                if (step != SteppedManager::Step::kProbeMade) return;
                CTFTPFDManager::removeTemporaryFilesNow();
                if (!namesIn(plain).empty()) wrong += "a signal left the probe\n";
              };
              try {
                files.close(files.open(session(plain + "/signal.bin", false)));
              } catch (const qelm::CException& e) {
                wrong += e.report() + "\n";
              }
              if (!namesIn(plain).empty()) wrong += "the folder is not empty after all\n";
              return wrong;
            }),
            "");
}

// A hidden file that cannot be removed (a folder with a file in it has taken its name here)
// stays, and a warning in the log names it with the system's reason; one that someone else removed
// first leaves nothing to tell of. The failure that ended the download is reported as before. The
// named file that tells a new file's rights, where the file system makes no unnamed files, goes
// by the same rule, and the download goes on.
TEST_F(FileManager, AHiddenFileThatStaysIsNamedInTheLog) {
  // As the kernel shows the folder, whatever link leads to it.
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  using Step = SteppedManager::Step;
  struct Case {
    const char* name;
    Step step;            // where the file in question is made
    bool gone;            // someone else removed it; else a folder took its name
    bool commit;          // else the download is closed unfinished
    bool appears;         // a file appears under the name before the commit
    std::string failure;  // what the end throws; "" for none
  };
  const Case cases[] = {
      {"a download closed unfinished", Step::kHiddenFileMade, false, false, false, ""},
      {"a download whose rename fails", Step::kHiddenFileMade, false, true, true,
       "Cannot replace file '" + dir.file("x2.bin") + "'. (File exists)"},
      {"a hidden file someone else removed", Step::kHiddenFileMade, true, false, false, ""},
      {"a named probe", Step::kProbeMade, false, true, false, ""},
      {"a named probe someone else removed", Step::kProbeMade, true, true, false, ""},
  };
  // The rows whose file is made at `step`; "" when each went as it should.
  const auto everyCase = [&](Step step) {
    std::string wrong;
    int number = 0;
    for (const Case& c : cases) {
      ++number;
      if (c.step != step) continue;
      const std::string row = std::string(c.name) + ": ";
      recorder.outputs.clear();
      const std::string file = dir.file("x" + std::to_string(number) + ".bin");
      SteppedManager stepped(&controller);
      std::string made;
      stepped.onStep = [&](Step at, int in, const std::string& name) {
        if (at != c.step) return;
        made = name;
        if (::unlinkat(in, name.c_str(), 0) != 0) wrong += row + "cannot remove it\n";
        if (c.gone) return;
        if (::mkdirat(in, name.c_str(), 0700) != 0) wrong += row + "cannot take its name\n";
        writeFileBytes(dir.file(name + "/kept"), {1});
      };
      std::string failure;
      try {
        CIDescriptor* out = stepped.open(session(file, false, false));
        if (c.appears) writeFileBytes(file, {7});  // the download may not replace it
        if (c.commit) {
          stepped.commit(out);
        } else {
          stepped.close(out);
        }
      } catch (const qelm::CException& e) {
        failure = e.report();
      }
      if (made.empty()) wrong += row + "the step never came\n";
      if (failure != c.failure) wrong += row + failure + "\n";
      if (stepped.openCount() != 0) wrong += row + "a descriptor stays\n";
      std::vector<std::string> lines;
      for (const auto& output : recorder.outputs) {
        lines.push_back(output.module + " " + std::to_string(output.severity) + " " + output.text);
      }
      const std::vector<std::string> expected = {
          "tftp_base " + std::to_string(qelm::CException::severityWarning) +
          " Cannot remove partial file '" + folder + "/" + made + "'. (Is a directory)."};
      if (lines != (c.gone ? std::vector<std::string>{} : expected)) {
        wrong += row + std::to_string(lines.size()) + " lines:";
        for (const std::string& line : lines) wrong += " " + line;
        wrong += "\n";
      }
    }
    return wrong;
  };
  EXPECT_EQ(everyCase(Step::kHiddenFileMade), "");
  EXPECT_EQ(testsupport::runWithoutTmpfile([&] { return everyCase(Step::kProbeMade); }), "");
}

// Where the file system makes no unnamed files, the named file that tells a new file's rights is
// removed while it is still open, and closed after: a FUSE file system that counts it open would
// otherwise keep it under a name of its own (".fuse_hiddenN"). The folder's events tell the order.
TEST_F(FileManager, ANamedProbeIsRemovedBeforeItIsClosed) {
  EXPECT_EQ(testsupport::runWithoutTmpfile([&]() -> std::string {
              const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
              if (events < 0 ||
                  ::inotify_add_watch(events, dir.path().c_str(), IN_CLOSE_WRITE | IN_DELETE) < 0) {
                return std::string("inotify: ") + std::strerror(errno);
              }
              SteppedManager files(&controller);
              std::string probe;
              files.onStep = [&](SteppedManager::Step step, int, const std::string& name) {
                if (step == SteppedManager::Step::kProbeMade) probe = name;
              };
              std::string wrong = receive(dir.file("new.bin"), Bytes(100, 'n'), files);
              if (probe.empty()) return wrong + "no named probe";
              alignas(inotify_event) char buffer[1 << 16];
              const ssize_t length = ::read(events, buffer, sizeof buffer);
              ::close(events);
              std::string first = "neither closed nor removed";
              for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || probe != event->name) continue;
                first = (event->mask & IN_DELETE) != 0 ? "removed" : "closed";
                break;
              }
              if (first != "removed") wrong += "the probe was " + first + " first";
              return wrong;
            }),
            "");
}

// A new file needs one free inode, as any program's new file does: what is made to learn a new
// file's rights goes before the hidden file is made, with unnamed files and without. On a tmpfs
// of the test's own with one inode left.
TEST_F(FileManager, ANewFileNeedsOneFreeInode) {
  const std::string refused = testsupport::privateNamespacesRefused();
  if (!refused.empty()) GTEST_SKIP() << refused;
  const std::string small = dir.makeFolder("small");
  const auto downloadWithOneInodeLeft = [&]() -> std::string {
    std::string error = testsupport::enterPrivateNamespaces();
    if (error.empty()) error = testsupport::mountTmpfs(small, 1 << 20, 16);
    if (!error.empty()) return error;
    std::vector<std::string> taken;
    for (;;) {
      const std::string filler = small + "/filler" + std::to_string(taken.size());
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno != ENOSPC) return "filling: " + std::string(std::strerror(errno));
        break;
      }
      ::close(fd);
      taken.push_back(filler);
    }
    if (taken.empty() || ::unlink(taken.back().c_str()) != 0) return "no inode to free";
    const std::string file = small + "/new.bin";
    const Bytes fresh(100, 'n');
    const std::string failure = receive(file, fresh, manager);
    if (!failure.empty()) return failure;
    return testsupport::readFileText(file) == std::string(fresh.begin(), fresh.end())
               ? ""
               : "the file holds other bytes";
  };
  EXPECT_EQ(testsupport::runRefusing({}, downloadWithOneInodeLeft), "");
  EXPECT_EQ(testsupport::runWithoutTmpfile(downloadWithOneInodeLeft), "");
}

// A replace keeps the old file's group (root may give it any), so that the group its permissions
// were meant for stays the one they give, also in a folder that gives new files a group of its
// own (set-group-ID). A new file there takes the folder's group as always.
TEST_F(FileManager, ReplaceKeepsTheOldFilesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file any group needs root";
  constexpr gid_t kFolderGroup = 4242;
  constexpr gid_t kFileGroup = 4343;
  const std::string folder = dir.makeFolder("setgid");
  ASSERT_EQ(::chown(folder.c_str(), 0, kFolderGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const std::string old = folder + "/old.bin";
  writeFileBytes(old, {1, 2, 3});
  ASSERT_EQ(::chown(old.c_str(), 0, kFileGroup), 0);
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);

  EXPECT_EQ(receive(old, Bytes(100, 'n'), manager), "");
  EXPECT_EQ(statusOf(old).st_gid, kFileGroup);
  EXPECT_EQ(statusOf(old).st_mode & 07777, 0640u);

  EXPECT_EQ(receive(folder + "/new.bin", Bytes(100, 'n'), manager), "");
  EXPECT_EQ(statusOf(folder + "/new.bin").st_gid, kFolderGroup);
}

// A replaced file ends with exactly the old file's permission bits and access ACL, whatever the
// folder's default ACL gave the hidden file at its making: a grant and a denial of the old file's
// stay, and a file without an ACL gets none. Where the old file's group cannot be kept (its
// user is no member), the group that the new file has gets nothing from the ACL's entry for the
// owning group, as it gets nothing from the group bits of a file without one.
TEST_F(FileManager, AReplaceKeepsTheOldFilesModeAndAcl) {
  const std::string plain = dir.makeFolder("plain");
  const std::string inheriting = dir.makeFolder("inheriting");
  if (!giveDefaultAcl(inheriting)) GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  // An old file's ACL, its owning group's rights given.
  const auto grant = [](uint16_t group) {
    return aclBytes({{kAclUserObj, 6, kAclNoId},
                     {kAclUser, 6, kNobody},
                     {kAclGroupObj, group, kAclNoId},
                     {kAclMask, 6, kAclNoId},
                     {kAclOther, 0, kAclNoId}});
  };
  const auto denial = [](uint16_t group) {
    return aclBytes({{kAclUserObj, 6, kAclNoId},
                     {kAclUser, 0, kNobody},
                     {kAclGroupObj, group, kAclNoId},
                     {kAclMask, 4, kAclNoId},
                     {kAclOther, 4, kAclNoId}});
  };
  struct Case {
    const char* name;
    mode_t mode;
    std::string acl;  // "" for none
    // What the new file has where the old file's group cannot be kept.
    mode_t modeWithoutGroup;
    std::string aclWithoutGroup;
  };
  const Case cases[] = {
      {"no ACL", 0640, "", 0600, ""},
      {"a grant", 0660, grant(6), 0660, grant(0)},
      {"a denial", 0644, denial(4), 0644, denial(0)},
  };
  // A new file at `path` with `mode` and `acl` alone, whatever its folder's default ACL; its
  // rights as `rightsOf` shows them.
  const auto make = [](const std::string& path, mode_t mode, const std::string& acl) {
    ::unlink(path.c_str());
    writeFileBytes(path, {1, 2, 3});
    if (acl.empty()) ::removexattr(path.c_str(), "system.posix_acl_access");
    if (::chmod(path.c_str(), mode) != 0) return std::string("chmod: ") + std::strerror(errno);
    if (!acl.empty() &&
        ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      return std::string("setxattr: ") + std::strerror(errno);
    }
    return rightsOf(path);
  };
  const Bytes fresh(100, 'n');
  // Every case in both folders: "" when each new file ends with the old file's rights, or where
  // the group is not kept, with those the case gives for that.
  const auto everyCase = [&](bool groupKept) {
    std::string wrong;
    for (const std::string& folder : {plain, inheriting}) {
      for (const Case& c : cases) {
        const std::string row = folder + ", " + c.name + ": ";
        const std::string file = folder + "/" + c.name;
        const std::string old = make(file, c.mode, c.acl);
        const std::string wanted =
            groupKept ? old : make(dir.file("model"), c.modeWithoutGroup, c.aclWithoutGroup);
        const std::string failure = receive(file, fresh, manager);
        if (!failure.empty()) wrong += row + failure + "\n";
        if (rightsOf(file) != wanted) wrong += row + rightsOf(file) + ", not " + wanted + "\n";
        if (testsupport::readFileText(file) != std::string(fresh.begin(), fresh.end())) {
          wrong += row + "other bytes\n";
        }
      }
    }
    return wrong;
  };
  EXPECT_EQ(everyCase(true), "");
  EXPECT_EQ(testsupport::runRefusing({{__NR_fchown, EPERM}}, [&] { return everyCase(false); }), "");
  // Without /proc (a chroot, a bare container), where the old file's ACL cannot be read through
  // its path-only descriptor.
  EXPECT_EQ(testsupport::runRefusing({{__NR_getxattr, ENOENT}}, [&] { return everyCase(true); }),
            "");
}

// A file system that refuses to set a file's permissions or ACL (an sftp server without
// "setstat"): the download arrives, private to the user as it was made, and a warning names the
// file with the system's reason; nothing is thrown.
TEST_F(FileManager, RefusedPermissionsAreToldAndTheFileStaysPrivate) {
  const std::string plain = dir.makeFolder("plain");
  const std::string inheriting = dir.makeFolder("inheriting");
  const bool acls = giveDefaultAcl(inheriting);
  const std::string grant = aclBytes({{kAclUserObj, 6, kAclNoId},
                                      {kAclUser, 6, kNobody},
                                      {kAclGroupObj, 6, kAclNoId},
                                      {kAclMask, 6, kAclNoId},
                                      {kAclOther, 4, kAclNoId}});
  const std::string permissions = "Cannot set the permissions of file '%1'. (";
  const std::string acl = "Cannot set the access ACL of file '%1'. (";
  struct Case {
    const char* name;
    testsupport::RefusedCall refused;
    std::string folder;
    mode_t old;                 // 0: a new file
    const std::string* oldAcl;  // null: none
    std::string warning;        // "%1" for the file
  };
  std::vector<Case> cases = {
      {"a new file",
       {__NR_fchmod, EPERM},
       plain,
       0,
       nullptr,
       permissions + "Operation not permitted)."},
      {"a replaced file",
       {__NR_fchmod, EPERM},
       plain,
       0664,
       nullptr,
       permissions + "Operation not permitted)."},
  };
  if (acls) {
    cases.push_back({"a new file under a default ACL",
                     {__NR_fsetxattr, EOPNOTSUPP},
                     inheriting,
                     0,
                     nullptr,
                     acl + "Operation not supported)."});
    cases.push_back({"a replaced file with an ACL",
                     {__NR_fsetxattr, EPERM},
                     plain,
                     0664,
                     &grant,
                     acl + "Operation not permitted)."});
    cases.push_back({"a replaced file without one under a default ACL",
                     {__NR_fremovexattr, EPERM},
                     inheriting,
                     0664,
                     nullptr,
                     acl + "Operation not permitted)."});
  }
  const Bytes fresh(100, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.folder + "/" + c.name;
    if (c.old != 0) {
      writeFileBytes(file, {1, 2, 3});
      ASSERT_EQ(::chmod(file.c_str(), c.old), 0);
      ::removexattr(file.c_str(), "system.posix_acl_access");
      if (c.oldAcl != nullptr) {
        ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", c.oldAcl->data(),
                             c.oldAcl->size(), 0),
                  0);
      }
    }
    std::string warning = c.warning;
    warning.replace(warning.find("%1"), 2, file);
    EXPECT_EQ(
        testsupport::runRefusing(
            {c.refused},
            [&] {
              recorder.outputs.clear();
              std::string wrong = receive(file, fresh, manager);
              struct stat status {};
              if (::stat(file.c_str(), &status) != 0 || (status.st_mode & 07777) != 0600) {
                wrong += "the file is " + rightsOf(file) + "; ";
              }
              if (testsupport::readFileText(file) != std::string(fresh.begin(), fresh.end())) {
                wrong += "other bytes; ";
              }
              if (recorder.outputs.size() != 1) {
                return wrong + std::to_string(recorder.outputs.size()) + " log lines";
              }
              if (recorder.outputs[0].severity != qelm::CException::severityWarning) {
                wrong += "no warning; ";
              }
              if (recorder.outputs[0].text != warning) wrong += recorder.outputs[0].text;
              return wrong;
            }),
        "");
  }
  if (!acls) GTEST_SKIP() << "no ACLs here: the rows with ACLs were left out";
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

// A file system whose rename cannot keep an existing name (RENAME_NOREPLACE: EINVAL) and that has
// no hard links (EPERM), as FAT and exFAT through FUSE: a new file takes its name once a look
// finds the name free, whether or not the session may overwrite, and a file that appeared under
// it meanwhile is kept where the session may not replace it. Where the rename itself fails, the
// message says whether a file was to be replaced or made.
TEST_F(FileManager, ANewFileArrivesWithoutANoReplaceRenameOrHardLinks) {
  struct Case {
    const char* name;
    bool overwrite;
    bool existing;     // a file holds the name at the commit (one that appeared, without overwrite)
    bool renameFails;  // the plain rename fails too
    std::string failure;  // what the commit throws, "%1" for the file; "" for nothing
  };
  const Case cases[] = {
      {"a new file that may not overwrite", false, false, false, ""},
      {"a new file that may", true, false, false, ""},
      {"a file that appeared meanwhile", false, true, false,
       "Cannot replace file '%1'. (File exists)"},
      {"a replaced file", true, true, false, ""},
      {"a new file whose rename fails", false, false, true,
       "Cannot create file '%1'. (Read-only file system)"},
      {"a new file that may overwrite, whose rename fails", true, false, true,
       "Cannot create file '%1'. (Read-only file system)"},
      {"a replaced file whose rename fails", true, true, true,
       "Cannot replace file '%1'. (Read-only file system)"},
  };
  const Bytes old = {7};
  const Bytes fresh(100, 'n');
  const auto everyCase = [&](bool renameFails) {
    std::string wrong;
    int number = 0;
    for (const Case& c : cases) {
      if (c.renameFails != renameFails) continue;
      const std::string file = dir.file("case" + std::to_string(++number) + ".bin");
      if (c.existing && c.overwrite) writeFileBytes(file, old);
      std::string failure;
      try {
        CIDescriptor* out = manager.open(session(file, false, c.overwrite));
        manager.write(fresh.data(), 0, 100, out);
        if (c.existing && !c.overwrite) writeFileBytes(file, old);
        manager.commit(out);
      } catch (const qelm::CException& e) {
        failure = e.report();
      }
      std::string expected = c.failure;
      if (const size_t at = expected.find("%1"); at != std::string::npos) {
        expected.replace(at, 2, file);
      }
      if (failure != expected) wrong += std::string(c.name) + ": " + failure + "\n";
      const Bytes kept = !c.failure.empty() ? old : fresh;
      if (!c.failure.empty() && !c.existing) {
        if (!namesIn(dir.path()).empty()) wrong += std::string(c.name) + ": a file was left\n";
      } else if (testsupport::readFileText(file) != std::string(kept.begin(), kept.end())) {
        wrong += std::string(c.name) + ": the file holds other bytes\n";
      }
      if (namesIn(dir.path()).size() > 1) wrong += std::string(c.name) + ": a file stays beside\n";
      ::unlink(file.c_str());
    }
    return wrong;
  };
  const testsupport::RefusedCall noReplace = {__NR_renameat2, EINVAL, 4, RENAME_NOREPLACE};
  const testsupport::RefusedCall noLinks = {__NR_linkat, EPERM};
  EXPECT_EQ(testsupport::runRefusing({noReplace, noLinks}, [&] { return everyCase(false); }), "");
  EXPECT_EQ(testsupport::runRefusing({noReplace, noLinks, {__NR_renameat, EROFS}},
                                     [&] { return everyCase(true); }),
            "");
}

// A link that another user planted in a shared folder such as /tmp leads neither a download nor
// an upload anywhere, wherever it stands on the way, as the kernel's rule for such links says
// (whatever the system's setting): the open fails before anything is made or read, and the file it
// leads to stays as it was. A link of the user's own there still leads to the file: a download
// replaces that file and the link stays, an upload reads it.
TEST_F(FileManager, DownloadAndUploadFollowOnlyTheLinksTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const std::string shared = dir.makeFolder("shared", 01777);
  const std::string secret = dir.makeFolder("secret");
  const std::string victim = secret + "/victim";
  const Bytes before = {1, 2, 3};
  writeFileBytes(victim, before);
  plantLink("../secret/victim", shared + "/out.bin", kNobody);
  plantLink(secret, shared + "/folder", kNobody);
  plantLink("shared/out.bin", dir.file("mine.bin"), 0);
  plantLink("../secret/victim", shared + "/own.bin", 0);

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
    for (const bool upload : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (upload ? ", upload" : ", download"));
      EXPECT_EQ(openFailure(session(c.file, upload, true)),
                "Cannot open file '" + c.file + "'. (Permission denied)");
      EXPECT_EQ(manager.openCount(), 0);
    }
  }
  EXPECT_EQ(readFileBytes(victim), before);
  EXPECT_EQ(namesIn(secret), std::vector<std::string>{"victim"});
  EXPECT_EQ(namesIn(shared), (std::vector<std::string>{"folder", "out.bin", "own.bin"}));

  CIDescriptor* in = manager.open(session(shared + "/own.bin", true));
  unsigned char buffer[16];
  EXPECT_EQ(manager.read(buffer, 0, sizeof buffer, in), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), before);
  manager.close(in);

  const Bytes fresh(100, 'n');
  EXPECT_EQ(receive(shared + "/own.bin", fresh, manager), "");
  EXPECT_TRUE(S_ISLNK(statusOf(shared + "/own.bin").st_mode));
  EXPECT_EQ(readFileBytes(victim), fresh);
  EXPECT_EQ(namesIn(secret), std::vector<std::string>{"victim"});
}

// In a sticky folder that anyone or its group may write, such as /tmp, a file or FIFO that
// another user planted where a download goes is neither replaced nor written into, as the
// kernel's rules for such folders say at their strictest level (whatever their setting): the open
// fails before anything is made, and the planted file keeps its bytes, owner and permissions. The
// user's own file there, the folder owner's, and anything in a folder not shared that way are
// replaced or written as always.
TEST_F(FileManager, AnotherUsersFileOrFifoInASharedFolderIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string shared = dir.makeFolder("shared", 01777);                      // like /tmp
  const std::string ownedShared = dir.makeFolder("owned-shared", 01777, kNobody);  // nobody's /tmp
  const std::string open = dir.makeFolder("open", 0777);   // anyone may write, not sticky
  const std::string team = dir.makeFolder("team", 01770);  // root's, its group's members write
  plantLink(shared + "/behind.bin", dir.file("mine.bin"), 0);

  struct Case {
    const char* name;
    std::string planted;
    bool fifo;
    uid_t owner;
    std::string file;  // what the download names
    bool refused;
  };
  const Case cases[] = {
      {"another's file", shared + "/planted.bin", false, kNobody, shared + "/planted.bin", true},
      {"another's FIFO that it reads", shared + "/report.txt", true, kNobody,
       shared + "/report.txt", true},
      {"another's file behind my own link", shared + "/behind.bin", false, kNobody,
       dir.file("mine.bin"), true},
      {"my own file", shared + "/mine.bin", false, 0, shared + "/mine.bin", false},
      {"the folder owner's file", ownedShared + "/owners.bin", false, kNobody,
       ownedShared + "/owners.bin", false},
      {"another's file where the folder is not sticky", open + "/planted.bin", false, kNobody,
       open + "/planted.bin", false},
      {"another's FIFO where the folder is not sticky", open + "/report.txt", true, kNobody,
       open + "/report.txt", false},
      {"another's file in a sticky folder its group may write", team + "/planted.bin", false,
       kNobody, team + "/planted.bin", true},
      {"another's FIFO there", team + "/report.txt", true, kNobody, team + "/report.txt", true},
  };
  const Bytes old = {1, 2, 3};
  const Bytes fresh(100, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reader = -1;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(c.planted.c_str(), 0666), 0);
      reader = ::open(c.planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    } else {
      writeFileBytes(c.planted, old);
    }
    ASSERT_EQ(::chmod(c.planted.c_str(), 0666), 0);
    ASSERT_EQ(::chown(c.planted.c_str(), c.owner, c.owner), 0);

    EXPECT_EQ(receive(c.file, fresh, manager),
              c.refused ? "Cannot open file '" + c.file + "'. (Permission denied)" : "");
    EXPECT_EQ(manager.openCount(), 0);
    const struct stat after = statusOf(c.planted);
    if (c.fifo) {
      EXPECT_EQ(pending(reader), c.refused ? Bytes{} : fresh);
      ::close(reader);
    } else {
      EXPECT_EQ(readFileBytes(c.planted), c.refused ? old : fresh);
    }
    if (c.refused) {
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_mode & 07777, 0666u);
    }
  }
  EXPECT_EQ(namesIn(shared),
            (std::vector<std::string>{"behind.bin", "mine.bin", "planted.bin", "report.txt"}))
      << "no hidden file is left";
  EXPECT_EQ(namesIn(team), (std::vector<std::string>{"planted.bin", "report.txt"}));
}

// Between the walk and the open, another user swaps what the path leads through, as a race
// would: what is opened is what the walk found, never what a second look by name finds. Root's
// FIFO and file in a private folder stand for what that user must not reach.
TEST_F(FileManager, WhatTheWalkFoundIsWhatIsOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const std::string secret = dir.makeFolder("secret");
  const std::string victim = secret + "/victim";
  const Bytes before = {1, 2, 3};
  writeFileBytes(victim, before);
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string pipe = secret + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The descriptor that /proc/self/fd/N names, and what is put in its place (dup2) at the seam.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const int own = ::open(dir.write("own", "mine").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  const int slot = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(slot, 0);
  const auto exchange = [](const std::string& a, const std::string& b) {
    EXPECT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
  };
  const int secretFile = ::open(victim.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(secretFile, 0);
  const auto putInSlot = [&](int fd) {
    return [&, fd](const std::string&) { ASSERT_EQ(::dup3(fd, slot, O_CLOEXEC), slot); };
  };

  struct Case {
    const char* name;
    bool upload;
    std::function<void(const std::string& at)> plant;  // into the case's own folder
    std::string file;                                  // in that folder, or a whole path
    std::function<void(const std::string& at)> swap;   // once the walk is done
    std::string failure;                               // "" when the download goes through
  };
  const Case cases[] = {
      // The race: the link's way led nowhere when walked, and a second look by name
      // would go through another's link into the private folder.
      {"a folder on my link's way swapped for another's link to a private folder", false,
       [&](const std::string& at) {
         ASSERT_EQ(::chmod(at.c_str(), 01777), 0);
         plantLink("tgt/pipe", at + "/out", 0);
         ASSERT_EQ(::mkdir((at + "/tgt").c_str(), 0755), 0);
         ASSERT_EQ(::chown((at + "/tgt").c_str(), kNobody, kNobody), 0);
         plantLink(secret, at + "/spare", kNobody);
       },
       "out", [&](const std::string& at) { exchange(at + "/tgt", at + "/spare"); }, ""},
      {"a FIFO swapped for a hard link to a private file", false,
       [&](const std::string& at) {
         ASSERT_EQ(::mkfifo((at + "/fifo").c_str(), 0600), 0);
         ASSERT_EQ(::link(victim.c_str(), (at + "/spare").c_str()), 0);
       },
       "fifo", [&](const std::string& at) { exchange(at + "/fifo", at + "/spare"); },
       "Resource temporarily unavailable"},
      {"a FIFO swapped for a link to a private file", false,
       [&](const std::string& at) {
         ASSERT_EQ(::mkfifo((at + "/fifo").c_str(), 0600), 0);
         ASSERT_EQ(::symlink(victim.c_str(), (at + "/spare").c_str()), 0);
       },
       "fifo", [&](const std::string& at) { exchange(at + "/fifo", at + "/spare"); },
       "Too many levels of symbolic links"},
      {"a descriptor's pipe swapped for a private FIFO", false, putInSlot(ends[1]),
       "/proc/self/fd/" + std::to_string(slot), putInSlot(reader),
       "Resource temporarily unavailable"},
      {"an upload's file swapped for a hard link to a private file", true,
       [&](const std::string& at) {
         writeFileBytes(at + "/file", {7});
         ASSERT_EQ(::link(victim.c_str(), (at + "/spare").c_str()), 0);
       },
       "file", [&](const std::string& at) { exchange(at + "/file", at + "/spare"); },
       "Resource temporarily unavailable"},
      {"an upload's descriptor swapped for a private file", true, putInSlot(own),
       "/proc/self/fd/" + std::to_string(slot), putInSlot(secretFile),
       "Resource temporarily unavailable"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(victim, before);
    const std::string at = dir.makeFolder("case" + std::to_string(++number));
    c.plant(at);
    SteppedManager stepped(&controller);
    bool swapped = false;
    stepped.onStep = [&](SteppedManager::Step step, int, const std::string&) {
      if (step != SteppedManager::Step::kWalked || swapped) return;
      swapped = true;
      c.swap(at);
    };
    const std::string file = c.file[0] == '/' ? c.file : at + "/" + c.file;
    const std::string failure =
        c.failure.empty() ? "" : "Cannot open file '" + file + "'. (" + c.failure + ")";
    if (c.upload) {
      EXPECT_EQ(send(file, stepped), failure);
    } else {
      EXPECT_EQ(receive(file, Bytes(100, 'n'), stepped), failure);
    }
    EXPECT_TRUE(swapped);
    EXPECT_EQ(stepped.openCount(), 0);
    EXPECT_EQ(readFileBytes(victim), before);
    EXPECT_EQ(pending(reader), Bytes{}) << "the private FIFO got the download";
  }
  for (const int fd : {reader, ends[0], ends[1], own, secretFile, slot}) ::close(fd);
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

// What a descriptor holds, read without moving it.
Bytes held(int fd) {
  Bytes got(4096);
  const ssize_t n = ::pread(fd, got.data(), got.size(), 0);
  got.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return got;
}

// A path through one of /proc's links to a descriptor (/proc/self/fd/N, /dev/fd/N, a link of the
// user's own to them) names the file that descriptor has open, whatever the name the kernel shows
// for it leads to now. An upload reads that very file. A download replaces it only where that
// name still leads to it, and is refused otherwise before anything is written: never the file
// that another user planted under the old name, never the link walked through replaced by a file.
TEST_F(FileManager, ALinkToAnOpenFileLeadsToThatFileNeverToWhatItsNameShows) {
  const std::string sentinel = dir.file("sentinel");
  const Bytes sentinelBytes = {'s', 'e', 'n', 't'};
  const Bytes own = {1, 2, 3, 4, 5};
  const Bytes other = {9, 9};
  const Bytes fresh(100, 'n');
  const std::string refusal =
      "(The file open on this descriptor is no longer at the name the system shows for it.)";

  struct Case {
    const char* name;
    // Turns the descriptor open on the case folder's "file" into what the case is about.
    std::function<void(const std::string& folder, int& fd)> change;
    std::string replaced;            // where a download goes: "" when it is refused
    std::vector<std::string> names;  // in the case folder afterwards
  };
  const Case cases[] = {
      {"a deleted file whose old name is now another's link",
       [&](const std::string& folder, int&) {
         ASSERT_EQ(::unlink((folder + "/file").c_str()), 0);
         ASSERT_EQ(::symlink(sentinel.c_str(), (folder + "/file (deleted)").c_str()), 0);
       },
       "",
       {"file (deleted)"}},
      {"a renamed file",
       [&](const std::string& folder, int&) {
         ASSERT_EQ(::rename((folder + "/file").c_str(), (folder + "/moved").c_str()), 0);
       },
       "moved",
       {"moved"}},
      {"a renamed file with another made at its old name",
       [&](const std::string& folder, int&) {
         ASSERT_EQ(::rename((folder + "/file").c_str(), (folder + "/moved").c_str()), 0);
         writeFileBytes(folder + "/file", other);
       },
       "moved",
       {"file", "moved"}},
      {"a deleted file",
       [&](const std::string& folder, int&) { ASSERT_EQ(::unlink((folder + "/file").c_str()), 0); },
       "",
       {}},
      {"a file that never had a name",
       [&](const std::string& folder, int& fd) {
         ASSERT_EQ(::unlink((folder + "/file").c_str()), 0);
         ::close(fd);
         fd = ::memfd_create("file", MFD_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, own.data(), own.size()), static_cast<ssize_t>(own.size()));
       },
       "",
       {}},
  };
  int number = 0;
  for (const Case& c : cases) {
    for (const char* way : {"/proc/self/fd/", "/dev/fd/", "a link of my own"}) {
      for (const bool upload : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", through " + way + (upload ? ", upload" : ""));
        writeFileBytes(sentinel, sentinelBytes);
        const std::string at = dir.makeFolder("case" + std::to_string(++number));
        const std::string links = dir.makeFolder("links" + std::to_string(number));
        writeFileBytes(at + "/file", own);
        int fd = ::open((at + "/file").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        c.change(at, fd);
        std::string path = way + std::to_string(fd);
        if (way[0] != '/') {
          ASSERT_EQ(
              ::symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), (links + "/mine").c_str()),
              0);
          path = links + "/mine";
        }

        if (upload) {
          EXPECT_EQ(send(path, manager), std::string(own.begin(), own.end()));
        } else if (c.replaced.empty()) {
          EXPECT_EQ(receive(path, fresh, manager), "Cannot open file '" + path + "'. " + refusal);
        } else {
          EXPECT_EQ(receive(path, fresh, manager), "");
          EXPECT_EQ(readFileBytes(at + "/" + c.replaced), fresh);
        }
        EXPECT_EQ(held(fd), own) << "the descriptor's file was written";
        EXPECT_EQ(manager.openCount(), 0);
        EXPECT_EQ(readFileBytes(sentinel), sentinelBytes);
        EXPECT_EQ(namesIn(at), c.names) << "a file left or made";
        if (c.names.size() == 2) {
          EXPECT_EQ(readFileBytes(at + "/file"), other);
        }
        if (way[0] != '/') {
          EXPECT_TRUE(S_ISLNK(statusOf(links + "/mine").st_mode)) << "the link was replaced";
        }
        EXPECT_EQ(namesIn(links),
                  way[0] != '/' ? std::vector<std::string>{"mine"} : std::vector<std::string>{});
        ::close(fd);
      }
    }
  }
}

// A local name reaches a message or a log line only with its control characters as escapes, as a
// server's text does: a folder that someone named (or renamed, in /tmp) to hold a line end and a
// terminal escape forges no log line and clears no screen, also where its path is read back from
// /proc.
TEST_F(FileManager, LocalNamesAreShownWithTheirControlCharactersEscaped) {
  const std::string forged = "w\n[info] FAKE Transfer complete.\x1b[2J";
  const std::string shown = "w\\x0a[info] FAKE Transfer complete.\\x1b[2J";
  const std::string folder = dir.makeFolder(forged);
  const std::string folderShown = dir.file(shown);
  writeFileBytes(folder + "/f.bin", {1});
  // What the case's last log line says; "" for none.
  const auto lastLine = [this]() {
    return recorder.outputs.empty() ? std::string() : recorder.outputs.back().text;
  };
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the report or log line that shows the name
    std::string shown;
  };
  const Case cases[] = {
      {"an upload of a missing file",
       [&] { return openFailure(session(folder + "/missing.bin", true)); },
       "Cannot open file '" + folderShown + "/missing.bin'. (No such file or directory)"},
      {"a download into a missing folder",
       [&] { return receive(folder + "/no/x.bin", Bytes(10, 'n'), manager); },
       "Cannot open file '" + folderShown + "/no/x.bin'. (No such file or directory)"},
      {"a file in the way of a folder to create",
       [&]() -> std::string {
         try {
           manager.createDirectories(folder + "/f.bin/x/y.bin");
         } catch (const qelm::CException& e) {
           return e.report();
         }
         return "";
       },
       "Cannot create directory '" + folderShown +
           "/f.bin'. (Part of this path specification already exists and refers to a file.)"},
      {"a folder created",
       [&] {
         manager.createDirectories(folder + "/new/x.bin");
         return lastLine();
       },
       "Created directory '" + folderShown + "/new' for receiving upload."},
      {"a file that appeared under the name",
       [&]() -> std::string {
         try {
           CIDescriptor* out = manager.open(session(folder + "/late.bin", false, false));
           writeFileBytes(folder + "/late.bin", {7});
           manager.commit(out);
         } catch (const qelm::CException& e) {
           return e.report();
         }
         return "";
       },
       "Cannot replace file '" + folderShown + "/late.bin'. (File exists)"},
      {"a hidden file that stays in a folder renamed meanwhile",
       [&] {
         const std::string plain = dir.makeFolder("plain");
         SteppedManager stepped(&controller);
         std::string hidden;
         stepped.onStep = [&](SteppedManager::Step step, int at, const std::string& name) {
           if (step != SteppedManager::Step::kHiddenFileMade) return;
           hidden = name;
           ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
           ASSERT_EQ(::mkdirat(at, name.c_str(), 0700), 0);
           writeFileBytes(plain + "/" + name + "/kept", {1});
         };
         CIDescriptor* out = stepped.open(session(plain + "/x.bin", false, false));
         EXPECT_EQ(::rename(plain.c_str(), (folder + "/renamed").c_str()), 0);
         stepped.close(out);
         std::string line = lastLine();
         if (const size_t at = line.find(hidden); !hidden.empty() && at != std::string::npos) {
           line.replace(at, hidden.size(), "HIDDEN");
         }
         return line;
       },
       "Cannot remove partial file '" + std::filesystem::canonical(dir.path()).string() + "/" +
           shown + "/renamed/HIDDEN'. (Is a directory)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.outputs.clear();
    EXPECT_EQ(c.run(), c.shown);
    EXPECT_EQ(manager.openCount(), 0);
  }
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
