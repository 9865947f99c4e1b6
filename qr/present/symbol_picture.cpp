/*
 * Builds the pictures of a QR presentation pixel by pixel. The BMP forms decode their input, hand
 * it to the bitmap forms and encode the result, so the geometry lives in one place. Composition
 * works on a copy of the fill: the symbol is ORed on first, then noise tiles are laid on a grid
 * that starts from the symbol's corner. Positions pass through TruncToInt, and tile colouring
 * depends on the running state of a NoiseBits counter, so the order in which tiles are visited
 * decides the pattern.
 */
#include "qr/present/symbol_picture.h"

#include <cmath>

#include "gfx/bmp.h"
#include "gfx/picture.h"

namespace clickvane {

namespace {

// Coordinates stay far inside int so that sums of two never overflow.
constexpr double kCoordinateLimit = 1 << 29;

}  // namespace

int32_t ReadBmpInt32(std::span<const uint8_t> bytes, size_t offset) {
    if (bytes.size() < offset + 4) {
        return 0;
    }
    // Each byte is widened to unsigned before shifting, because a byte of 0x80 or more shifted
    // left by 24 would not fit a signed int.
    uint32_t v = uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
                 (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24);
    return static_cast<int32_t>(v);
}

int16_t ReadBmpInt16(std::span<const uint8_t> bytes, size_t offset) {
    if (bytes.size() < offset + 2) {
        return 0;
    }
    return static_cast<int16_t>(uint16_t{bytes[offset]} | (uint16_t{bytes[offset + 1]} << 8));
}

int TruncToInt(double value) {
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= kCoordinateLimit) {
        return static_cast<int>(kCoordinateLimit);
    }
    if (value <= -kCoordinateLimit) {
        return -static_cast<int>(kCoordinateLimit);
    }
    return static_cast<int>(value);  // conversion truncates toward zero
}

bool NoiseBits::Next() {
    const int64_t limit = static_cast<int64_t>(bytes_.size()) * 8;
    if (limit == 0) {
        return false;
    }
    // With one byte the limit is 8, so bits 1 to 7 are read and the eighth call reads bit 1 again.
    if (counter_ >= limit) {
        counter_ = 1;
    }
    const int64_t index = counter_ - 1;
    ++counter_;
    return ((bytes_[static_cast<size_t>(index / 8)] >> (index % 8)) & 1) != 0;
}

void NoiseBits::Skip(int64_t count) {
    const int64_t limit = static_cast<int64_t>(bytes_.size()) * 8;
    if (limit == 0 || count <= 0) {
        return;
    }
    // The readable positions 1 .. limit - 1 form one cycle.
    const int64_t period = limit - 1;
    // Position is zero-based within the cycle, and a counter at the limit counts as already
    // wrapped. With one byte the period is 7, so skipping 10 from the start leaves the counter at
    // 4, just as ten Next calls would.
    int64_t position = counter_ >= limit ? 0 : counter_ - 1;
    position = (position + count % period) % period;
    counter_ = position + 1;
}

Bitmap ScaleBitmap(const Bitmap& source, int32_t width, int32_t height) {
    Bitmap target(width, height);
    if (target.IsEmpty() || source.IsEmpty()) {
        return Bitmap();
    }
    StretchBlt(target, 0, 0, width, height, source, 0, 0, source.Width(), source.Height());
    return target;
}

std::vector<uint8_t> ScaleImage(std::span<const uint8_t> bmp, int32_t width, int32_t height) {
    if (!IsAcceptableBitmapSize(width, height)) {
        return {};
    }
    return BitmapToBmp(ScaleBitmap(PictureToBitmap(bmp), width, height));
}

Bitmap ComposeSymbolBitmap(const Bitmap& fill, const Bitmap& symbol, Colour lightColour,
                           int32_t xOffset, int32_t yOffset, bool noise,
                           std::span<const uint8_t> noiseBytes, int32_t symbolWidth,
                           int32_t symbolHeight) {
    if (fill.IsEmpty() || symbol.IsEmpty()) {
        return Bitmap();
    }
    const int d = symbol.Width();
    const int f = symbol.Height();
    const int width = fill.Width();
    const int height = fill.Height();
    Bitmap canvas = fill;

    // Dividing by 2.0 keeps the half pixel until truncation: a fill of 100 and a symbol of 29 give
    // 35.5 - 1 = 34.5, hence 34.
    const int x = TruncToInt((width - d) / 2.0 - 1 + xOffset);
    const int y = TruncToInt((height - f) / 2.0 - 1 + yOffset);
    BitBlt(canvas, x, y, d, f, symbol, 0, 0, RasterOp::Or);

    if (noise && symbolWidth != 0 && symbolHeight != 0) {
        double u = static_cast<double>(d) / symbolWidth;
        double t = static_cast<double>(f) / symbolHeight;
        u = u < 1 ? 1 : u;
        t = t < 1 ? 1 : t;
        // Steps back from the symbol's corner by whole tiles to the last grid line at or before 0.
        // With x = 34 and u = 4, floor(-8.5) = -9 gives 34 - 36 = -2.
        const int firstColumn = TruncToInt(x + u * std::floor(-x / u));
        const int firstRow = TruncToInt(y + t * std::floor(-y / t));
        NoiseBits bits(noiseBytes);
        // u and t are at least 1, so every step moves on by at least one
        // pixel and the walk ends within the canvas plus one tile.
        for (int ty = firstRow; ty <= height; ty = TruncToInt(ty + t)) {
            for (int tx = firstColumn;;) {
                // The strict bounds leave the symbol's outermost ring of tiles open to noise. With
                // x = 34, d = 100 and u = 4, columns 38 to 126 are inside, while 34 and 130 are
                // not.
                const bool inside = tx > x && tx < x + d - 1.5 * u && ty > y && ty < y + f - t;
                // Tiles inside the symbol take no bit, so the test order matters: calling Next
                // first would shift the pattern for the tiles that follow.
                if (!inside && bits.Next()) {
                    FillRect(canvas, Rect{tx, ty, TruncToInt(tx + u), TruncToInt(ty + t)},
                             lightColour);
                }
                const int next = TruncToInt(tx + u);
                if (next > width) {
                    break;
                }
                tx = next;
            }
        }
    }
    return canvas;
}

std::vector<uint8_t> ComposeSymbolPicture(std::span<const uint8_t> fill,
                                          std::span<const uint8_t> symbol, Colour lightColour,
                                          int32_t xOffset, int32_t yOffset, bool noise,
                                          std::span<const uint8_t> noiseBytes, int32_t symbolWidth,
                                          int32_t symbolHeight) {
    return BitmapToBmp(ComposeSymbolBitmap(PictureToBitmap(fill), PictureToBitmap(symbol),
                                           lightColour, xOffset, yOffset, noise, noiseBytes,
                                           symbolWidth, symbolHeight));
}

Bitmap OverlayLogoBitmap(const Bitmap& base, const Bitmap& logo, int32_t xOffset, int32_t yOffset) {
    if (base.IsEmpty()) {
        return Bitmap();
    }
    Bitmap canvas = base;
    if (!logo.IsEmpty()) {
        const int d = logo.Width();
        const int f = logo.Height();
        // A logo larger than the base gets a negative origin, for example (100 - 131) / 2.0 =
        // -15.5, truncated to -15.
        BitBlt(canvas, TruncToInt((base.Width() - d) / 2.0 + xOffset),
               TruncToInt((base.Height() - f) / 2.0 + yOffset), d, f, logo, 0, 0);
    }
    return canvas;
}

std::vector<uint8_t> OverlayLogo(std::span<const uint8_t> base, std::span<const uint8_t> logo,
                                 int32_t xOffset, int32_t yOffset) {
    return BitmapToBmp(
        OverlayLogoBitmap(PictureToBitmap(base), PictureToBitmap(logo), xOffset, yOffset));
}

}  // namespace clickvane
