// Memory that runs out partway through the local-file manager's open: every allocation of an open
// is made to fail in turn (testsupport/FailingAllocation.h), and a failed open must leave nothing
// behind, neither a file in the folder nor a descriptor in the process.
#include "extended/CClientController.h"
#include "standard/CException.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/TempDir.h"
#include "testsupport/WithoutTmpfile.h"
#include "tftp_base/CState.h"
#include "tftp_base/CTFTPFDManager.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

using testsupport::FailingAllocation;
using testsupport::TempDir;

// The descriptors the process has open (the count's own included, the same each time).
int openDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int count = 0;
  while (::readdir(folder) != nullptr) ++count;
  ::closedir(folder);
  return count;
}

// Opens `file` for sending or receiving through a manager, with each allocation of the open
// failing in turn. "" when every open that failed left `folder` with the names it had and no
// descriptor more open, and some failed; else what went wrong.
std::string everyAllocationFailing(const std::string& file, bool transmit,
                                   const std::string& folder) {
  CClientController controller;
  CTFTPFDManager manager(&controller);
  CStatePtr session(new CState());
  session->setFile(file);
  session->setTransmit(transmit);
  session->setOverwrite(true);
  // Once before counting, so that what a first open sets up for good is not counted.
  manager.close(manager.open(session));
  uint64_t total = 0;
  {
    const FailingAllocation counting(0);
    CIDescriptor* out = manager.open(session);
    total = counting.count();
    manager.close(out);
  }
  if (total == 0) return "the open allocates nothing";

  const std::vector<std::string> names = testsupport::namesIn(folder);
  const int descriptors = openDescriptors();
  std::string wrong;
  uint64_t failed = 0;
  for (uint64_t nth = 1; nth <= total; ++nth) {
    CIDescriptor* out = nullptr;
    bool threw = false;
    {
      const FailingAllocation failing(nth);
      try {
        out = manager.open(session);
      } catch (const qelm::CException&) {
        threw = true;
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    manager.close(out);
    if (threw) ++failed;
    const std::string at = "allocation " + std::to_string(nth) + " of " + std::to_string(total);
    if (testsupport::namesIn(folder) != names) wrong += at + ": a file stays in the folder\n";
    if (openDescriptors() != descriptors) wrong += at + ": a descriptor stays open\n";
    if (manager.openCount() != 0) wrong += at + ": the open count is off\n";
    // What one allocation left must not show at the next.
    for (const std::string& name : testsupport::namesIn(folder)) {
      bool kept = false;
      for (const std::string& before : names) kept = kept || before == name;
      if (!kept) std::filesystem::remove_all(folder + "/" + name);
    }
  }
  if (failed == 0) wrong += "no open failed\n";
  return wrong;
}

TEST(FileManagerOutOfMemory, AFailedOpenLeavesNoFileAndNoDescriptor) {
  const TempDir dir;
  const std::string plain = dir.makeFolder("plain");
  const std::string granting = dir.makeFolder("granting");
  // Group 4242 may write there: what an access ACL of its new files then holds is read too.
  const unsigned char acl[] = {2,    0, 0, 0,                           // version
                               0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // the owner: rw-
                               0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,   // its group: r--
                               0x08, 0, 6, 0, 0x92, 0x10, 0,    0,      // group 4242: rw-
                               0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // mask: rw-
                               0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};  // others: r--
  const bool acls =
      ::setxattr(granting.c_str(), "system.posix_acl_default", acl, sizeof acl, 0) == 0;
  testsupport::writeFileBytes(plain + "/old.bin", {1, 2, 3});

  struct Case {
    const char* name;
    std::string file;
    bool transmit;
    std::string folder;
  };
  std::vector<Case> cases = {
      {"a new file", plain + "/new.bin", false, plain},
      {"a replaced file", plain + "/old.bin", false, plain},
      {"an upload's source", plain + "/old.bin", true, plain},
  };
  if (acls)
    cases.push_back({"a new file under a default ACL", granting + "/new.bin", false, granting});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(everyAllocationFailing(c.file, c.transmit, c.folder), "");
  }
  // Where the file system makes no unnamed files, a named one tells a new file's rights.
  EXPECT_EQ(testsupport::runWithoutTmpfile([&] {
              std::string wrong;
              for (const Case& c : cases) {
                if (c.transmit) continue;
                const std::string text = everyAllocationFailing(c.file, false, c.folder);
                if (!text.empty()) wrong += std::string(c.name) + ":\n" + text;
              }
              return wrong;
            }),
            "");
  if (!acls) GTEST_SKIP() << "no ACLs here: the row with a default ACL was left out";
}

}  // namespace
