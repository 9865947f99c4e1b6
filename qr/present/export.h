// Symbol exports: a finished symbol written as a text drawing, PostScript,
// EPS, SVG, a Windows metafile (WMF), an enhanced metafile (EMF) or an HTML
// fragment of positioned blocks. The writers work on a plain module grid so
// they need no encoder; QrCode's export operations hand them its symbol.
// They do not encode, rasterise or write files (QrCode::SaveVectorFile
// does); the metafiles are produced record by record, no GDI involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane {

// The vector formats of GetVectorData and SaveVectorFile.
enum VectorFormat : std::int16_t {
    kVectorPostScript = 0,
    kVectorEps = 1,
    kVectorSvg = 2,
    kVectorWmf = 3,
    kVectorEmf = 4,
};

// A symbol as the exporters walk it: width × height modules, margins
// included, row-major, 1 = dark. Colours are 0x00BBGGRR.
struct ModuleGrid {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> modules;
    std::uint32_t darkColour = 0x000000;
    std::uint32_t lightColour = 0xFFFFFF;

    bool Empty() const { return width <= 0 || height <= 0; }
    // Row and column are 1-based; anything outside the grid is light.
    bool IsDark(int row, int column) const;
    std::uint32_t ColourAt(int row, int column) const;
};

// RRGGBB in upper-case hexadecimal of a 0x00BBGGRR colour.
std::string ColourHex(std::uint32_t colour);

// A real number with at most 13 significant digits, shortest of fixed and
// exponent notation, no trailing zeros ("%.13g").
std::string FormatReal(double value);

// prefix + tag + local time as yyMMddHHmmss, then random characters from
// A-Z0-9 until the text is 20 characters long.
std::string MakeTimestampId(std::string_view prefix, std::string_view tag);

namespace exporter {

// Characters of the text drawing, UTF-8 (the Linux system code page).
inline constexpr std::string_view kDarkCircle = "\xE2\x97\x8F";  // U+25CF
inline constexpr std::string_view kDarkBlock = "\xE2\x96\x87";   // U+2587
inline constexpr std::string_view kLightSpace = "\xE3\x80\x80";  // U+3000
inline constexpr std::string_view kTextLineEnd = "\r\n";

// The description written into every EMF before its timestamp id.
inline constexpr std::string_view kEmfDescription = "KORVANE";

// Each writer returns empty text/bytes for an empty grid.
std::string WriteSymbolText(const ModuleGrid& grid, bool darkMark);
std::string WritePostScript(const ModuleGrid& grid);
std::string WriteEps(const ModuleGrid& grid);
// width/height: the document size; omitted or not above 0 = one unit per module.
std::string WriteSvg(const ModuleGrid& grid, std::optional<int> width, std::optional<int> height);
// The same picture in a compact SVG: one rectangle of the light colour under
// one path of the dark modules, a closed rectangle per horizontal run, drawn
// in module units and stretched to width × height by the view box.
std::string WriteSvgPath(const ModuleGrid& grid, std::optional<int> width,
                         std::optional<int> height);
std::vector<std::uint8_t> WriteWmf(const ModuleGrid& grid);
std::vector<std::uint8_t> WriteEmf(const ModuleGrid& grid);
// The outer block alone when the grid is empty.
std::string WriteHtml(const ModuleGrid& grid, int width, int height);

// The vector form of `format`; empty when the grid is empty or the format
// is not one of VectorFormat.
std::vector<std::uint8_t> WriteVector(const ModuleGrid& grid, int format, std::optional<int> width,
                                      std::optional<int> height);

}  // namespace exporter
}  // namespace clickvane
