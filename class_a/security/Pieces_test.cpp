#include "security/Pieces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using security_pieces::inPieces;
using security_pieces::kMaxPieceLength;
using Pieces = std::vector<std::pair<size_t, uint32_t>>;

// No data are needed: the pieces are recorded, not read.
TEST(Pieces, CoverTheWholeLengthInOrder) {
  const size_t fourGiB = size_t{1} << 32;
  struct Case {
    const char* name;
    size_t length;
    uint32_t maxPiece;
    Pieces pieces;
  };
  const Case cases[] = {
      {"nothing", 0, kMaxPieceLength, {}},
      {"one short piece", 5, kMaxPieceLength, {{0, 5}}},
      {"the longest piece", kMaxPieceLength, kMaxPieceLength, {{0, kMaxPieceLength}}},
      {"4 GiB", fourGiB, kMaxPieceLength, {{0, kMaxPieceLength}, {kMaxPieceLength, 64}}},
      {"4 GiB and a block",
       fourGiB + 8,
       kMaxPieceLength,
       {{0, kMaxPieceLength}, {kMaxPieceLength, 72}}},
      {"small pieces", 20, 8, {{0, 8}, {8, 8}, {16, 4}}},
      {"whole small pieces", 16, 8, {{0, 8}, {8, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pieces seen;
    inPieces(
        c.length, [&](size_t offset, uint32_t length) { seen.emplace_back(offset, length); },
        c.maxPiece);
    EXPECT_EQ(seen, c.pieces);
  }
  static_assert(kMaxPieceLength % 64 == 0, "whole blocks");
}

}  // namespace
