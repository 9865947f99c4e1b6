/*
 * Packs two module rows into each text line by choosing one of four glyphs per column. Size,
 * margins and modules are all read from the encoder, and the added quiet zone exists only as
 * coordinates outside that frame.
 */
#include "qr/encode/text_drawing.h"

#include <string_view>

namespace clickvane {

std::string DrawSymbolHalfBlocks(const QrEncoder& encoder, int quietZone) {
    // The names tell which half is dark while the glyph inks the light half, so a dark pair is a
    // space.
    static constexpr std::string_view kBothDark = " ";
    static constexpr std::string_view kUpperDark = "\xE2\x96\x84";  // lower half block
    static constexpr std::string_view kLowerDark = "\xE2\x96\x80";  // upper half block
    static constexpr std::string_view kBothLight = "\xE2\x96\x88";  // full block
    if (encoder.symbolSize() <= 0)
        return {};
    if (quietZone < 0)
        quietZone = 0;
    const int width = encoder.leftMargin() + encoder.symbolSize() + encoder.rightMargin();
    const int height = encoder.topMargin() + encoder.symbolSize() + encoder.bottomMargin();
    const int totalWidth = width + 2 * quietZone;
    const int totalHeight = height + 2 * quietZone;
    // 1-based over the framed symbol; the quiet zone and beyond are light.
    auto dark = [&](int row, int column) {
        const int r = row - quietZone;
        const int c = column - quietZone;
        return r >= 1 && c >= 1 && r <= height && c <= width && encoder.GetModule(r, c, false) != 0;
    };
    std::string out;
    // Three bytes for the longest glyph and one for the line feed: a 29 by 29 frame reserves 88
    // times 15 bytes.
    out.reserve(static_cast<size_t>(totalWidth * 3 + 1) *
                static_cast<size_t>((totalHeight + 1) / 2));
    for (int row = 1; row <= totalHeight; row += 2) {
        for (int column = 1; column <= totalWidth; ++column) {
            const bool upper = dark(row, column);
            const bool lower = row + 1 <= totalHeight && dark(row + 1, column);
            out += upper ? (lower ? kBothDark : kUpperDark) : (lower ? kLowerDark : kBothLight);
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace clickvane
