#include "gfx/codec/codec.h"

#include <cstring>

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

Bitmap DecodePicture(std::span<const uint8_t> bytes) {
    switch (DetectPictureFormat(bytes)) {
        case PictureFormat::Bmp:
            return DecodeBmp(bytes);
        case PictureFormat::Jpeg:
            return DecodeJpeg(bytes);
        case PictureFormat::Gif:
            return DecodeGif(bytes);
        case PictureFormat::Tiff:
            return DecodeTiff(bytes);
        case PictureFormat::Png:
            return DecodePng(bytes);
        case PictureFormat::Ico:
            return DecodeIco(bytes);
        case PictureFormat::Unknown:
            break;
    }
    return Bitmap();
}

std::vector<uint8_t> EncodePicture(const Bitmap& bitmap, PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp:
            return EncodeBmp(bitmap);
        case PictureFormat::Jpeg:
            return EncodeJpeg(bitmap);
        case PictureFormat::Gif:
            return EncodeGif(bitmap);
        case PictureFormat::Tiff:
            return EncodeTiff(bitmap);
        case PictureFormat::Png:
            return EncodePng(bitmap);
        case PictureFormat::Ico:
        case PictureFormat::Unknown:
            break;
    }
    return {};
}

}  // namespace clickvane
