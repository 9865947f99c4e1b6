// QrCode's exports end to end: a symbol from Encode, exported, checked for
// its exact shape and, rendered by the real readers, scanned back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/codec/codec.h"
#include "qr/present/qr_code.h"
#include "tests/qr/present/render_tools.h"
#include "tests/support/split_lines.h"

namespace clickvane {
namespace {

const std::string kAppAddress = "http://192.168.1.5:8000";

using testsupport::SplitLines;

std::string AsText(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A missing file reads as empty, so comparing it with real data fails.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The application's symbol: version 5, level Q, no margins.
QrCode AppSymbol(int32_t margin = 0) {
    QrCode code;
    // A fatal assertion can't be used in a function that returns a value. A failed Encode is
    // reported here, and the caller still gets the object, without a symbol.
    EXPECT_TRUE(code.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt, std::nullopt,
                            margin, margin, margin, margin));
    return code;
}

TEST(QrCodeExport, PostScriptOfTheApplicationSymbol) {
    const QrCode code = AppSymbol();
    ASSERT_EQ(code.GetSymbolWidth(), 37);
    const auto lines = SplitLines(AsText(code.GetVectorData(kVectorPostScript)), "\n");
    // Nine lines of program text surround the image data, which has one line per module row.
    ASSERT_EQ(lines.size(), 9u + 37u);
    EXPECT_EQ(lines[3], "37 37 scale");
    // The image operator's arguments: 37 columns, 37 rows, 8 bits per component. The matrix has a
    // negative height because PostScript counts upwards while the rows are written from the top.
    EXPECT_EQ(lines[4], "37 37 8 [37 0 0 -37 0 37]");
    for (int r = 1; r <= 37; ++r) {
        const std::string& row = lines[5 + r];
        // Six hex digits per module: 37 * 6 = 222.
        ASSERT_EQ(row.size(), 222u);
        for (int c = 1; c <= 37; ++c) {
            // GetModule counts rows and columns from 1, unlike the bitmap, which counts from 0.
            const bool dark = code.GetEncoder().GetModule(r, c, false) == 1;
            ASSERT_EQ(row.substr(6 * (c - 1), 6), dark ? "000000" : "FFFFFF") << r << "," << c;
        }
    }
}

TEST(QrCodeExport, SvgRectanglesFollowTheRequestedSize) {
    const QrCode code = AppSymbol();
    const auto lines = SplitLines(AsText(code.GetVectorData(kVectorSvg, 370, 370)), "\n");
    // Three opening lines, one rectangle for each of the 1369 modules, light ones included, and
    // one closing line.
    ASSERT_EQ(lines.size(), 3u + 37u * 37u + 1u);
    for (size_t i = 3; i < 3 + 37 * 37; ++i) {
        ASSERT_NE(lines[i].find("width=\"10\" height=\"10\""), std::string::npos) << lines[i];
    }
    EXPECT_TRUE(lines[3].starts_with("<rect x=\"0\" y=\"0\" width")) << lines[3];
    // The last module starts at 36 * 10 = 360 in both directions.
    EXPECT_TRUE(lines[3 + 37 * 37 - 1].starts_with("<rect x=\"360\" y=\"360\" width"))
        << lines[3 + 37 * 37 - 1];
    // 100 / 37 doesn't divide evenly. The side keeps twelve decimals and is rounded, so
    // 2.7027027027027 ends in 703.
    const std::string narrow = AsText(code.GetVectorData(kVectorSvg, 100, 100));
    EXPECT_NE(narrow.find("width=\"2.702702702703\" height=\"2.702702702703\""), std::string::npos);
}

TEST(QrCodeExport, TextDrawingHasOneCharacterPerModule) {
    QrCode code;
    ASSERT_TRUE(code.Encode("HELLO", false, 1, 1, -1, std::nullopt, std::nullopt, std::nullopt, 0,
                            0, 0, 0));
    const std::string text = code.GetSymbolText(true);
    const auto rows = SplitLines(text, "\r\n");
    ASSERT_EQ(rows.size(), 21u);
    // size() counts bytes, and both drawing characters take three bytes in UTF-8, so a row of 21
    // modules has 63.
    for (const auto& row : rows) EXPECT_EQ(row.size(), 21u * 3);
    // The finder pattern's top row: seven dark modules, a light separator.
    EXPECT_EQ(rows[0].substr(0, 8 * 3), "●●●●●●●　");
    // The flag picks the character set. The first three bytes are the top-left module, a dark
    // finder corner.
    EXPECT_EQ(code.GetSymbolText(false).substr(0, 3), "▇");
}

// The four margins all differ, so two of them swapped anywhere between Encode and an export would
// show.
TEST(QrCodeExport, MarginsShapeEveryExport) {
    QrCode code;
    // Margin order of Encode: left, bottom, top, right.
    ASSERT_TRUE(code.Encode("HELLO", false, 1, 2, -1, std::nullopt, std::nullopt, std::nullopt, 2,
                            3, 1, 0));
    EXPECT_EQ(code.GetLeftMargin(), 2);
    EXPECT_EQ(code.GetBottomMargin(), 3);
    EXPECT_EQ(code.GetTopMargin(), 1);
    EXPECT_EQ(code.GetRightMargin(), 0);
    const auto rows = SplitLines(code.GetSymbolText(true), "\r\n");
    // The 4 extra rows are the top margin of 1 and the bottom margin of 3.
    ASSERT_EQ(rows.size(), 21u + 4u);
    // Width 2 + 21 + 0; the top margin row is all light.
    std::string lightRow;
    // U+3000 is the full-width space that stands for a light module.
    for (int i = 0; i < 23; ++i) lightRow += "\u3000";
    EXPECT_EQ(rows[0], lightRow);
    // Row 2 starts with two light margin modules, then the finder pattern.
    EXPECT_EQ(rows[1].substr(0, 4 * 3), "　　●●");
    // The EPS image size includes the margins as well: 2 + 21 + 0 wide and 1 + 21 + 3 high.
    const auto eps = SplitLines(AsText(code.GetVectorData(kVectorEps)), "\n");
    EXPECT_EQ(eps[4], "/Width 23 /Height 25");
}

TEST(QrCodeExport, NothingWithoutASymbolOrForAnUnknownFormat) {
    render::TempDir dir;
    QrCode code;
    EXPECT_FALSE(code.Encode("x", false, 41));  // leaves no symbol
    EXPECT_EQ(code.GetSymbolText(true), "");
    // The same numbers go to the vector and the picture exports, which number their formats
    // separately.
    for (int16_t format = 0; format <= 4; ++format) {
        EXPECT_TRUE(code.GetVectorData(format).empty());
        EXPECT_FALSE(code.SaveVectorFile(dir.Path("none"), format));
        EXPECT_TRUE(code.GetPictureData(std::nullopt, format).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("none")));
    // HTML is the exception: with no symbol it still returns a white box of the requested size, so
    // a page keeps its layout.
    EXPECT_EQ(code.GetHtml(50, 60),
              "<div style=\"position:relative;overflow:hidden;width:50px;height:60px;"
              "background-color:#FFFFFF\"></div>");

    // This object does have a symbol, so the failures that follow come from the format number
    // alone.
    const QrCode app = AppSymbol();
    for (int16_t format : {int16_t{-1}, int16_t{5}, int16_t{300}}) {
        EXPECT_TRUE(app.GetVectorData(format).empty());
        EXPECT_FALSE(app.SaveVectorFile(dir.Path("bad"), format));
        EXPECT_TRUE(app.GetPictureData(std::nullopt, format).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("bad")));
    // The format is valid here; the save fails because the folder doesn't exist, and it isn't
    // created.
    EXPECT_FALSE(app.SaveVectorFile(dir.Path("missing/folder/x.svg"), kVectorSvg));
}

TEST(QrCodeExport, SavedFilesHoldTheVectorData) {
    render::TempDir dir;
    const QrCode code = AppSymbol(2);
    for (int16_t format : {int16_t{kVectorEps}, int16_t{kVectorSvg}, int16_t{kVectorWmf}}) {
        const std::string path = dir.Path("out" + std::to_string(format));
        // The temporary stream closes at the end of this statement, so the save meets a finished
        // file and has to replace its content rather than add to it.
        std::ofstream(path) << "previous content that is longer than nothing";
        ASSERT_TRUE(code.SaveVectorFile(path, format, 200, 100));
        // Comparing with a second export also requires that the same symbol and size give the same
        // bytes each time.
        EXPECT_EQ(ReadFile(path), code.GetVectorData(format, 200, 100)) << format;
    }
}

TEST(QrCodeExport, PictureDataMatchesSaveToFile) {
    render::TempDir dir;
    QrCode code = AppSymbol(1);
    EXPECT_EQ(code.GetPictureData(std::nullopt, 0), code.GetSymbolImage());
    EXPECT_EQ(code.GetPictureData(0, 0), code.GetSymbolImage());  // 0 = its own size
    for (int16_t format = 0; format <= 4; ++format) {
        const std::string path = dir.Path("picture" + std::to_string(format));
        // With a margin of 1 the symbol has 39 modules, so 370 gives about 9.5 pixels per module
        // and the two routes must also agree on uneven stretching.
        ASSERT_TRUE(code.SaveToFile(path, 370, format));
        const auto bytes = code.GetPictureData(370, format);
        ASSERT_FALSE(bytes.empty()) << format;
        // The encoders embed no time, so the same picture gives the same bytes.
        EXPECT_EQ(bytes, ReadFile(path)) << format;
    }
    const auto png = code.GetPictureData(370, 4);
    ASSERT_GE(png.size(), 8u);
    // Bytes 1 to 3 of the PNG signature spell the format's name; byte 0 is not a letter.
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[2], 'N');
    EXPECT_EQ(png[3], 'G');
}

TEST(QrCodeExport, EveryFormDecodesThroughARealReader) {
    render::TempDir dir;
    QrCode code;
    // Four light modules on each side are the quiet zone that the QR standard asks for and
    // scanners look for.
    ASSERT_TRUE(code.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt, std::nullopt,
                            4, 4, 4, 4));
    const int w = code.GetSymbolWidth(), h = code.GetSymbolHeight();
    for (const render::ReaderCase& reader : render::VectorReaders()) {
        SCOPED_TRACE(reader.name);
        const std::string input = dir.Path(std::string("qr.") + reader.extension);
        ASSERT_TRUE(code.SaveVectorFile(input, reader.format, 370, 370));
        const std::string png = dir.Path(std::string(reader.name) + ".png");
        // The exit status is checked before the scan, so a renderer that fails isn't mistaken for
        // an unreadable symbol.
        ASSERT_EQ(render::Run(reader.Command(input, png, w, h, dir.path())), 0);
        EXPECT_EQ(render::Scan(png), kAppAddress);
    }
    // HTML has no format number and no save method of its own, so the page is written here and
    // rendered in a browser.
    const std::string page = dir.Write("qr.html", code.GetHtml(370, 370));
    const std::string shot = dir.Path("html.png");
    ASSERT_EQ(render::Run(render::ChromiumScreenshot(page, shot, 420, dir.path())), 0);
    EXPECT_EQ(render::Scan(shot), kAppAddress);
}

TEST(QrCodeExport, PayloadSymbolsScanBack) {
    render::TempDir dir;
    QrCode code;
    payload::VcardFields card;
    card.organisation = "Acme";
    // The Build calls return text and make no symbol; that takes the Encode in the loop.
    const std::string texts[] = {
        code.BuildWifi("Home", false, "secret"),
        code.BuildVcard("Doe", "Jane", true, card),
        code.BuildEvent("Standup", DateTime{2026, 1, 14, 9, 0, 0, 0},
                        DateTime{2026, 1, 14, 9, 15, 0, 0}, "Room 2"),
    };
    int index = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Version, level and mask are left open, so the symbol can grow with the length of the
        // text.
        ASSERT_TRUE(code.Encode(text, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, 4, 4, 4, 4));
        const std::string png = dir.Path("payload" + std::to_string(index++) + ".png");
        // The size is fixed at 400 whatever the version, so longer payloads get fewer pixels per
        // module and must still scan.
        ASSERT_TRUE(code.SaveToFile(png, 400, 4));
        EXPECT_EQ(render::Scan(png), text);
    }
}

}  // namespace
}  // namespace clickvane
