/*
 * Matches a picture to its codec and passes the work on, keeping no state between calls. Decoding
 * goes from the leading bytes to a format, from the format to a table row, and through the row's
 * function pointer; encoding is told the format and joins at the table lookup. A format without a
 * row, or a row without an encoder, ends in an empty result instead of a call through a null
 * pointer.
 */
#include "gfx/codec/codec.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gfx/bmp.h"

namespace clickvane {

PictureFormat DetectPictureFormat(std::span<const uint8_t> b) {
    auto starts = [&](const char* magic, size_t n) {
        return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return PictureFormat::Png;
    if (starts("\xFF\xD8\xFF", 3))
        return PictureFormat::Jpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return PictureFormat::Gif;
    // These signatures contain a zero byte, so lengths are passed explicitly: strlen would stop at
    // 3 for "II*\0" and at 2 for "MM\0*".
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        return PictureFormat::Tiff;
    if (starts("BM", 2))
        return PictureFormat::Bmp;
    // Icons and cursors: reserved 0, type 1 or 2, at least one entry.
    if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 &&
        (b[4] | b[5]) != 0) {
        return PictureFormat::Ico;
    }
    return PictureFormat::Unknown;
}

namespace {

// Each format with its decoder and encoder (none for icons: they are read only).
struct Codec {
    PictureFormat format;
    Bitmap (*decode)(std::span<const uint8_t> bytes);
    std::vector<uint8_t> (*encode)(const Bitmap& bitmap);
};

// EncodeJpeg needs the lambda because a default argument is not part of a function's type, so its
// address does not fit the one-parameter encode pointer.
constexpr Codec kCodecs[] = {
    {PictureFormat::Bmp, DecodeBmp, EncodeBmp},
    {PictureFormat::Jpeg, DecodeJpeg, [](const Bitmap& bitmap) { return EncodeJpeg(bitmap); }},
    {PictureFormat::Gif, DecodeGif, EncodeGif},
    {PictureFormat::Tiff, DecodeTiff, EncodeTiff},
    {PictureFormat::Png, DecodePng, EncodePng},
    {PictureFormat::Ico, DecodeIco, nullptr},
};

const Codec* FindCodec(PictureFormat format) {
    const auto* found = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                     [format](const Codec& c) { return c.format == format; });
    return found != std::end(kCodecs) ? found : nullptr;
}

}  // namespace

Bitmap DecodePicture(std::span<const uint8_t> bytes) {
    const Codec* codec = FindCodec(DetectPictureFormat(bytes));
    return codec != nullptr ? codec->decode(bytes) : Bitmap();
}

std::vector<uint8_t> EncodePicture(const Bitmap& bitmap, PictureFormat format) {
    const Codec* codec = FindCodec(format);
    if (codec == nullptr || codec->encode == nullptr)
        return {};
    return codec->encode(bitmap);
}

}  // namespace clickvane
