// Picture steps of the QR presentation on BMP bytes: stretching a picture,
// composing the symbol over a fill picture with optional noise tiles, laying
// the logo on top, and making the symbol bitmap from the encoder's matrix.
// Every function takes and gives BMP file bytes (gfx/bmp.h layout) and yields
// empty bytes when an input cannot be read or a size is unusable.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/bitmap.h"
#include "qr/encode/qr_encoder.h"

namespace clickvane {

// Signed little-endian integers at a byte offset; 0 when the bytes are too short.
int32_t ReadBmpInt32(std::span<const uint8_t> bytes, size_t offset);
int16_t ReadBmpInt16(std::span<const uint8_t> bytes, size_t offset);

// The encoder's last symbol as a bitmap, one pixel per module, its margins in
// the light colour around it. Empty when there is no symbol.
Bitmap MakeSymbolBitmap(const QrEncoder& encoder, Colour darkColour, Colour lightColour);

// The picture stretched (nearest neighbour, plain copy) to width x height.
std::vector<uint8_t> ScaleImage(std::span<const uint8_t> bmp, int32_t width, int32_t height);

// The symbol picture laid unstretched with bitwise OR over the fill picture,
// one pixel left of and above the centre plus the offsets; with noise, tiles
// of one module outside the symbol become lightColour where the noise bits are
// 1. symbolWidth / symbolHeight: the symbol in modules (margins included). The
// result has the fill's size.
std::vector<uint8_t> ComposeSymbolPicture(std::span<const uint8_t> fill,
                                          std::span<const uint8_t> symbol, Colour lightColour,
                                          int32_t xOffset, int32_t yOffset, bool noise,
                                          std::span<const uint8_t> noiseBytes, int32_t symbolWidth,
                                          int32_t symbolHeight);

// The logo copied unscaled onto the centre of the base picture, plus the offsets.
std::vector<uint8_t> OverlayLogo(std::span<const uint8_t> base, std::span<const uint8_t> logo,
                                 int32_t xOffset, int32_t yOffset);

// The same three steps on bitmaps, for callers that hold decoded pictures:
// the BMP forms above decode, call these and encode the result, so both give
// the same pixels. An empty input bitmap gives the empty bitmap.
Bitmap ScaleBitmap(const Bitmap& source, int32_t width, int32_t height);
Bitmap ComposeSymbolBitmap(const Bitmap& fill, const Bitmap& symbol, Colour lightColour,
                           int32_t xOffset, int32_t yOffset, bool noise,
                           std::span<const uint8_t> noiseBytes, int32_t symbolWidth,
                           int32_t symbolHeight);
// An empty logo leaves a copy of the base.
Bitmap OverlayLogoBitmap(const Bitmap& base, const Bitmap& logo, int32_t xOffset, int32_t yOffset);

// Hands out noise bits in the order both renderers use: bit 1 is the least
// significant bit of the first byte; the counter wraps to 1 when it reaches
// 8 x (number of bytes), so the very last bit is never used. Without bytes
// every bit is 0.
class NoiseBits {
  public:
    explicit NoiseBits(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Next();
    // Takes count bits without looking at them.
    void Skip(int64_t count);

  private:
    std::span<const uint8_t> bytes_;
    int64_t counter_ = 1;
};

// Nearest integer toward zero, clamped to what drawing coordinates can hold
// (NaN becomes 0), so that hostile sizes never overflow an int.
int TruncToInt(double value);

}  // namespace clickvane
