#include "tools/clickvane_qr/picture_output.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "gfx/codec/codec.h"
#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"

namespace clickvane::qrtool {

namespace {

// Far more than any fill or logo needs; the bound keeps a huge file from
// taking the machine's memory.
constexpr std::uintmax_t kMaxPictureFileBytes = 64u << 20;

// The file's bytes, refused when it is not a regular file (a folder, a device
// such as /dev/zero, a pipe), is larger than kMaxPictureFileBytes, cannot be
// read, or holds no picture we decode (QrCode would quietly leave such a
// picture out).
bool ReadPicture(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        error = "cannot read " + path + ": no such file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = path + (fs::is_directory(status) ? " is a folder" : " is not a regular file") +
                ", not a picture file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path;
        return false;
    }
    if (size > kMaxPictureFileBytes) {
        error = path + " is larger than " + std::to_string(kMaxPictureFileBytes >> 20) +
                " MB, too large for a picture";
        return false;
    }
    try {
        std::ifstream in(path, std::ios::binary);
        bytes.resize(static_cast<size_t>(size));
        // A file that grew meanwhile is read only as far as its size said.
        if (!in ||
            !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            error = "cannot read " + path;
            return false;
        }
    } catch (const std::exception&) {
        error = "cannot read " + path;
        return false;
    }
    if (DecodePicture(bytes).IsEmpty()) {
        std::string why;
        error = PictureCodecsAvailable(&why)
                    ? path + " is not a picture that can be read (PNG, JPEG, GIF, TIFF, BMP, ICO)"
                    : "cannot read " + path + ": " + why;
        return false;
    }
    return true;
}

// The symbol alone, stretched to the size asked for: made straight from the
// encoder's matrix, and for PNG written row by row from the one-pixel-per-
// module bitmap, so the stretched picture is never held. The pixels are
// those QrCode makes for the same symbol and colours.
std::vector<uint8_t> PlainSymbolPicture(PictureFormat format, const QrEncoder& encoder,
                                        const Options& options) {
    const Bitmap symbol = MakeSymbolBitmap(encoder, options.foreground, options.background);
    if (symbol.IsEmpty()) {
        return {};
    }
    if (format == PictureFormat::Png) {
        return options.size.has_value() ? EncodePngStretched(symbol, *options.size, *options.size)
                                        : EncodePng(symbol);
    }
    if (!options.size.has_value()) {
        return EncodePicture(symbol, format);
    }
    const Bitmap picture = ScaleBitmap(symbol, *options.size, *options.size);
    return picture.IsEmpty() ? std::vector<uint8_t>() : EncodePicture(picture, format);
}

// The symbol composed with a fill picture or a logo, through QrCode.
bool ComposedPicture(PictureFormat format, const QrEncoder& encoder, const Options& options,
                     std::vector<uint8_t>& bytes, std::string& error) {
    std::vector<uint8_t> logo;
    if (options.logoFile.has_value() && !ReadPicture(*options.logoFile, logo, error)) {
        return false;
    }
    std::vector<uint8_t> fill;
    if (options.fillFile.has_value() && !ReadPicture(*options.fillFile, fill, error)) {
        return false;
    }
    // QrCode takes the symbol the encoder made (encoded once) and owns its
    // pictures.
    QrCode qr;
    std::optional<std::span<const uint8_t>> logoArg;
    if (!logo.empty()) {
        logoArg = std::span<const uint8_t>(logo);
    }
    if (!qr.AdoptSymbol(encoder, options.foreground, options.background, logoArg)) {
        error = "the symbol could not be made";
        return false;
    }
    std::optional<std::span<const uint8_t>> fillArg;
    if (!fill.empty()) {
        fillArg = std::span<const uint8_t>(fill);
    }
    const Bitmap picture =
        qr.BuildPictureBitmap(options.size, {fillArg, options.fillWidth, options.fillHeight,
                                             options.xOffset, options.yOffset, options.noise});
    if (!picture.IsEmpty()) {
        bytes = EncodePicture(picture, format);
    }
    return true;
}

}  // namespace

bool RenderPicture(const QrEncoder& encoder, const Options& options, int formatNumber,
                   std::string& out, std::string& error) {
    const auto format = static_cast<PictureFormat>(formatNumber);
    std::vector<uint8_t> bytes;
    if (options.logoFile.has_value() || options.fillFile.has_value()) {
        if (!ComposedPicture(format, encoder, options, bytes, error)) {
            return false;
        }
    } else {
        bytes = PlainSymbolPicture(format, encoder, options);
    }
    if (bytes.empty()) {
        std::string why;
        error = "the picture could not be made";
        // PNG and BMP are written by our own code; the others need the codecs.
        if (format != PictureFormat::Png && format != PictureFormat::Bmp &&
            !PictureCodecsAvailable(&why)) {
            error += " (" + why + ")";
        }
        return false;
    }
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace clickvane::qrtool
