#include "testsupport/RefusedCalls.h"

#include "testsupport/TempDir.h"
#include "testsupport/WithoutTmpfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {
namespace {

// The error number of each call, as the child sees it: "0" for a call that went through.
std::string outcome(int result) { return result == 0 ? "0" : std::strerror(errno); }

// Only the calls named fail, with their error, and an argument's bits decide where they are
// named; the parent is never refused anything.
TEST(RefusedCalls, OnlyTheNamedCallsFailInTheChild) {
  const TempDir dir;
  const std::string a = dir.write("a", "1");
  const std::string b = dir.file("b");
  const std::string c = dir.file("c");
  const std::string text = runRefusing(
      {{__NR_renameat2, EINVAL, 4, RENAME_NOREPLACE}, {__NR_linkat, EPERM}, {__NR_fchmod, EIO}},
      [&] {
        std::string seen;
        seen += outcome(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE));
        seen += ", " + outcome(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0));
        seen += ", " + outcome(::linkat(AT_FDCWD, b.c_str(), AT_FDCWD, c.c_str(), 0));
        const int fd = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
        seen += ", " + outcome(::fchmod(fd, 0600));
        seen += ", " + outcome(::chmod(b.c_str(), 0600));
        ::close(fd);
        return seen;
      });
  EXPECT_EQ(text, "Invalid argument, 0, Operation not permitted, Input/output error, 0");
  EXPECT_EQ(::link(b.c_str(), c.c_str()), 0) << "the parent was refused too";

  EXPECT_EQ(runWithoutTmpfile([&] {
              const int unnamed = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
              std::string seen = unnamed < 0 ? std::strerror(errno) : "made";
              const int named = ::open(dir.file("d").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
              seen += named >= 0 ? ", made" : ", refused";
              return seen;
            }),
            "Operation not supported, made");
}

}  // namespace
}  // namespace testsupport
