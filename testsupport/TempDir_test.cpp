/*
 * Checks that TempDir removes folders a test made read-only, that the file helpers replace files
 * and throw on bad paths, and that a port from freeUdpPort can be bound right away on both IPv4
 * and IPv6.
 */
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "testsupport/FreePort.h"
#include "testsupport/TftpPacket.h"

namespace testsupport {
namespace {

TEST(TempDir, RemovesEverythingInsideEvenReadOnlyFolders) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(dir.makeFolder("locked"), dir.file("locked"));
    dir.makeFolder("locked/deeper");
    writeFileBytes(dir.file("locked/deeper/data.bin"), patternBytes(100));
    EXPECT_EQ(readFileBytes(dir.file("locked/deeper/data.bin")), patternBytes(100));
    // Without write bits the entries could not be removed, so this depends on the destructor
    // giving write access back before it removes the tree.
    ASSERT_EQ(::chmod(dir.file("locked/deeper").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0500), 0);

    TempDir other;
    // Two live objects get folders of their own.
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDir, FileHelpersReplaceAndFailLoudly) {
  TempDir dir;
  writeFileBytes(dir.file("f"), Bytes{1, 2, 3, 4});
  // The one-byte write replaces all four earlier bytes instead of overwriting only the first.
  writeFileBytes(dir.file("f"), Bytes{9});
  EXPECT_EQ(readFileBytes(dir.file("f")), Bytes{9});
  writeFileBytes(dir.file("empty"), {});
  EXPECT_TRUE(readFileBytes(dir.file("empty")).empty());
  EXPECT_THROW(readFileBytes(dir.file("missing")), std::system_error);
  // The parent folders do not exist, so open fails and throws.
  EXPECT_THROW(writeFileBytes(dir.file("no/such/folder"), Bytes{1}), std::system_error);

  EXPECT_EQ(dir.write("text", "ab\ncd"), dir.file("text"));
  EXPECT_EQ(readFileBytes(dir.file("text")), (Bytes{'a', 'b', '\n', 'c', 'd'}));
  EXPECT_THROW(dir.write("no/such/file", "x"), std::system_error);
  EXPECT_THROW(dir.makeFolder("text"), std::system_error) << "the name is taken";
  EXPECT_THROW(dir.makeFolder("no/such/folder"), std::system_error);
}

TEST(FreePort, CanBeBoundAtOnce) {
  for (const Family family : {Family::kIPv4, Family::kIPv6}) {
    SCOPED_TRACE(loopbackAddress(family));
    const uint16_t port = freeUdpPort(family);
    EXPECT_NE(port, 0);
    // Binding the returned port at once has to succeed, and port() reports the same number.
    const UdpSocket socket(family, "", port);
    EXPECT_EQ(socket.port(), port);
  }
}

}  // namespace
}  // namespace testsupport
