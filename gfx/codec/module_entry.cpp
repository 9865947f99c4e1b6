// The entry of clickvane-codecs.so: the library-backed decoders and encoders
// of png.cpp, jpeg.cpp, gif.cpp and tiff.cpp behind the C table of
// codec_module.h. Nothing thrown inside leaves the module.
#include <cstring>
#include <span>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/codec_module.h"

namespace clickvane {
namespace {

Bitmap DecodeFormat(int format, std::span<const uint8_t> bytes) {
    switch (format) {
        case codec_module::kJpeg:
            return DecodeJpeg(bytes);
        case codec_module::kGif:
            return DecodeGif(bytes);
        case codec_module::kTiff:
            return DecodeTiff(bytes);
        case codec_module::kPng:
            return DecodePng(bytes);
        default:
            return Bitmap();
    }
}

std::vector<uint8_t> EncodeFormat(int format, const Bitmap& bitmap, int quality) {
    switch (format) {
        case codec_module::kJpeg:
            return EncodeJpeg(bitmap, quality);
        case codec_module::kGif:
            return EncodeGif(bitmap);
        case codec_module::kTiff:
            return EncodeTiff(bitmap);
        default:
            return {};
    }
}

bool Decode(int format, const uint8_t* data, size_t size, codec_module::PixelSink sink,
            void* context) {
    try {
        const Bitmap bitmap = DecodeFormat(format, std::span<const uint8_t>(data, size));
        if (bitmap.IsEmpty()) {
            return false;
        }
        uint32_t* out = sink(context, bitmap.Width(), bitmap.Height());
        if (out == nullptr) {
            return false;
        }
        std::memcpy(out, bitmap.Pixels().data(), bitmap.Pixels().size_bytes());
        return true;
    } catch (...) {
        return false;
    }
}

bool Encode(int format, const uint32_t* pixels, int width, int height, int quality,
            codec_module::ByteSink sink, void* context) {
    try {
        Bitmap bitmap(width, height);
        if (bitmap.IsEmpty()) {
            return false;
        }
        std::memcpy(bitmap.Pixels().data(), pixels, bitmap.Pixels().size_bytes());
        const std::vector<uint8_t> bytes = EncodeFormat(format, bitmap, quality);
        return !bytes.empty() && sink(context, bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

constexpr codec_module::Table kTable = {codec_module::kVersion, Decode, Encode};

}  // namespace
}  // namespace clickvane

extern "C" __attribute__((visibility("default"))) const clickvane::codec_module::Table*
clickvane_codecs_table() {
    return &clickvane::kTable;
}
