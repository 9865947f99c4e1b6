/*
 * Turns an encoded symbol into text, vector, SVG or HTML output. Each Render function has GridOf
 * copy the modules, margins and colours into a ModuleGrid, passes that to an exporter writer and
 * appends the result to out. Only RenderVector can return false.
 */
#include "tools/clickvane_qr/vector_output.h"

#include "qr/present/export.h"

namespace clickvane::qrtool {

namespace {

// HTML needs a size in pixels; without --width/--height each module gets this many.
constexpr int kHtmlPixelsPerModule = 10;

ModuleGrid GridOf(const QrEncoder& e, const Options& options) {
    ModuleGrid grid;
    grid.width = e.leftMargin() + e.symbolSize() + e.rightMargin();
    grid.height = e.topMargin() + e.symbolSize() + e.bottomMargin();
    grid.darkColour = options.foreground;
    grid.lightColour = options.background;
    grid.modules.resize(static_cast<size_t>(grid.width) * grid.height);
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) {
            // GetModule is called with 1-based positions that count the margins, while modules is
            // 0-based, row by row: at width 29, r = 2 and c = 3 land at index 31.
            grid.modules[static_cast<size_t>(r - 1) * grid.width + (c - 1)] =
                e.GetModule(r, c, false) == 1 ? 1 : 0;
        }
    }
    return grid;
}

}  // namespace

bool RenderSymbolText(const QrEncoder& e, const Options& options, int, std::string& out,
                      std::string&) {
    out += exporter::WriteSymbolText(GridOf(e, options), !options.textBlocks);
    return true;
}

bool RenderVector(const QrEncoder& e, const Options& options, int format, std::string& out,
                  std::string& error) {
    const auto bytes =
        exporter::WriteVector(GridOf(e, options), format, options.width, options.height);
    // Empty bytes are taken as failure, and out is left as it was.
    if (bytes.empty()) {
        error = "the symbol is too large for this format";
        return false;
    }
    out.append(bytes.begin(), bytes.end());
    return true;
}

bool RenderSvg(const QrEncoder& e, const Options& options, int, std::string& out, std::string&) {
    out += exporter::WriteSvgPath(GridOf(e, options), options.width, options.height);
    return true;
}

bool RenderHtml(const QrEncoder& e, const Options& options, int, std::string& out, std::string&) {
    const ModuleGrid grid = GridOf(e, options);
    // Each side falls back on its own: 29 modules across give 290 pixels even when only the height
    // is set.
    const int width = options.width.value_or(grid.width * kHtmlPixelsPerModule);
    const int height = options.height.value_or(grid.height * kHtmlPixelsPerModule);
    out += exporter::WriteHtml(grid, width, height);
    return true;
}

}  // namespace clickvane::qrtool
