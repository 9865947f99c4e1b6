// The finished symbol drawn with text for a terminal.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"

namespace clickvane {

// Draws the encoder's last symbol, margins included, with half-block
// characters in UTF-8: two module rows per line, each line ended by a line
// feed. The blocks draw the light modules, so the symbol reads right as light
// on a dark terminal background; an odd number of rows gets one more light row
// at the bottom. quietZone adds that many light modules on every side. Empty
// when the encoder holds no symbol.
std::string DrawSymbolHalfBlocks(const QrEncoder& encoder, int quietZone = 0);

}  // namespace clickvane
