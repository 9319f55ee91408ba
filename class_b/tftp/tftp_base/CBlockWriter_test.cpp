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
    hidden = dir.file(static_cast<CDescriptor*>(session->fd())->temporaryName());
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

// A server may send blocks larger than the block size in effect (RFC 2348 forbids it; a server
// that ignored the options, or granted a size the client no longer uses, does it): each is taken
// whole at its offset, whatever the buffer already holds, and the block shorter than the block
// size in effect is the last.
TEST_F(BlockWriter, BlocksLargerThanTheBlockSizeInEffectAreWrittenWhole) {
  struct Case {
    const char* name;
    uint32_t blockSize;
    std::vector<uint32_t> blocks;  // the last one shorter than blockSize
  };
  const std::vector<uint32_t> thousands(70, 1000);
  std::vector<uint32_t> thousandsThenEmpty = thousands;
  thousandsThenEmpty.push_back(0);
  const Case cases[] = {
      {"32 KiB blocks at 512, the third past the buffer", 512, {32768, 32256, 32768, 100}},
      {"1000-byte blocks at 512, the 66th past the buffer", 512, thousandsThenEmpty},
      {"a block filling the buffer to the byte, then one more", 512, {65024, 512, 32768, 0}},
      {"a large block after a few full ones", 1428, {1428, 1428, 1428, 60000, 1428, 7}},
      {"the largest block at 8", 8, {8, 8, 65464, 8, 65464, 3}},
      {"larger blocks where blocks go alone", 40000, {40000, 65464, 40000, 10}},
      {"the largest block size", 65464, {65464, 65464, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t total = 0;
    for (const uint32_t bytes : c.blocks) total += bytes;
    const Bytes content = patternBytes(total, static_cast<uint8_t>(c.blockSize));
    open("got.bin", c.blockSize);
    for (const uint32_t bytes : c.blocks) {
      take(content, bytes);
      if (session->fd() != nullptr) writer.acknowledged(*session.get());
    }
    EXPECT_EQ(session->fd(), nullptr) << "committed with the last block";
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
