#include "tftp_base/CBlockWriter.h"

#include "extended/CClientController.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CDescriptor.h"
#include "tftp_base/CTFTPFDManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::namesIn;
using testsupport::patternBytes;
using testsupport::readFileBytes;
using testsupport::TempDir;

// A download's session whose file is open, and what its hidden file holds so far.
class BlockWriter : public ::testing::Test {
 protected:
  BlockWriter() : manager(&controller), writer(manager) {}
  ~BlockWriter() override {
    if (session.isValid()) manager.close(session->fd());
  }

  void open(const std::string& name, uint32_t blockSize) {
    session = CStatePtr(new CState());
    session->setFile(dir.file(name));
    session->setReceive(true);
    session->setOverwrite(true);
    session->setBlksize(blockSize);
    session->setFd(manager.open(session));
    hidden = static_cast<CDescriptor*>(session->fd())->temporaryName();
    at = 0;
  }
  int64_t written() const {
    struct stat status {};
    return ::stat(hidden.c_str(), &status) == 0 ? status.st_size : -1;
  }
  // Hands over the block at the session's offset and moves the offset past it, as the engine does.
  void take(const Bytes& content, uint32_t bytes) {
    writer.take(*session.get(), content.data() + at, bytes);
    session->offset() += qelm::CFileOffset(static_cast<int64_t>(bytes));
    at += bytes;
  }

  CClientController controller;
  CTFTPFDManager manager;
  CBlockWriter writer;
  TempDir dir;
  CStatePtr session;
  std::string hidden;
  size_t at = 0;  // the session's offset
};

// Nothing reaches the file before the ACK of the block that fills the buffer (or of a block too
// large for two); the short last block goes in at once, and the file takes its name.
TEST_F(BlockWriter, WritesAfterTheAckAndCommitsWithTheLastBlock) {
  struct Case {
    const char* name;
    uint32_t blockSize;
    uint32_t perWrite;  // full blocks in one write
  };
  const Case cases[] = {{"small blocks, gathered", 512, 128}, {"large blocks, alone", 40000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Full blocks for one write and all but one for the next, which the last block completes.
    const uint32_t full = 2 * c.perWrite - 1;
    const Bytes content = patternBytes(full * c.blockSize + 100, static_cast<uint8_t>(c.perWrite));
    open("got.bin", c.blockSize);
    for (uint32_t block = 1; block <= full; ++block) {
      take(content, c.blockSize);
      EXPECT_EQ(written(), int64_t{(block - 1) / c.perWrite} * c.perWrite * c.blockSize)
          << "block " << block << " handed over";
      writer.acknowledged(*session.get());
      EXPECT_EQ(written(), int64_t{block / c.perWrite} * c.perWrite * c.blockSize)
          << "block " << block << " acknowledged";
    }
    take(content, 100);
    EXPECT_EQ(session->fd(), nullptr);
    EXPECT_EQ(readFileBytes(dir.file("got.bin")), content);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"got.bin"});
  }
}

// What was kept for a file that is dropped never reaches the next one.
TEST_F(BlockWriter, DiscardedBlocksReachNoOtherFile) {
  const Bytes first = patternBytes(512, 1);
  open("first.bin", 512);
  take(first, 512);
  writer.acknowledged(*session.get());
  writer.discard();
  manager.close(session->fd());

  const Bytes second = patternBytes(300, 2);
  open("second.bin", 512);
  take(second, 300);
  EXPECT_EQ(readFileBytes(dir.file("second.bin")), second);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"second.bin"});
}

}  // namespace
