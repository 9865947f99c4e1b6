/*
 * Writes a grid of modules as a text drawing, PostScript, EPS, SVG or HTML, and sends a numeric
 * format code to the writer that serves it. Whether a module is dark is decided in
 * ModuleGrid::IsDark, which the colour lookups also go through. PostScript and EPS share the rows
 * of hex colours. The per-module SVG and the HTML share ModuleBoxes, which formats offsets and
 * sizes up front, and AppendModule, which joins them with fixed markup. The only state kept
 * between calls is the random generator of each thread.
 */
#include "qr/present/export.h"

#include <cstdio>
#include <random>

#include "sys/clock.h"

namespace clickvane {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kIdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTimestampIdLength = 20;

void AppendByteHex(std::string& out, unsigned value) {
    out += kHexDigits[(value >> 4) & 0xF];
    out += kHexDigits[value & 0xF];
}

// The lowest byte is red, so writing from the low end up turns 0x00FF8000 into 0080FF. The top
// byte is ignored.
void AppendColourHex(std::string& out, std::uint32_t colour) {
    AppendByteHex(out, colour & 0xFF);
    AppendByteHex(out, (colour >> 8) & 0xFF);
    AppendByteHex(out, (colour >> 16) & 0xFF);
}

// Pads to two digits but does not cut longer numbers, which is why the year is reduced modulo 100
// before it comes here.
void AppendTwoDigits(std::string& out, int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    out += buffer;
}

// Seeded once per thread on first use; with a generator of its own, no thread needs a lock to draw
// from it.
std::mt19937& IdGenerator() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

// Appending text to either a std::string or a byte vector, so that the large
// forms can be written straight into the bytes GetVectorData returns.
template <typename Out>
void Put(Out& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The hex rows shared by the PostScript and EPS programs: one line per row,
// six digits per module.
void AppendHexRows(std::string& out, const ModuleGrid& grid) {
    out.reserve(out.size() + static_cast<size_t>(grid.height) * (6 * grid.width + 1));
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) AppendColourHex(out, grid.ColourAt(r, c));
        out += '\n';
    }
}

// Offsets and sizes of the modules when the grid is stretched to
// width × height units, formatted once per column and row instead of once per
// module; (c - 1) * width is exact in a double for any symbol.
struct ModuleBoxes {
    // Indexed from 0 while rows and columns count from 1, so column c is x[c - 1]. The grid must
    // not be empty, because the constructor divides by its sides.
    std::vector<std::string> x, y;
    std::string w, h;
    std::string darkHex, lightHex;

    ModuleBoxes(const ModuleGrid& grid, int width, int height)
        : w(FormatReal(static_cast<double>(width) / grid.width)),
          h(FormatReal(static_cast<double>(height) / grid.height)),
          darkHex(ColourHex(grid.darkColour)),
          lightHex(ColourHex(grid.lightColour)) {
        x.reserve(grid.width);
        for (int c = 1; c <= grid.width; ++c) {
            // Each offset is worked out from the column number, not by adding up rounded widths,
            // so rounding errors do not build up across the symbol. For 21 columns over 100 units,
            // w is 4.761904761905 and the last offset 95.2380952381.
            x.push_back(FormatReal(static_cast<double>(c - 1) * width / grid.width));
        }
        y.reserve(grid.height);
        for (int r = 1; r <= grid.height; ++r) {
            y.push_back(FormatReal(static_cast<double>(r - 1) * height / grid.height));
        }
    }
    const std::string& Hex(const ModuleGrid& grid, int r, int c) const {
        return grid.IsDark(r, c) ? darkHex : lightHex;
    }
    // Characters of all module entries when each adds `fixed` characters to
    // its offsets, sizes and colour; lets the writers allocate once.
    size_t TotalLength(size_t fixed) const {
        size_t xs = 0, ys = 0;
        for (const auto& t : x) xs += t.size();
        for (const auto& t : y) ys += t.size();
        const size_t modules = x.size() * y.size();
        // Every x text recurs in each row and every y text in each column, while the two sizes and
        // the six colour digits come once per module.
        return xs * y.size() + ys * x.size() + modules * (fixed + w.size() + h.size() + 6);
    }
};

// The fixed pieces of one module's entry in the SVG and HTML forms.
constexpr std::string_view kSvgRect[] = {"<rect x=\"",   "\" y=\"",     "\" width=\"",
                                         "\" height=\"", "\" fill=\"#", "\" />\n"};
constexpr std::string_view kHtmlBlock[] = {"<div style=\"position:absolute;overflow:hidden;left:",
                                           "px;top:",
                                           "px;width:",
                                           "px;height:",
                                           "px;background-color:#",
                                           "\"></div>"};

template <size_t N>
constexpr size_t PiecesLength(const std::string_view (&pieces)[N]) {
    size_t n = 0;
    for (auto piece : pieces) n += piece.size();
    return n;
}

// One module entry: the pieces interleaved with x, y, w, h and the colour.
template <typename Out, size_t N>
void AppendModule(Out& out, const std::string_view (&pieces)[N], const ModuleBoxes& boxes,
                  const ModuleGrid& grid, int r, int c) {
    // Five values go between six pieces, so a table with another number of pieces does not
    // compile.
    static_assert(N == 6);
    Put(out, pieces[0]);
    Put(out, boxes.x[c - 1]);
    Put(out, pieces[1]);
    Put(out, boxes.y[r - 1]);
    Put(out, pieces[2]);
    Put(out, boxes.w);
    Put(out, pieces[3]);
    Put(out, boxes.h);
    Put(out, pieces[4]);
    Put(out, boxes.Hex(grid, r, c));
    Put(out, pieces[5]);
}

template <typename Out>
void EmitSvg(Out& out, const ModuleGrid& grid, std::optional<int> width,
             std::optional<int> height) {
    // Each side falls back on its own: for a 25 by 25 grid, a width of 200 with no height gives a
    // 200 by 25 document with stretched modules.
    const int w = width && *width > 0 ? *width : grid.width;
    const int h = height && *height > 0 ? *height : grid.height;
    const ModuleBoxes boxes(grid, w, h);
    const std::string head =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">\n";
    constexpr std::string_view tail = "</svg>";
    // Exact when out starts empty, as it does for both callers, so the appends below do not
    // reallocate.
    out.reserve(head.size() + boxes.TotalLength(PiecesLength(kSvgRect)) + tail.size());
    Put(out, head);
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) AppendModule(out, kSvgRect, boxes, grid, r, c);
    }
    Put(out, tail);
}

}  // namespace

bool ModuleGrid::IsDark(int row, int column) const {
    if (row < 1 || column < 1 || row > height || column > width)
        return false;
    const size_t index = static_cast<size_t>(row - 1) * width + (column - 1);
    // A modules vector shorter than width times height reads as light instead of being read past
    // its end.
    return index < modules.size() && modules[index] != 0;
}

std::uint32_t ModuleGrid::ColourAt(int row, int column) const {
    return IsDark(row, column) ? darkColour : lightColour;
}

std::string ColourHex(std::uint32_t colour) {
    std::string out;
    AppendColourHex(out, colour);
    return out;
}

std::string FormatReal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.13g", value);
    return buffer;
}

// The random characters help tell apart ids made within the same second. PS, QRCD and the 12 clock
// digits make 18 characters, leaving two random ones. A prefix and tag of eight or more characters
// together leave room for none, and a longer id is not cut back to 20.
std::string MakeTimestampId(std::string_view prefix, std::string_view tag) {
    std::string id(prefix);
    id += tag;
    // Read once, so that all six fields come from the same moment.
    const DateTime now = LocalNow();
    AppendTwoDigits(id, now.year % 100);
    AppendTwoDigits(id, now.month);
    AppendTwoDigits(id, now.day);
    AppendTwoDigits(id, now.hour);
    AppendTwoDigits(id, now.minute);
    AppendTwoDigits(id, now.second);
    std::uniform_int_distribution<size_t> pick(0, kIdAlphabet.size() - 1);
    while (id.size() < kTimestampIdLength) id += kIdAlphabet[pick(IdGenerator())];
    return id;
}

namespace exporter {

std::string WriteSymbolText(const ModuleGrid& grid, bool darkMark) {
    if (grid.Empty())
        return {};
    const std::string_view dark = darkMark ? kDarkCircle : kDarkBlock;
    std::string out;
    // Each of the three glyphs takes three bytes in UTF-8, and two more allow for the line end.
    out.reserve(static_cast<size_t>(grid.height) * (3 * grid.width + 2));
    for (int r = 1; r <= grid.height; ++r) {
        if (r > 1)
            out += kTextLineEnd;
        for (int c = 1; c <= grid.width; ++c) out += grid.IsDark(r, c) ? dark : kLightSpace;
    }
    return out;
}

std::string WritePostScript(const ModuleGrid& grid) {
    if (grid.Empty())
        return {};
    const std::string sw = std::to_string(grid.width);
    const std::string sh = std::to_string(grid.height);
    std::string out = "%!PS\n%%KORVANE\n%!" + MakeTimestampId("PS", "QRCD") + "\n";
    out += sw + " " + sh + " scale\n";
    // Image space maps to the unit square with row 0 at the top.
    out += sw + " " + sh + " 8 [" + sw + " 0 0 -" + sh + " 0 " + sh + "]\n";
    // The data source is a procedure holding one hex string with the whole picture; line feeds
    // inside it are skipped as white space. The operands false and 3 then announce a single source
    // with three interleaved components.
    out += "{<\n";
    AppendHexRows(out, grid);
    out += ">}\nfalse 3 colorimage\nshowpage";
    return out;
}

std::string WriteEps(const ModuleGrid& grid) {
    if (grid.Empty())
        return {};
    std::string out =
        "%!PS-Adobe-2.0 EPSF-2.0\n"
        "/DeviceRGB setcolorspace\n"
        "gsave\n"
        "<< /ImageType 1\n";
    out +=
        "/Width " + std::to_string(grid.width) + " /Height " + std::to_string(grid.height) + "\n";
    out +=
        "/ImageMatrix [1 0 0 1 0 0]\n"
        "/BitsPerComponent 8\n"
        "/Decode [0 1 0 1 0 1]\n"
        "/DataSource currentfile /ASCIIHexDecode filter\n"
        ">> image\n";
    // The decode filter reads from the program text itself, so the rows must follow the image
    // operator directly; the closing > marks the end of the data.
    AppendHexRows(out, grid);
    out += ">";
    return out;
}

std::string WriteSvg(const ModuleGrid& grid, std::optional<int> width, std::optional<int> height) {
    std::string out;
    if (!grid.Empty())
        EmitSvg(out, grid, width, height);
    return out;
}

std::string WriteSvgPath(const ModuleGrid& grid, std::optional<int> width,
                         std::optional<int> height) {
    if (grid.Empty())
        return {};
    const std::string w = std::to_string(width && *width > 0 ? *width : grid.width);
    const std::string h = std::to_string(height && *height > 0 ? *height : grid.height);
    const std::string gw = std::to_string(grid.width);
    const std::string gh = std::to_string(grid.height);
    std::string out =
        "<?xml version=\"1.0\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        w + "\" height=\"" + h + "\" viewBox=\"0 0 " + gw + " " + gh +
        "\" preserveAspectRatio=\"none\">\n"
        "<rect width=\"" +
        gw + "\" height=\"" + gh + "\" fill=\"#" + ColourHex(grid.lightColour) +
        "\"/>\n"
        "<path fill=\"#" +
        ColourHex(grid.darkColour) + "\" d=\"";
    // Each run is a closed subpath; after "z" the pen is back at the run's
    // start, so the next run moves relative to it.
    int penX = 0;
    int penY = 0;
    bool first = true;
    for (int r = 1; r <= grid.height; ++r) {
        // The loop head has no step: a light module moves c by one, a dark run moves it just past
        // the run's end.
        for (int c = 1; c <= grid.width;) {
            if (!grid.IsDark(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end <= grid.width && grid.IsDark(r, end)) ++end;
            const int x = c - 1;
            const int y = r - 1;
            const std::string length = std::to_string(end - c);
            // Row 1 with dark columns 1 to 7 and 15 to 21 gives M0 0h7v1h-7z and m14 0h7v1h-7z; a
            // single dark module in column 1 of row 2 then gives m-14 1h1v1h-1z.
            out += first ? "M" + std::to_string(x) + " " + std::to_string(y)
                         : "m" + std::to_string(x - penX) + " " + std::to_string(y - penY);
            out += "h" + length + "v1h-" + length + "z";
            first = false;
            penX = x;
            penY = y;
            c = end;
        }
    }
    out += "\"/>\n</svg>\n";
    return out;
}

// Width and height are taken as they come, without the SVG writers' fallback to the module counts.
// The outer block is positioned so that the absolute offsets of the module blocks count from its
// corner.
std::string WriteHtml(const ModuleGrid& grid, int width, int height) {
    std::string out =
        "<div style=\"position:relative;overflow:hidden;width:" + std::to_string(width) +
        "px;height:" + std::to_string(height) + "px;background-color:#" +
        ColourHex(grid.lightColour) + "\">";
    if (!grid.Empty()) {
        const ModuleBoxes boxes(grid, width, height);
        out.reserve(out.size() + boxes.TotalLength(PiecesLength(kHtmlBlock)) + 6);
        for (int r = 1; r <= grid.height; ++r) {
            for (int c = 1; c <= grid.width; ++c) AppendModule(out, kHtmlBlock, boxes, grid, r, c);
        }
    }
    out += "</div>";
    return out;
}

// Only SVG uses width and height. The format is a plain int, so any number may arrive; an unknown
// one gives the same empty result as an empty grid, or as a metafile with a side above 32767
// modules.
std::vector<std::uint8_t> WriteVector(const ModuleGrid& grid, int format, std::optional<int> width,
                                      std::optional<int> height) {
    if (grid.Empty())
        return {};
    auto bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    switch (format) {
        case kVectorPostScript:
            return bytes(WritePostScript(grid));
        case kVectorEps:
            return bytes(WriteEps(grid));
        case kVectorSvg: {
            // Large enough to be worth writing straight into the bytes.
            std::vector<std::uint8_t> out;
            EmitSvg(out, grid, width, height);
            return out;
        }
        case kVectorWmf:
            return WriteWmf(grid);
        case kVectorEmf:
            return WriteEmf(grid);
        default:
            return {};
    }
}

}  // namespace exporter
}  // namespace clickvane
