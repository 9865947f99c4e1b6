// The QR code of the address drawn with text for a terminal.
#pragma once

#include <cstdio>
#include <string>

#include "qr/encode/qr_encoder.h"

namespace clickvane {

// Light modules added around the framed symbol: the standard's quiet zone,
// which the terminal's background cannot be trusted to give and the start-up
// sequence's symbol (margins 0) does not carry.
inline constexpr int kTerminalQuietZone = 4;

// Draws the encoder's last symbol (margins included) with half blocks, two
// module rows per line, each line ended by a line feed, the same characters
// as clickvane-qr's utf8 type: light modules are drawn in the terminal's
// foreground colour and dark ones are left blank, which reads right on the
// usual light-on-dark terminal. Empty when the encoder holds no symbol.
std::string DrawSymbolForTerminal(const QrEncoder& encoder, int quietZone = kTerminalQuietZone);

// The same drawing with its colours set: every line starts by asking for
// white characters on black (the 256-colour palette's fixed entries, which
// themes leave alone) and ends by resetting them, so the code shows dark
// modules on a light quiet zone on dark and light terminals alike.
std::string DrawSymbolInColour(const QrEncoder& encoder, int quietZone = kTerminalQuietZone);

// Encodes `text` the way the start-up sequence does (version 5, level Q,
// mask -1, margins 0) and draws it, with colours when asked; empty when it
// does not fit.
std::string AddressQrForTerminal(const std::string& text, bool colour = false);

// Whether `stream` is a terminal that takes colour sequences (on Windows: a
// console that accepts them once asked to).
bool TerminalTakesColour(std::FILE* stream);

// The address, its code (in colour on a terminal, plain text otherwise) and
// the line that says how to use it and how to stop, written to `out`.
void PrintAddressWithCode(std::FILE* out, const std::string& address);

}  // namespace clickvane
