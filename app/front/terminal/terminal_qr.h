// The QR code of the address drawn with text for a terminal.
#pragma once

#include <string>

#include "qr/encode/qr_encoder.h"

namespace clickvane {

// Light modules added around the framed symbol: the standard's quiet zone,
// which the terminal's dark background cannot give and the start-up
// sequence's symbol (margins 0) does not carry.
inline constexpr int kTerminalQuietZone = 4;

// Draws the encoder's last symbol (margins included) with half blocks, two
// module rows per line, each line ended by a line feed, the same characters
// as clickvane-qr's utf8 type: light modules are drawn in the terminal's
// foreground colour and dark ones are left blank, which reads right on the
// usual light-on-dark terminal. Empty when the encoder holds no symbol.
std::string DrawSymbolForTerminal(const QrEncoder& encoder, int quietZone = kTerminalQuietZone);

// Encodes `text` the way the start-up sequence does (version 5, level Q,
// mask -1, margins 0) and draws it; empty when it does not fit.
std::string AddressQrForTerminal(const std::string& text);

}  // namespace clickvane
