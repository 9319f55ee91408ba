#include "tftp_base/CBlockReader.h"

#include "extended/CClientController.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "tftp_base/CTFTPFDManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

// A packet buffer as the reader uses the engine's: a 4-byte header, then the payload.
class Packet {
 public:
  explicit Packet(int32_t capacity) { alloc(capacity); }
  bool alloc(int32_t capacity) {
    if (capacity < 512) return false;
    _buffer.assign(static_cast<size_t>(capacity) + kHeader, 0);
    return true;
  }
  unsigned char* payload() { return _buffer.data() + kHeader; }
  uint32_t size() const { return static_cast<uint32_t>(_buffer.size()); }
  uint32_t dataCapacity() const { return size() - kHeader; }
  void swap(Packet& other) { _buffer.swap(other._buffer); }

 private:
  static constexpr size_t kHeader = 4;
  std::vector<unsigned char> _buffer;
};

// An upload's session over a file of the test's folder, and the blocks the reader gives.
class BlockReader : public ::testing::Test {
 protected:
  BlockReader() : manager(&controller), reader(manager) {}
  ~BlockReader() override { closeFile(); }

  void open(const std::string& name, const Bytes& content) {
    closeFile();
    writeFileBytes(dir.file(name), content);
    session = CStatePtr(new CState());
    session->setFile(dir.file(name));
    session->setTransmit(true);
    session->setFd(manager.open(session));
  }
  void closeFile() {
    if (session.isValid()) manager.close(session->fd());
  }
  // The block of `blockSize` at `offset`, as the engine asks for it before sending it; the
  // reader then reads ahead as it does while the server takes the block.
  Bytes block(size_t offset, uint32_t blockSize) {
    session->setOffset(static_cast<int64_t>(offset));
    session->setBlksize(blockSize);
    const uint32_t bytes = reader.read(*session.get(), packet);
    Bytes got(packet.payload(), packet.payload() + bytes);
    reader.readAhead(*session.get(), packet);
    return got;
  }
  static Bytes slice(const Bytes& content, size_t from, size_t length) {
    from = std::min(from, content.size());
    return Bytes(
        content.begin() + static_cast<std::ptrdiff_t>(from),
        content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), from + length)));
  }

  CClientController controller;
  CTFTPFDManager manager;
  CBlockReader<Packet> reader;
  Packet packet{65464};
  TempDir dir;
  CStatePtr session;
};

// Whatever was read ahead, each block holds its own bytes: in order, sent again after the reader
// moved on, with another block size, and from another file at the same offsets.
TEST_F(BlockReader, EveryBlockCarriesItsOwnBytes) {
  struct Case {
    const char* name;
    uint32_t blockSize;  // many in one read, or one alone
  };
  const Case cases[] = {{"small blocks", 512}, {"large blocks", 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t b = c.blockSize;
    const Bytes first = patternBytes(3 * b + 100, 1);
    open("first.bin", first);
    reader.restart();
    for (size_t n = 0; n < 4; ++n) {
      SCOPED_TRACE("block " + std::to_string(n));
      EXPECT_EQ(block(n * b, b), slice(first, n * b, b));
    }
    // Blocks sent again after the reader has read past them.
    EXPECT_EQ(block(b, b), slice(first, b, b));
    EXPECT_EQ(block(0, b), slice(first, 0, b));
    // The block size the blocks were read ahead for no longer holds.
    EXPECT_EQ(block(b / 2, b / 2), slice(first, b / 2, b / 2));
    EXPECT_EQ(block(b, b / 2), slice(first, b, b / 2));
    // Read ahead once more for the block size of the next file.
    EXPECT_EQ(block(0, b), slice(first, 0, b));

    // Another file of the same size: the same offsets hold other bytes.
    const Bytes second = patternBytes(first.size(), 2);
    open("second.bin", second);
    reader.restart();
    for (size_t n = 0; n < 4; ++n) {
      SCOPED_TRACE("second file, block " + std::to_string(n));
      EXPECT_EQ(block(n * b, b), slice(second, n * b, b));
    }
  }
}

}  // namespace
