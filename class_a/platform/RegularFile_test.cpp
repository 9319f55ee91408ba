#include "platform/RegularFile.h"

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
  void SetUp() override {
    char name[] = "/tmp/regular-file-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    ::unlink((folder + "/file").c_str());
    ::unlink((folder + "/fifo").c_str());
    ::rmdir(folder.c_str());
  }
  std::string folder;
};

TEST_F(RegularFile, TakesOnlyARegularFileAndSaysWhyNot) {
  const std::string file = folder + "/file";
  FILE* out = ::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ::fputs("12345", out);
  ::fclose(out);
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
