// The three picture conversions the QR presentation shares.
//
// Inside the QR components pictures travel as BMP file bytes (gfx/bmp.h): the
// width is the signed 32-bit little-endian integer at byte offset 18, the height
// the one at byte offset 22. These operations keep no state and may be called
// from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/codec/codec.h"

namespace clickvane {

// BMP file bytes of the bitmap (32 bits per pixel, bottom-up, pixels at offset
// 54); empty bytes for the empty bitmap.
std::vector<uint8_t> BitmapToBmp(const Bitmap& bitmap);

// The picture (any format DecodePicture reads) re-encoded as format 1 BMP,
// 2 JPEG, 3 GIF, 4 TIFF or 5 PNG; empty bytes when the input cannot be read or
// the format number is outside 1..5.
std::vector<uint8_t> ConvertPicture(std::span<const uint8_t> picture, int format);
std::vector<uint8_t> ConvertPicture(std::span<const uint8_t> picture, PictureFormat format);

// A new bitmap of the picture (any format DecodePicture reads) stretched to
// width x height, 0 keeping the picture's own dimension; the empty bitmap for
// empty or unreadable bytes or a negative size.
Bitmap PictureToBitmap(std::span<const uint8_t> picture, int width = 0, int height = 0);

}  // namespace clickvane
