// gfx/codec: picture files to and from Bitmap, with the Debian libraries.
//
// PNG (libpng), JPEG (libjpeg-turbo), GIF (giflib) and TIFF (libtiff) are read
// and written; BMP is our own (gfx/bmp.h) and ICO is read only (our own
// container parsing, its images are BMP or PNG). Decoders take the first image
// of a file, composite any transparency over white and give the empty bitmap on
// anything they cannot read: truncated, hostile or too large (see
// kMaxBitmapSide / kMaxBitmapPixels in gfx/bitmap.h). Library diagnostics are
// swallowed, never printed. Encoders give empty bytes on failure.
// What it does not: animation, metafiles, colour management, EXIF rotation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/bitmap.h"

namespace clickvane {

// The numbers are the format numbers that ConvertPicture takes.
enum class PictureFormat : int {
  Unknown = 0,
  Bmp = 1,
  Jpeg = 2,
  Gif = 3,
  Tiff = 4,
  Png = 5,
  Ico = 6,  // read only
};

// Recognises a picture by its first bytes; Unknown when none matches.
PictureFormat DetectPictureFormat(std::span<const uint8_t> bytes);

// Decodes bytes of any format above (found by DetectPictureFormat).
Bitmap DecodePicture(std::span<const uint8_t> bytes);

// Encodes into Bmp, Jpeg, Gif, Tiff or Png; empty for Unknown, Ico, an empty
// bitmap or a library failure.
std::vector<uint8_t> EncodePicture(const Bitmap& bitmap, PictureFormat format);

Bitmap DecodePng(std::span<const uint8_t> bytes);
Bitmap DecodeJpeg(std::span<const uint8_t> bytes);
Bitmap DecodeGif(std::span<const uint8_t> bytes);
Bitmap DecodeTiff(std::span<const uint8_t> bytes);
Bitmap DecodeIco(std::span<const uint8_t> bytes);

// 8-bit RGB, no interlace.
std::vector<uint8_t> EncodePng(const Bitmap& bitmap);
// Baseline, 4:2:0, quality 75 (libjpeg's default) unless told otherwise.
std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality = 75);
// One image; the exact colours when there are at most 256, otherwise giflib's
// median-cut palette of 256 colours without dithering.
std::vector<uint8_t> EncodeGif(const Bitmap& bitmap);
// 8-bit RGB, LZW compressed, in strips of libtiff's default size.
std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap);

}  // namespace clickvane
