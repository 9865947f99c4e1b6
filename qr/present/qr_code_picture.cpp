// QrCode's raster outputs: picture files and the clipboard.
#include <fstream>

#include "gfx/bmp.h"
#include "gfx/picture.h"
#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"

namespace clickvane {

namespace {

constexpr int kBmpFormat = 1;  // ConvertPicture's number for BMP

ui::PixelImage ToPixelImage(const Bitmap& bitmap) {
    ui::PixelImage image;
    image.width = bitmap.Width();
    image.height = bitmap.Height();
    image.pixels.assign(bitmap.Pixels().begin(), bitmap.Pixels().end());
    return image;
}

}  // namespace

std::vector<uint8_t> QrCode::BuildPicture(std::optional<int32_t> size,
                                          std::optional<std::span<const uint8_t>> fillPicture,
                                          std::optional<int32_t> fillWidth,
                                          std::optional<int32_t> fillHeight,
                                          std::optional<int32_t> xOffset,
                                          std::optional<int32_t> yOffset,
                                          std::optional<bool> noise) const {
    if (symbolImage_.empty()) {
        return {};
    }
    if (!size.has_value()) {
        return symbolImage_;
    }
    std::vector<uint8_t> picture = ScaleImage(symbolImage_, *size, *size);
    if (picture.empty()) {
        return {};
    }
    // A fill that cannot be read is left out, as the window renderer leaves
    // it out: the symbol stays usable.
    bool composed = false;
    if (fillPicture.has_value() && !fillPicture->empty()) {
        std::vector<uint8_t> fillBmp = ConvertPicture(*fillPicture, kBmpFormat);
        if (!fillBmp.empty()) {
            // An omitted fill size keeps the picture's own.
            const int32_t fw = fillWidth.value_or(ReadBmpInt16(fillBmp, kBmpWidthOffset));
            const int32_t fh = fillHeight.value_or(ReadBmpInt16(fillBmp, kBmpHeightOffset));
            std::vector<uint8_t> fill = ScaleImage(fillBmp, fw, fh);
            picture = ComposeSymbolPicture(fill, picture, lightColour_, xOffset.value_or(0),
                                           yOffset.value_or(0), noise.value_or(false),
                                           noiseBytes_, GetSymbolWidth(), GetSymbolHeight());
            if (picture.empty()) {
                return {};
            }
            composed = true;
        }
    }
    if (logoBitmap_ != nullptr && !logoBitmap_->IsEmpty()) {
        picture = OverlayLogo(picture, logoImage_, composed ? xOffset.value_or(0) : 0,
                              composed ? yOffset.value_or(0) : 0);
    }
    return picture;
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
    std::vector<uint8_t> picture =
        BuildPicture(size, fillPicture, fillWidth, fillHeight, xOffset, yOffset, noise);
    if (picture.empty()) {
        return false;
    }
    // A format without an encoder leaves the file untouched.
    std::vector<uint8_t> bytes = ConvertPicture(picture, format.value_or(0) + 1);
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
    std::vector<uint8_t> picture =
        BuildPicture(size, fillPicture, fillWidth, fillHeight, xOffset, yOffset, noise);
    if (picture.empty()) {
        return false;
    }
    const bool withFill = fillPicture.has_value() && !fillPicture->empty();
    Bitmap bitmap = withFill ? PictureToBitmap(picture) : PictureToBitmap(picture, *size, *size);
    if (bitmap.IsEmpty()) {
        return false;
    }
    return ui::SetClipboardImage(ToPixelImage(bitmap));
}

}  // namespace clickvane
