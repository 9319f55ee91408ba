#include "platform/RegularFile.h"

#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using qelm::platform::openRegularFile;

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
  for (const Case& c : {Case{folder, O_RDONLY, EISDIR},
                        Case{folder + "/fifo", O_RDONLY | O_NONBLOCK, EINVAL},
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

}  // namespace
