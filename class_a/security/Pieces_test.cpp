#include "security/Pieces.h"

#include "security/CBlowfish.h"
#include "security/CMD5.h"
#include "security/CSHA1.h"
#include "standard/CHexStore.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using qelm::CHexStore;

// Whether a caller can hand the digest's `update` of a store, or the cipher's text operations, a
// piece size of its own.
template <class T, class = void>
struct UpdateTakesAPieceSize : std::false_type {};
template <class T>
struct UpdateTakesAPieceSize<T, std::void_t<decltype(std::declval<T&>().update(
                                    std::declval<const CHexStore&>(), uint32_t{8}))>>
    : std::true_type {};

template <class T, class = void>
struct EncryptTakesAPieceSize : std::false_type {};
template <class T>
struct EncryptTakesAPieceSize<T, std::void_t<decltype(std::declval<T&>().encrypt_string(
                                     std::string(), std::declval<CHexStore&>(), uint32_t{8}))>>
    : std::true_type {};

template <class T, class = void>
struct DecryptTakesAPieceSize : std::false_type {};
template <class T>
struct DecryptTakesAPieceSize<T, std::void_t<decltype(std::declval<T&>().decrypt_string(
                                     CHexStore(), std::declval<std::string&>(), uint32_t{8}))>>
    : std::true_type {};

// What the traits see in an interface that takes one.
struct TakesPieceSizes {
  void update(const CHexStore&, uint32_t);
  void encrypt_string(std::string, CHexStore&, uint32_t);
  void decrypt_string(CHexStore, std::string&, uint32_t);
};

// Every piece size gives the same digest and the same cipher text, and one of the caller's could
// only be wrong: 0 never ends, and one that is no multiple of 8 runs the cipher past its buffer.
// So the library keeps the size to itself.
TEST(Pieces, ThePieceSizeIsNoCallersChoice) {
  EXPECT_TRUE(UpdateTakesAPieceSize<TakesPieceSizes>::value);
  EXPECT_TRUE(EncryptTakesAPieceSize<TakesPieceSizes>::value);
  EXPECT_TRUE(DecryptTakesAPieceSize<TakesPieceSizes>::value);

  EXPECT_FALSE(UpdateTakesAPieceSize<CMD5>::value);
  EXPECT_FALSE(UpdateTakesAPieceSize<CSHA1>::value);
  EXPECT_FALSE(EncryptTakesAPieceSize<CBlowfish>::value);
  EXPECT_FALSE(DecryptTakesAPieceSize<CBlowfish>::value);
}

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
