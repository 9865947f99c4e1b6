// QrCode's text, vector, picture and HTML exports: the symbol is read module
// by module through the encoder and handed to the writers of export.h.
#include <fstream>

#include "gfx/picture.h"
#include "qr/present/export.h"
#include "qr/present/qr_code.h"

namespace clickvane {

namespace {

// The symbol with its margins as the exporters walk it; empty without one.
ModuleGrid GridOf(const QrCode& code) {
    // Cells are stored row by row from the top left. The grid covers the margins too, because its
    // size comes from the rendered symbol picture and not from the bare matrix.
    ModuleGrid grid;
    if (!code.HasSymbol())
        return grid;
    const int32_t width = code.GetSymbolWidth();
    const int32_t height = code.GetSymbolHeight();
    // Leaving before any field is set keeps the grid in its default state, and the multiplication
    // below then works on positive sizes only.
    if (width <= 0 || height <= 0)
        return grid;
    grid.width = width;
    grid.height = height;
    grid.darkColour = code.GetDarkColour();
    grid.lightColour = code.GetLightColour();
    grid.modules.resize(static_cast<size_t>(width) * height);
    const QrEncoder& encoder = code.GetEncoder();
    for (int32_t r = 1; r <= height; ++r) {
        for (int32_t c = 1; c <= width; ++c) {
            // GetModule counts rows and columns from 1, the vector from 0. In a grid 23 wide, row
            // 2, column 3 lands at 1 * 23 + 2 = 25. An answer other than 1 is stored as light.
            grid.modules[static_cast<size_t>(r - 1) * width + (c - 1)] =
                encoder.GetModule(r, c, false) == 1 ? 1 : 0;
        }
    }
    return grid;
}

}  // namespace

std::string QrCode::GetSymbolText(bool darkMark) const {
    // Without a symbol the writer still runs, on the empty grid, so the result for that case is
    // the writer's choice.
    return exporter::WriteSymbolText(GridOf(*this), darkMark);
}

std::vector<uint8_t> QrCode::GetVectorData(int16_t format, std::optional<int32_t> width,
                                           std::optional<int32_t> height) const {
    // The accepted formats form one continuous range from kVectorPostScript to kVectorEmf; a value
    // outside it gives an empty result, the same answer as a missing symbol.
    if (!HasSymbol() || format < kVectorPostScript || format > kVectorEmf)
        return {};
    return exporter::WriteVector(GridOf(*this), format, width, height);
}

bool QrCode::SaveVectorFile(const std::string& fileName, int16_t format,
                            std::optional<int32_t> width, std::optional<int32_t> height) const {
    // Tested before the file is opened, since opening truncates: a refused call must leave an
    // existing file of that name untouched.
    if (!HasSymbol() || format < kVectorPostScript || format > kVectorEmf)
        return false;
    const std::vector<uint8_t> bytes = GetVectorData(format, width, height);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so a write error that only shows up then is still seen by fail()
    // on the next line. An empty rendering counts as failure as well.
    file.close();
    return !file.fail() && !bytes.empty();
}

std::vector<uint8_t> QrCode::GetPictureData(std::optional<int32_t> size, int16_t format,
                                            std::optional<std::span<const uint8_t>> fillPicture,
                                            std::optional<int32_t> fillWidth,
                                            std::optional<int32_t> fillHeight,
                                            std::optional<int32_t> xOffset,
                                            std::optional<int32_t> yOffset,
                                            std::optional<bool> noise) const {
    const PictureFormat codec = CodecFormatOf(format);
    if (codec == PictureFormat::Unknown)
        return {};
    // Unlike SaveToFile, a size of 0 or less means the symbol at its own size.
    const std::optional<int32_t> stretch = size && *size > 0 ? size : std::optional<int32_t>{};
    if (codec == PictureFormat::Png) {
        // The plain PNG route is tried first; an empty answer means it does not apply, and the
        // request goes on to the general picture path.
        std::vector<uint8_t> png = PlainSymbolPng(stretch, fillPicture);
        if (!png.empty())
            return png;
    }
    std::vector<uint8_t> picture =
        BuildPicture(stretch, {fillPicture, fillWidth, fillHeight, xOffset, yOffset, noise});
    // BuildPicture's result is handed back as it is for BMP, and other formats are converted from
    // it. An empty picture must not reach the converter.
    if (picture.empty() || codec == PictureFormat::Bmp)
        return picture;
    return ConvertPicture(picture, codec);
}

std::string QrCode::GetHtml(int32_t width, int32_t height) const {
    return exporter::WriteHtml(GridOf(*this), width, height);
}

}  // namespace clickvane
