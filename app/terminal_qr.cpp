/*
 * Encodes an address and turns the symbol into lines of block characters, each character standing
 * for two modules one above the other. AddressQrForTerminal builds the symbol and hands the
 * encoder to DrawSymbolForTerminal, which reads it module by module.
 */
#include "app/terminal_qr.h"

#include <span>

namespace clickvane {

std::string DrawSymbolForTerminal(const QrEncoder& encoder, int quietZone) {
    const int size = encoder.symbolSize();
    if (size <= 0) return {};
    const int width = encoder.leftMargin() + size + encoder.rightMargin();
    const int height = encoder.topMargin() + size + encoder.bottomMargin();
    if (quietZone < 0) quietZone = 0;
    const int totalWidth = width + 2 * quietZone;
    const int totalHeight = height + 2 * quietZone;
    auto dark = [&](int row, int column) {  // 0-based over the picture with its quiet zone
        int r = row - quietZone, c = column - quietZone;
        // Everything outside the framed symbol belongs to the quiet zone and counts as light.
        if (r < 0 || c < 0 || r >= height || c >= width) return false;
        // GetModule counts from 1: with a quiet zone of 2, picture row 2 and column 2 ask for
        // module (1, 1).
        return encoder.GetModule(r + 1, c + 1, false) == 1;
    };
    std::string out;
    // A version 5 symbol has 37 modules a side; without margins and with a quiet zone of 2 that
    // makes 41 rows, drawn as 21 lines.
    for (int row = 0; row < totalHeight; row += 2) {
        for (int column = 0; column < totalWidth; ++column) {
            bool topLight = !dark(row, column);
            // An odd number of rows ends with a half line whose lower half is light.
            bool bottomLight = row + 1 < totalHeight ? !dark(row + 1, column) : true;
            if (topLight && bottomLight) out += "\u2588";
            else if (topLight) out += "\u2580";
            else if (bottomLight) out += "\u2584";
            else out += " ";
        }
        out += "\n";
    }
    return out;
}

std::string AddressQrForTerminal(const std::string& text) {
    QrEncoder encoder;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!encoder.BuildSymbol(bytes, int16_t{5}, int16_t{kEccLevelQ}, int16_t{-1}, std::nullopt, std::nullopt, 0, 0,
                             0, 0)) {
        return {};
    }
    return DrawSymbolForTerminal(encoder);
}

}  // namespace clickvane
