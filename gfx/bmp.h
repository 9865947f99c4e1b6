// BMP files, our own reader and writer (no library).
//
// Writing gives the layout the QR presentation relies on: a 14-byte file header,
// a 40-byte information header and bottom-up 32-bit rows without compression or
// colour table, so the width is the signed 32-bit little-endian integer at byte
// offset 18 and the height the one at offset 22.
// Reading accepts the common variants: core (12-byte), info (40-byte), V4 and V5
// headers; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, bit fields and
// RLE4/RLE8; top-down and bottom-up. Alpha, where present, is composited over
// white. Anything truncated or inconsistent gives the empty bitmap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/bitmap.h"

namespace clickvane {

inline constexpr size_t kBmpFileHeaderSize = 14;
inline constexpr size_t kBmpInfoHeaderSize = 40;
inline constexpr size_t kBmpWidthOffset = 18;
inline constexpr size_t kBmpHeightOffset = 22;

// BMP file bytes of the bitmap; empty for the empty bitmap.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap);

// The picture in BMP file bytes, or the empty bitmap.
Bitmap DecodeBmp(std::span<const uint8_t> bytes);

// Decodes a device-independent bitmap without its file header (information
// header, optional masks and colour table, then pixels), as icons and the
// clipboard store it. With iconMask the height in the header counts both the
// colour rows and the AND-mask rows below them, and masked pixels become white.
Bitmap DecodeDib(std::span<const uint8_t> dib, bool iconMask = false);

}  // namespace clickvane
