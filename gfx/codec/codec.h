// gfx/codec: picture files to and from Bitmap, with the system's libraries.
//
// PNG, JPEG, GIF and TIFF are read and written, on Linux with the Debian
// libraries (libpng, libjpeg-turbo, giflib, libtiff) in a module loaded on
// first use (codec_module.h) and PNG written by our own code on zlib, on
// Windows with the Windows Imaging Component; BMP is our own (gfx/bmp.h) and ICO is read only (our
// own container parsing, its images are BMP or PNG). Decoders take the first image of a file,
// composite any transparency over white and give the empty bitmap on anything they cannot read:
// truncated, hostile or too large (see kMaxBitmapSide / kMaxBitmapPixels in gfx/bitmap.h). Library
// diagnostics are swallowed, never printed. Encoders give empty bytes on failure. What it does not:
// animation, metafiles, colour management, EXIF rotation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

// No interlace. A picture of at most 256 colours gets a palette with 1, 2, 4
// or 8 bits per pixel (the fewest that hold its colours), any other 8-bit
// RGB; the pixels read back the same either way.
std::vector<uint8_t> EncodePng(const Bitmap& bitmap);
// The PNG of source stretched to width x height by nearest neighbour (the
// mapping of StretchBlt), written without making the stretched bitmap: the
// same file as EncodePng(ResizeBitmap(source, width, height)) where that holds
// (Linux; Windows makes the bitmap). Empty for an empty source or a size that
// is not acceptable.
std::vector<uint8_t> EncodePngStretched(const Bitmap& source, int width, int height);
// Baseline, 4:2:0, quality 75 (libjpeg's default) unless told otherwise; the
// two platforms' encoders quantise differently, so the bytes differ.
std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality = 75);
// One image; the exact colours when there are at most 256, otherwise a
// median-cut palette of 256 colours (giflib's, or the imaging component's with
// each pixel mapped to its nearest entry) without dithering.
std::vector<uint8_t> EncodeGif(const Bitmap& bitmap);
// 8-bit RGB, LZW compressed where the encoder offers it, in strips of the
// encoder's default size.
std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap);

// True when the library-backed codecs can be used (the module is loaded, or
// loads now; always on Windows); otherwise false with the reason in why.
bool PictureCodecsAvailable(std::string* why = nullptr);

}  // namespace clickvane
