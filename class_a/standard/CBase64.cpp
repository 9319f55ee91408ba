/*
 * Encodes bytes to Base64 text three at a time and decodes text back four characters at a time.
 * Both use one alphabet string, whose index 64 is the padding character, and a reverse table built
 * from it at compile time.
 */
#include "standard/CBase64.h"

#include <array>
#include <cstdint>

#include "standard/CThrow.h"

using qelm::CHexStore;
using qelm::CMessage;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr unsigned kPad = 64;
constexpr unsigned char kInvalid = 255;

// Character code 0..127 to its alphabet index, "=" to 64, everything else to kInvalid.
constexpr std::array<unsigned char, 128> reverseTable() {
  std::array<unsigned char, 128> table{};
  for (unsigned char& entry : table) entry = kInvalid;
  // Index 64 is "=", so the pad maps to 64 and needs no separate case.
  for (unsigned i = 0; i <= kPad; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<unsigned char, 128> kReverse = reverseTable();

}  // namespace

std::string CBase64::encode(const CHexStore& bytes) {
  std::string text;
  const uint64_t length = bytes.length();
  if (length == 0) return text;
  // Four characters per started group of three: 4 bytes reserve (4+2)/3*4 = 8, the length of
  // ++//AA==.
  text.reserve((length + 2) / 3 * 4);
  const unsigned char* data = bytes.data();
  for (uint64_t start = 0; start < length; start += 3) {
    const uint64_t group = length - start < 3 ? length - start : 3;
    if (group < 1 || group > 3) {
      QELM_THROW_STATIC("CBase64::encode", CMessage("Cannot encode to base 64."),
                        CMessage("Invalid block size."));
    }
    const unsigned b0 = data[start];
    const unsigned b1 = group > 1 ? data[start + 1] : 0;
    const unsigned b2 = group > 2 ? data[start + 2] : 0;
    // Splits 24 bits into four 6-bit indices. For f (102) with zeros after it, this gives 25, 32,
    // 0, 0, that is Z and g before the two pads.
    unsigned index[4] = {b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6),
                         b2 & 63};
    for (unsigned i : index) {
      if (i > 63) {
        QELM_THROW_STATIC("CBase64::encode", CMessage("Error encoding base 64."),
                          CMessage("Invalid conversion result."));
      }
    }
    // A short final group replaces the indices that carry only zero fill with the pad index.
    if (group < 3) index[3] = kPad;
    if (group < 2) index[2] = kPad;
    for (unsigned i : index) text += kAlphabet[i];
  }
  return text;
}

CHexStore CBase64::decode(const std::string& text) {
  if (text.size() % 4 != 0) {
    QELM_THROW_STATIC("CBase64::decode", CMessage("Cannot decode input '%1' from base 64.") << text,
                      CMessage("Invalid length."));
  }
  CHexStore scratch(16, "-");
  for (size_t start = 0; start < text.size(); start += 4) {
    unsigned x[4];
    for (unsigned i = 0; i < 4; ++i) {
      // The table covers 7-bit codes only; a byte above 127 must not index past it.
      const unsigned char c = static_cast<unsigned char>(text[start + i]);
      if (c > 127 || kReverse[c] == kInvalid) {
        QELM_THROW_STATIC("CBase64::decode", CMessage("Error decoding base 64."),
                          CMessage("Invalid data."));
      }
      x[i] = kReverse[c];
    }
    // Each group first yields three bytes. The cast to unsigned char drops bits shifted above the
    // eighth, which is how a pad in the first place still gives 0.
    scratch.push_back(static_cast<unsigned char>((x[0] << 2) | ((x[1] >> 4) & 3)));
    scratch.push_back(static_cast<unsigned char>((x[1] << 4) | ((x[2] >> 2) & 15)));
    scratch.push_back(static_cast<unsigned char>((x[2] << 6) | (x[3] & 63)));
    // Only a pad in the last place removes bytes: "=" there drops one, "==" drops two, while a pad
    // in the third place alone stays as the value 64.
    if (x[3] == kPad) {
      scratch.dropLast();
      if (x[2] == kPad) scratch.dropLast();
    }
  }
  return scratch;
}
