// Arbitrary grids through every writer and arbitrary text through the
// payload helpers. The metafiles must replay to exactly the grid, the text
// forms must have their fixed shape, escaping must undo, and date patterns
// of any content must not misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qr/present/export.h"
#include "qr/present/payload.h"
#include "tests/qr/present/metafile_replay.h"

namespace {

using namespace clickvane;

[[noreturn]] void Fail() {
    std::abort();
}

// Undoes escaping by dropping a backslash and keeping the character after it as it stands, so "\;"
// gives ";" and a doubled backslash gives one. An escape that swaps in another letter, such as n
// for a newline, would come back as that letter and fail the comparison.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size())
                Fail();  // a lone trailing backslash cannot come out
        }
        out += text[i];
    }
    return out;
}

void CheckGrid(const ModuleGrid& grid) {
    testing_metafile::Replay wmf;
    if (!testing_metafile::ReplayWmf(exporter::WriteWmf(grid), wmf))
        Fail();
    testing_metafile::Replay emf;
    if (!testing_metafile::ReplayEmf(exporter::WriteEmf(grid), emf))
        Fail();
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) {
            // The replay is addressed from 0 as column, row, while ColourAt takes row, column from
            // 1: module (1, 1) is compared with replay cell (0, 0).
            if (wmf.At(c - 1, r - 1) != grid.ColourAt(r, c))
                Fail();
            if (emf.At(c - 1, r - 1) != grid.ColourAt(r, c))
                Fail();
        }
    }
    const std::string text = exporter::WriteSymbolText(grid, true);
    // Two bytes separate neighbouring rows and none follow the last; a module takes three bytes. A
    // 2 by 2 grid must give 2 * 2 * 3 + 2 = 14.
    const size_t breaks = static_cast<size_t>(grid.height - 1) * 2;
    if (text.size() != static_cast<size_t>(grid.width) * grid.height * 3 + breaks)
        Fail();
    const std::string eps = exporter::WriteEps(grid);
    if (eps.back() != '>')
        Fail();
    const std::string svg = exporter::WriteSvg(grid, grid.width * 3, std::nullopt);
    if (svg.compare(svg.size() - 6, 6, "</svg>") != 0)
        Fail();
    exporter::WriteHtml(grid, grid.height, grid.width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    ModuleGrid grid;
    grid.width = 1 + data[0] % 48;
    grid.height = 1 + data[1] % 48;
    grid.darkColour = data[2] | (data[3] << 8) | (data[4] << 16);
    grid.lightColour = data[5] | (data[6] << 8) | (data[7] << 16);
    grid.modules.assign(static_cast<size_t>(grid.width) * grid.height, 0);
    // Input longer than the grid wraps round: in a 2 by 2 grid, bytes 8 and 12 both flip module 0.
    // Short input leaves the remaining modules 0.
    for (size_t i = 8; i < size; ++i) grid.modules[(i - 8) % grid.modules.size()] ^= data[i] & 1;
    CheckGrid(grid);

    const std::string text(reinterpret_cast<const char*>(data) + 8, size - 8);
    if (Unescape(payload::EscapeField(text)) != text)
        Fail();
    const DateTime when{
        data[0] * 40, data[1] % 13, data[2] % 32, data[3] % 24, data[4] % 60, data[5] % 60, 0};
    // The results from here on are not compared with anything; the calls have to return for such
    // input.
    payload::FormatDateTime(when, text);
    payload::BuildVcard(text, text, data[0] & 1);
    payload::BuildWifi(text, data[1] & 1, text, std::nullopt);
    return 0;
}
