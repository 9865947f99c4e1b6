#include "tools/clickvane_qr/output.h"

#include "qr/encode/text_drawing.h"

#include "tools/clickvane_qr/picture_output.h"
#include "tools/clickvane_qr/vector_output.h"

namespace clickvane::qrtool {

namespace {

int FramedWidth(const QrEncoder& e) {
    return e.leftMargin() + e.symbolSize() + e.rightMargin();
}

int FramedHeight(const QrEncoder& e) {
    return e.topMargin() + e.symbolSize() + e.bottomMargin();
}

bool RenderMatrix(const QrEncoder& e, const Options&, std::string& out, std::string&) {
    const int width = FramedWidth(e);
    const int height = FramedHeight(e);
    out.reserve(out.size() + static_cast<size_t>(width + 1) * height);
    for (int row = 1; row <= height; ++row) {
        for (int column = 1; column <= width; ++column) {
            out.push_back(e.GetModule(row, column, false) ? '1' : '0');
        }
        out.push_back('\n');
    }
    return true;
}

bool RenderUtf8(const QrEncoder& e, const Options&, std::string& out, std::string&) {
    out += DrawSymbolHalfBlocks(e);
    return true;
}

constexpr OutputType kOutputTypes[] = {
    {"utf8", "half-block characters for a terminal, two module rows per line (default)", RenderUtf8,
     false},
    {"matrix", "one line per module row, 1 = dark, 0 = light, margins included", RenderMatrix,
     false},
    {"png", "PNG picture (binary: use -o FILE or a pipe)", RenderPng, true},
    {"bmp", "BMP picture, 32 bits per pixel", RenderBmp, true},
    {"jpeg", "JPEG picture", RenderJpeg, true},
    {"gif", "GIF picture", RenderGif, true},
    {"tiff", "TIFF picture", RenderTiff, true},
    {"text", "one full-width character per module, CR LF between rows (UTF-8)", RenderSymbolText,
     false},
    {"ps", "PostScript program drawing the symbol as an image", RenderPostScript, false},
    {"eps", "EPS image program", RenderEps, false},
    {"svg", "SVG document, one path of the dark modules (--width, --height)", RenderSvg, false},
    {"wmf", "Windows metafile, one unit per module", RenderWmf, true},
    {"emf", "enhanced metafile, one unit per module", RenderEmf, true},
    {"html", "HTML block of positioned blocks (--width, --height in pixels)", RenderHtml, false},
};

}  // namespace

std::span<const OutputType> OutputTypes() {
    return kOutputTypes;
}

const OutputType* FindOutputType(std::string_view name) {
    for (const OutputType& type : kOutputTypes) {
        if (type.name == name) {
            return &type;
        }
    }
    return nullptr;
}

}  // namespace clickvane::qrtool
