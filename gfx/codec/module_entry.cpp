// The entry of clickvane-codecs.so: the library-backed decoders and encoders
// of png.cpp, jpeg.cpp, gif.cpp and tiff.cpp behind the C table of
// codec_module.h. Nothing thrown inside leaves the module.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "gfx/codec/codec.h"
#include "gfx/codec/codec_module.h"

namespace clickvane {
namespace {

// The formats this module serves, with their decoder and encoder (PNG is
// written by the program itself: no encoder here).
struct FormatCodec {
    int format;
    Bitmap (*decode)(std::span<const uint8_t> bytes);
    std::vector<uint8_t> (*encode)(const Bitmap& bitmap, int quality);
};

// The lambdas drop the quality argument so that the GIF and TIFF encoders fit the same pointer
// type as JPEG's; a null encode marks a format that can only be decoded.
constexpr FormatCodec kFormats[] = {
    {codec_module::kJpeg, DecodeJpeg, EncodeJpeg},
    {codec_module::kGif, DecodeGif, [](const Bitmap& bitmap, int) { return EncodeGif(bitmap); }},
    {codec_module::kTiff, DecodeTiff, [](const Bitmap& bitmap, int) { return EncodeTiff(bitmap); }},
    {codec_module::kPng, DecodePng, nullptr},
};

// Gives null for a format number outside the table, which DecodeFormat and EncodeFormat turn into
// an empty result.
const FormatCodec* FindFormat(int format) {
    const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [format](const FormatCodec& c) { return c.format == format; });
    return found != std::end(kFormats) ? found : nullptr;
}

Bitmap DecodeFormat(int format, std::span<const uint8_t> bytes) {
    const FormatCodec* codec = FindFormat(format);
    return codec != nullptr ? codec->decode(bytes) : Bitmap();
}

std::vector<uint8_t> EncodeFormat(int format, const Bitmap& bitmap, int quality) {
    const FormatCodec* codec = FindFormat(format);
    // PNG passes the first test and stops at the second: it is in the table, but without an
    // encoder.
    if (codec == nullptr || codec->encode == nullptr)
        return {};
    return codec->encode(bitmap, quality);
}

bool Decode(int format, const uint8_t* data, size_t size, codec_module::PixelSink sink,
            void* context) {
    try {
        const Bitmap bitmap = DecodeFormat(format, std::span<const uint8_t>(data, size));
        if (bitmap.IsEmpty()) {
            return false;
        }
        // The sink is asked for memory only after decoding has succeeded, so it learns the final
        // dimensions. It must give room for the whole picture, as the copy below takes its length
        // from the bitmap.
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
        // The caller's pixels must fill a bitmap of these dimensions, since no separate length is
        // passed. Dimensions that Bitmap refuses are caught by the empty test before the copy.
        Bitmap bitmap(width, height);
        if (bitmap.IsEmpty()) {
            return false;
        }
        std::memcpy(bitmap.Pixels().data(), pixels, bitmap.Pixels().size_bytes());
        const std::vector<uint8_t> bytes = EncodeFormat(format, bitmap, quality);
        // Empty bytes are the encoders' sign of failure, so the sink is not called for them;
        // otherwise its own answer becomes the result.
        return !bytes.empty() && sink(context, bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

constexpr codec_module::Table kTable = {codec_module::kVersion, Decode, Encode};

}  // namespace
}  // namespace clickvane

// C linkage keeps the name unmangled and default visibility exports it, so that dlsym can find it.
extern "C" __attribute__((visibility("default"))) const clickvane::codec_module::Table*
clickvane_codecs_table() {
    return &clickvane::kTable;
}
