// Every export form rendered by a real reader and the picture scanned by
// zbarimg: the decoded text must be the encoded one. The symbols here come
// from libqrencode so the writers are checked independently of our encoder.
#include <gtest/gtest.h>
#include <qrencode.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qr/present/export.h"
#include "qr/present/payload.h"
#include "tests/qr/present/render_tools.h"

namespace clickvane {
namespace {

using render::ReaderCase;

// The QR standard asks for four light modules around a symbol. libqrencode returns the symbol
// without them, so ReferenceGrid adds them.
constexpr int kQuietZone = 4;

// The symbol of `text` (byte mode, level M) with a quiet zone on every side.
ModuleGrid ReferenceGrid(const std::string& text, std::uint32_t dark = 0x000000,
                         std::uint32_t light = 0xFFFFFF) {
    // Version 0 lets libqrencode pick the smallest symbol that fits. The length is passed along,
    // so the text need not end in a zero byte. The returned object belongs to this function and is
    // released once its modules are copied.
    QRcode* code =
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
    ModuleGrid grid;
    // If libqrencode cannot encode the text, the caller gets an empty grid, which some tests check
    // with Empty() before going on.
    if (code == nullptr)
        return grid;
    const int size = code->width;
    grid.width = grid.height = size + 2 * kQuietZone;
    grid.darkColour = dark;
    grid.lightColour = light;
    // Zero means light, so the quiet zone is finished here and the loop fills in only the symbol.
    grid.modules.assign(static_cast<size_t>(grid.width) * grid.height, 0);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            // Only the lowest bit of each libqrencode byte tells dark from light; the other bits
            // describe the module's role and are masked off. For a 25-module symbol the grid is 33
            // wide, so the symbol's first module goes to index 4 * 33 + 4 = 136.
            grid.modules[(r + kQuietZone) * grid.width + c + kQuietZone] =
                code->data[r * size + c] & 1;
        }
    }
    QRcode_free(code);
    return grid;
}

// Holds the directory for the files passed between writer, reader and scanner; each test has its
// own.
class ExportRender : public ::testing::Test {
  protected:
    render::TempDir dir_;
};

TEST_F(ExportRender, EveryVectorFormDecodesThroughItsReader) {
    const std::string text = "http://192.168.1.5:8000";
    const ModuleGrid grid = ReferenceGrid(text);
    ASSERT_FALSE(grid.Empty());
    // For each reader: write the symbol in its format, let the reader turn the file into a PNG,
    // then scan that PNG.
    for (const ReaderCase& reader : render::VectorReaders()) {
        SCOPED_TRACE(reader.name);
        const auto bytes = exporter::WriteVector(grid, reader.format, 370, 370);
        ASSERT_FALSE(bytes.empty());
        const std::string input = dir_.Write(std::string("symbol.") + reader.extension, bytes);
        // Named after the reader, not the format, so the scan looks at the picture this reader was
        // asked to make.
        const std::string png = dir_.Path(std::string(reader.name) + ".png");
        ASSERT_EQ(render::Run(reader.Command(input, png, grid.width, grid.height, dir_.path())), 0);
        EXPECT_EQ(render::Scan(png), text);
    }
}

// The EPS program's identity image matrix puts image row 0 at the bottom, so
// it draws the mirror image of the PostScript program's picture (scanners read
// mirrored symbols too, as the test above shows).
TEST_F(ExportRender, EpsIsThePostScriptPictureUpsideDown) {
    const ModuleGrid grid = ReferenceGrid("orientation");
    const std::string ps = dir_.Write("o.ps", exporter::WritePostScript(grid));
    const std::string eps = dir_.Write("o.eps", exporter::WriteEps(grid));
    const std::string psPng = dir_.Path("o-ps.png");
    const std::string epsPng = dir_.Path("o-eps.png");
    const std::string flipped = dir_.Path("o-flipped.png");
    // Both programs are rendered at the same size, which the pixel comparison below depends on.
    ASSERT_EQ(render::Run(render::GhostscriptCommand(ps, psPng, grid.width, grid.height, "")), 0);
    ASSERT_EQ(render::Run(render::GhostscriptCommand(eps, epsPng, grid.width, grid.height, "")), 0);
    // ImageMagick's -flip mirrors top to bottom and does not rotate, which is the difference
    // expected between the two programs.
    ASSERT_EQ(render::Run("convert " + render::Quote(epsPng) + " -flip " + render::Quote(flipped)),
              0);
    // ImageMagick's compare exits with 0 when the pictures match. The AE metric counts differing
    // pixels and prints the count to standard error, which is dropped because only the status
    // matters.
    auto same = [](const std::string& a, const std::string& b) {
        return render::Run("compare -metric AE " + render::Quote(a) + " " + render::Quote(b) +
                           " null: 2>/dev/null") == 0;
    };
    EXPECT_TRUE(same(flipped, psPng));
    // Shows that the flip was needed. Were the two pictures already equal, the check above would
    // say nothing about orientation.
    EXPECT_FALSE(same(epsPng, psPng));
}

TEST_F(ExportRender, HtmlDecodesInHeadlessChromium) {
    const std::string text = "https://example.org/slides?deck=7";
    const ModuleGrid grid = ReferenceGrid(text);
    // The 33 characters need a 29-module symbol at level M; with the quiet zone that is 37, so a
    // 370-pixel block gives each module exactly 10 pixels.
    const std::string page = dir_.Write("symbol.html", exporter::WriteHtml(grid, 370, 370));
    const std::string png = dir_.Path("html.png");
    ASSERT_EQ(render::Run(render::ChromiumScreenshot(page, png, 420, dir_.path())), 0);
    EXPECT_EQ(render::Scan(png), text);
}

TEST_F(ExportRender, ColouredSymbolDecodes) {
    // Dark blue on pale yellow: the colour channels must land in the right order.
    const std::string text = "colour check";
    // Colours are stored as 0x00BBGGRR: 0x800000 is #000080 in SVG terms and 0xC0FFFF is #FFFFC0.
    const ModuleGrid grid = ReferenceGrid(text, 0x800000, 0xC0FFFF);
    const std::string svg = dir_.Write("colour.svg", exporter::WriteSvg(grid, 300, 300));
    const std::string png = dir_.Path("colour.png");
    ASSERT_EQ(render::Run(render::RsvgCommand(svg, png)), 0);
    EXPECT_EQ(render::Scan(png), text);
}

// The compact SVG draws what the rectangle-per-module SVG draws: the same
// pixels where modules fall on whole pixels (square and stretched), and a
// symbol that scans where they do not.
TEST_F(ExportRender, PathSvgRendersAsTheRectangleSvg) {
    const std::string text = "http://192.168.1.5:8000";
    const ModuleGrid grid = ReferenceGrid(text, 0x335577, 0xEEFFDD);
    ASSERT_FALSE(grid.Empty());
    // The text gives a grid 33 modules wide. The first three sizes put each module on whole
    // pixels, for example 198 by 99 when stretched, so both drawings must match exactly. At 370 a
    // module is about 11.2 pixels wide and its edges fall inside pixels, where the two drawings
    // may be blended differently, so that row is only scanned.
    struct Case {
        const char* name;
        int width;
        int height;
        bool samePixels;
    } cases[] = {
        {"modules", 0, 0, true},
        {"square", grid.width * 10, grid.height * 10, true},
        {"stretched", grid.width * 6, grid.height * 3, true},
        {"fractional", 370, 370, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 0 in the table means that no size is given, which leaves the writer to use one unit
        // per module.
        const std::optional<int> w = c.width > 0 ? std::optional<int>(c.width) : std::nullopt;
        const std::optional<int> h = c.height > 0 ? std::optional<int>(c.height) : std::nullopt;
        const std::string rects =
            dir_.Write(std::string(c.name) + "-rects.svg", exporter::WriteSvg(grid, w, h));
        const std::string path =
            dir_.Write(std::string(c.name) + "-path.svg", exporter::WriteSvgPath(grid, w, h));
        const std::string rectsPng = dir_.Path(std::string(c.name) + "-rects.png");
        const std::string pathPng = dir_.Path(std::string(c.name) + "-path.png");
        ASSERT_EQ(render::Run(render::RsvgCommand(rects, rectsPng)), 0);
        ASSERT_EQ(render::Run(render::RsvgCommand(path, pathPng)), 0);
        if (c.samePixels) {
            // Status 0 from compare means not a single pixel differs.
            EXPECT_EQ(render::Run("compare -metric AE " + render::Quote(rectsPng) + " " +
                                  render::Quote(pathPng) + " null: 2>/dev/null"),
                      0);
        } else {
            EXPECT_EQ(render::Scan(pathPng), text);
        }
    }
}

// Builds payloads with the characters their formats treat as special, draws them through
// libqrencode and the SVG writer, and expects the scanner to return the text unchanged, escapes
// and line breaks included.
TEST_F(ExportRender, PayloadSymbolsDecodeToTheBuiltText) {
    // Only four fields are set; the rest keep their defaults.
    payload::VcardFields card;
    card.organisation = "Acme, Inc.";
    card.mobileTelephone = "+1 555 0100";
    card.workEmail = "jane@example.org";
    card.birthday = DateTime{1990, 7, 4, 0, 0, 0, 0};
    // The semicolons and the colon in the network name, key and event title, and the comma in the
    // organisation, are there to make the builders escape something.
    const std::string texts[] = {
        payload::BuildWifi("Home;Net", false, "se:cret", true),
        payload::BuildVcard("Doe", "Jane", false, card),
        payload::BuildEvent("Review; Q1", DateTime{2026, 1, 14, 15, 30, 0, 0},
                            DateTime{2026, 1, 14, 17, 0, 0, 0}, "Room 4", "Bring notes"),
    };
    int index = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ModuleGrid grid = ReferenceGrid(text);
        const std::string name = "payload" + std::to_string(index++);
        // A fixed size of 400 is used for all three, whatever the module count, so modules need
        // not fall on whole pixels.
        const std::string svg = dir_.Write(name + ".svg", exporter::WriteSvg(grid, 400, 400));
        const std::string png = dir_.Path(name + ".png");
        ASSERT_EQ(render::Run(render::RsvgCommand(svg, png)), 0);
        EXPECT_EQ(render::Scan(png), text);
    }
}

}  // namespace
}  // namespace clickvane
