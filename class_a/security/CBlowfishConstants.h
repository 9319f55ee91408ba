// Blowfish's initial subkeys and S-boxes: the hexadecimal fraction of pi, word by word.
// CBlowfishConstants.cpp is written by make_blowfish_constants.py beside it.
#pragma once

#include <cstdint>

namespace blowfish_constants {

extern const uint32_t kInitialP[18];
extern const uint32_t kInitialS[4][256];

}  // namespace blowfish_constants
