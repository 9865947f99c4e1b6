// The QR code of the address drawn with text for a terminal.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"

namespace clickvane {

// Light modules of the quiet zone added around the framed symbol, so that a
// phone can find the code even when the symbol itself has no margin.
inline constexpr int kTerminalQuietZone = 2;

// Draws the encoder's last symbol (margins included) with half blocks, two
// module rows per line, each line ended by a line feed. Light modules are
// drawn in the terminal's foreground colour and dark ones are left blank,
// which reads right on the usual light-on-dark terminal. Empty when the
// encoder holds no symbol.
std::string DrawSymbolForTerminal(const QrEncoder& encoder, int quietZone = kTerminalQuietZone);

// Encodes `text` the way the start-up sequence does (version 5, level Q,
// mask -1, margins 0) and draws it; empty when it does not fit.
std::string AddressQrForTerminal(const std::string& text);

}  // namespace clickvane
