/*
 * Maps each output type name to the function that draws it. FindOutputType gives the caller a
 * table row, whose renderer reads the built symbol from the encoder and appends to or fills a
 * string; writing that string is left to the caller. Related formats share one renderer and differ
 * only in the format number stored in their rows.
 */
#include "tools/clickvane_qr/output.h"

#include "gfx/codec/codec.h"
#include "qr/encode/text_drawing.h"
#include "qr/present/export.h"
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

// Cannot fail, so the error parameter stays unnamed.
bool RenderMatrix(const QrEncoder& e, const Options&, int, std::string& out, std::string&) {
    const int width = FramedWidth(e);
    const int height = FramedHeight(e);
    // Each row takes one extra byte for its line break: a 21-module symbol with margins of 1 is 23
    // by 23 and needs 24 * 23 = 552 bytes.
    out.reserve(out.size() + static_cast<size_t>(width + 1) * height);
    // Rows and columns count from 1 at the outer corner of the margin, not of the symbol.
    for (int row = 1; row <= height; ++row) {
        for (int column = 1; column <= width; ++column) {
            out.push_back(e.GetModule(row, column, false) ? '1' : '0');
        }
        out.push_back('\n');
    }
    return true;
}

bool RenderUtf8(const QrEncoder& e, const Options&, int, std::string& out, std::string&) {
    out += DrawSymbolHalfBlocks(e);
    return true;
}

// Plain integers, because the format column also carries the vector renderers' numbers.
constexpr int kPng = static_cast<int>(PictureFormat::Png);
constexpr int kBmp = static_cast<int>(PictureFormat::Bmp);
constexpr int kJpeg = static_cast<int>(PictureFormat::Jpeg);
constexpr int kGif = static_cast<int>(PictureFormat::Gif);
constexpr int kTiff = static_cast<int>(PictureFormat::Tiff);

// Table order is the order in --help. The last field marks types that Run refuses to send to a
// terminal.
constexpr OutputType kOutputTypes[] = {
    {"utf8", "half-block characters for a terminal, two module rows per line (default)", RenderUtf8,
     0, false},
    {"matrix", "one line per module row, 1 = dark, 0 = light, margins included", RenderMatrix, 0,
     false},
    {"png", "PNG picture (binary: use -o FILE or a pipe)", RenderPicture, kPng, true},
    {"bmp", "BMP picture, 32 bits per pixel", RenderPicture, kBmp, true},
    {"jpeg", "JPEG picture", RenderPicture, kJpeg, true},
    {"gif", "GIF picture", RenderPicture, kGif, true},
    {"tiff", "TIFF picture", RenderPicture, kTiff, true},
    {"text", "one full-width character per module, CR LF between rows (UTF-8)", RenderSymbolText, 0,
     false},
    {"ps", "PostScript program drawing the symbol as an image", RenderVector, kVectorPostScript,
     false},
    {"eps", "EPS image program", RenderVector, kVectorEps, false},
    {"svg", "SVG document, one path of the dark modules (--width, --height)", RenderSvg, 0, false},
    {"wmf", "Windows metafile, one unit per module", RenderVector, kVectorWmf, true},
    {"emf", "enhanced metafile, one unit per module", RenderVector, kVectorEmf, true},
    {"html", "HTML block of positioned blocks (--width, --height in pixels)", RenderHtml, 0, false},
};

}  // namespace

std::span<const OutputType> OutputTypes() {
    return kOutputTypes;
}

// Names must match exactly, including case. The returned pointer refers to a static table, so it
// stays valid and must not be freed.
const OutputType* FindOutputType(std::string_view name) {
    for (const OutputType& type : kOutputTypes) {
        if (type.name == name) {
            return &type;
        }
    }
    return nullptr;
}

}  // namespace clickvane::qrtool
