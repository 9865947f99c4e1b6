// QrCode's raster outputs: picture files and the clipboard.
#include <fstream>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "gfx/picture.h"
#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"

namespace clickvane {

namespace {

ui::PixelImage ToPixelImage(const Bitmap& bitmap) {
    ui::PixelImage image;
    image.width = bitmap.Width();
    image.height = bitmap.Height();
    image.pixels.assign(bitmap.Pixels().begin(), bitmap.Pixels().end());
    return image;
}

}  // namespace

// The steps work on decoded bitmaps: every BMP round trip that the picture
// primitives would make in between gives back the same pixels, and skipping
// them is most of the cost of a file.
Bitmap QrCode::BuildPictureBitmap(std::optional<int32_t> size, const PictureFill& fill) const {
    if (symbolBitmap_ == nullptr || symbolImage_.empty()) {
        return Bitmap();
    }
    if (!size.has_value()) {
        return *symbolBitmap_;
    }
    Bitmap picture = ScaleBitmap(*symbolBitmap_, *size, *size);
    if (picture.IsEmpty()) {
        return Bitmap();
    }
    // A fill that cannot be read is left out, as the window renderer leaves
    // it out: the symbol stays usable.
    bool composed = false;
    if (fill.picture.has_value() && !fill.picture->empty()) {
        Bitmap under = DecodePicture(*fill.picture);
        if (!under.IsEmpty()) {
            // An omitted fill size keeps the picture's own.
            under = ScaleBitmap(under, fill.width.value_or(under.Width()),
                                fill.height.value_or(under.Height()));
            picture = ComposeSymbolBitmap(under, picture, lightColour_, fill.xOffset.value_or(0),
                                          fill.yOffset.value_or(0), fill.noise.value_or(false),
                                          noiseBytes_, GetSymbolWidth(), GetSymbolHeight());
            if (picture.IsEmpty()) {
                return Bitmap();
            }
            composed = true;
        }
    }
    if (logoBitmap_ != nullptr && !logoBitmap_->IsEmpty()) {
        picture = OverlayLogoBitmap(picture, *logoBitmap_, composed ? fill.xOffset.value_or(0) : 0,
                                    composed ? fill.yOffset.value_or(0) : 0);
    }
    return picture;
}

std::vector<uint8_t> QrCode::PlainSymbolPng(
    std::optional<int32_t> size, std::optional<std::span<const uint8_t>> fillPicture) const {
    const bool fill = fillPicture.has_value() && !fillPicture->empty();
    const bool logo = logoBitmap_ != nullptr && !logoBitmap_->IsEmpty();
    if (symbolBitmap_ == nullptr || fill || logo) {
        return {};
    }
    return size.has_value() ? EncodePngStretched(*symbolBitmap_, *size, *size)
                            : EncodePng(*symbolBitmap_);
}

std::vector<uint8_t> QrCode::BuildPicture(std::optional<int32_t> size,
                                          const PictureFill& fill) const {
    if (!size.has_value()) {
        return symbolImage_;
    }
    return BitmapToBmp(BuildPictureBitmap(size, fill));
}

PictureFormat CodecFormatOf(int16_t qrPictureFormat) {
    switch (static_cast<QrPictureFormat>(qrPictureFormat)) {
        case kPictureBmp:
            return PictureFormat::Bmp;
        case kPictureJpeg:
            return PictureFormat::Jpeg;
        case kPictureGif:
            return PictureFormat::Gif;
        case kPictureTiff:
            return PictureFormat::Tiff;
        case kPicturePng:
            return PictureFormat::Png;
    }
    return PictureFormat::Unknown;
}

bool QrCode::SaveToFile(const std::string& fileName, std::optional<int32_t> size,
                        std::optional<int16_t> format,
                        std::optional<std::span<const uint8_t>> fillPicture,
                        std::optional<int32_t> fillWidth, std::optional<int32_t> fillHeight,
                        std::optional<int32_t> xOffset, std::optional<int32_t> yOffset,
                        std::optional<bool> noise) {
    if (symbolBitmap_ == nullptr) {
        return false;
    }
    const PictureFormat codec = CodecFormatOf(format.value_or(kPictureBmp));
    // A format without an encoder leaves the file untouched.
    if (codec == PictureFormat::Unknown) {
        return false;
    }
    // The plain symbol's PNG rows come straight from the symbol bitmap.
    std::vector<uint8_t> bytes;
    if (codec == PictureFormat::Png) {
        bytes = PlainSymbolPng(size, fillPicture);
    }
    if (bytes.empty()) {
        const Bitmap picture =
            BuildPictureBitmap(size, {fillPicture, fillWidth, fillHeight, xOffset, yOffset, noise});
        if (picture.IsEmpty()) {
            return false;
        }
        bytes = EncodePicture(picture, codec);
    }
    if (bytes.empty()) {
        return false;
    }
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool QrCode::CopyToClipboard(std::optional<int32_t> size,
                             std::optional<std::span<const uint8_t>> fillPicture,
                             std::optional<int32_t> fillWidth, std::optional<int32_t> fillHeight,
                             std::optional<int32_t> xOffset, std::optional<int32_t> yOffset,
                             std::optional<bool> noise) {
    if (symbolBitmap_ == nullptr) {
        return false;
    }
    if (!size.has_value()) {
        return ui::SetClipboardImage(ToPixelImage(*symbolBitmap_));
    }
    // With a fill the picture has the fill's size, otherwise it is size x size.
    const Bitmap bitmap =
        BuildPictureBitmap(size, {fillPicture, fillWidth, fillHeight, xOffset, yOffset, noise});
    if (bitmap.IsEmpty()) {
        return false;
    }
    return ui::SetClipboardImage(ToPixelImage(bitmap));
}

}  // namespace clickvane
