// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) between byte sequences and
// text. Stateless: both operations are class operations.
#pragma once

#include <string>

#include "standard/CHexStore.h"

class CBase64 {
 public:
  CBase64() = default;
  virtual ~CBase64() = default;

  /// The Base64 text of the bytes; "" for an empty sequence.
  static std::string encode(const qelm::CHexStore& bytes);

  /// The bytes of a Base64 text, in a new sequence with separator "-"; "" gives an empty one.
  /// An "=" in a group's last place drops that group's last byte, "==" its last two; an "="
  /// anywhere else counts as the value 64, and groups after a padded one are decoded too.
  /// Throws "Cannot decode input '%1' from base 64." / "Invalid length." when the length is not a
  /// multiple of 4, and "Error decoding base 64." / "Invalid data." for a character that is not
  /// in the alphabet, "=" included as valid (codes above 127 among the refused).
  static qelm::CHexStore decode(const std::string& text);
};
