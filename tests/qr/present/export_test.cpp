/*
 * Checks the export writers in process: text, PostScript, EPS, SVG and HTML output is compared
 * with expected strings, while the compact SVG path and the metafiles are read back into modules.
 * Inputs come mainly from PatternGrid, and tests overwrite its modules where a hand-made layout is
 * easier to follow. A grid stores its modules row by row from index 0, but IsDark and ColourAt
 * count rows and columns from 1, hence the shifts by one in the loops. Tests that compare a
 * timestamp use ExportAtFixedTime, which holds the clock still for the length of one test.
 */
#include "qr/present/export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "sys/clock.h"
#include "tests/qr/present/metafile_replay.h"
#include "tests/support/split_lines.h"

namespace clickvane {
namespace {

using exporter::WriteVector;

// A deterministic, irregular pattern: enough to tell rows, columns and
// transpositions apart.
ModuleGrid PatternGrid(int width, int height, std::uint32_t dark = 0x000000,
                       std::uint32_t light = 0xFFFFFF) {
    ModuleGrid grid;
    grid.width = width;
    grid.height = height;
    grid.darkColour = dark;
    grid.lightColour = light;
    // One operand is widened before the multiplication, so the product is computed as size_t and
    // not as int.
    grid.modules.resize(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r) {
        // Row 0 starts 1 0 1 0 0 and row 1 starts 0 1 1 0 0. Row 0 column 2 gives 6 % 5 = 1, dark,
        // while row 2 column 0 gives 14 % 5 = 4, light, so a writer that swaps rows and columns is
        // caught.
        for (int c = 0; c < width; ++c)
            grid.modules[r * width + c] = ((r * 7 + c * 3 + r * c) % 5) < 2;
    }
    return grid;
}

using testsupport::SplitLines;

// Copies byte by byte, so zero bytes are kept and the length stays the same.
std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Fixes the local clock so that timestamps inside the output can be compared as literals.
class ExportAtFixedTime : public ::testing::Test {
  protected:
    void SetUp() override {
        // Month, day, hour, minute and second all have one digit, so a missing leading zero would
        // show: the stamp must read 260104050309.
        SetLocalClockForTesting([] { return DateTime{2026, 1, 4, 5, 3, 9, 0}; });
    }
    // An empty function removes the fixed clock again. gtest runs TearDown after a failed
    // assertion too, so later tests in the same process do not inherit it.
    void TearDown() override { SetLocalClockForTesting({}); }
};

// Colours hold blue in the high byte and red in the low one, so the bytes are written in reverse:
// 0xFF8000 has red 00, green 80, blue FF and becomes "0080FF".
TEST(ExportNumbers, ColourHexIsRedGreenBlue) {
    struct Case {
        std::uint32_t colour;
        const char* hex;
    } cases[] = {
        {0x0000FF, "FF0000"}, {0xFF8000, "0080FF"}, {0x000000, "000000"},
        {0xFFFFFF, "FFFFFF"}, {0x0A0B0C, "0C0B0A"}, {0xFF123456, "563412"},  // top byte ignored
    };
    for (const auto& c : cases) EXPECT_EQ(ColourHex(c.colour), c.hex) << c.colour;
}

// Trailing zeros are dropped, and an exponent appears for values too large for thirteen digits or
// below 0.0001: 0.0001 stays as it is, 0.00001 becomes "1e-05". 100 / 37 is cut to one digit and
// twelve decimals, "2.702702702703".
TEST(ExportNumbers, RealsUseThirteenSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {100.0 / 37, "2.702702702703"},
        {10, "10"},
        {0, "0"},
        {360, "360"},
        {0.5, "0.5"},
        {-1.25, "-1.25"},
        {1e20, "1e+20"},
        {1.0 / 3, "0.3333333333333"},
        {1234567890123456.0, "1.234567890123e+15"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatReal(c.value), c.text) << c.value;
}

TEST_F(ExportAtFixedTime, TimestampIdIsPrefixTagTimeAndRandomTail) {
    // Collects the tails of 64 ids. If they are drawn at random, 64 equal ones are practically
    // impossible, so more than one distinct tail is a stable check.
    std::set<std::string> tails;
    for (int i = 0; i < 64; ++i) {
        const std::string id = MakeTimestampId("PS", "QRCD");
        // "PS" and "QRCD" make 6 characters and the time 12, which leaves 2 random characters to
        // reach 20.
        ASSERT_EQ(id.size(), 20u);
        EXPECT_EQ(id.substr(0, 18), "PSQRCD260104050309");
        for (char ch : id.substr(18)) EXPECT_TRUE(std::isupper(ch) || std::isdigit(ch)) << id;
        tails.insert(id.substr(18));
    }
    EXPECT_GT(tails.size(), 1u);  // drawn, not fixed
    // With no prefix or tag, the 12 time digits are filled up with 8 more characters to the same
    // length.
    EXPECT_EQ(MakeTimestampId("", "").size(), 20u);
    // Already 20 or longer: nothing is added and nothing cut.
    EXPECT_EQ(MakeTimestampId("ABCDEFGH", "IJKLMNOP"), "ABCDEFGHIJKLMNOP260104050309");
}

TEST(ExportText, OneCharacterPerModuleAndCrLfBetweenRows) {
    const ModuleGrid grid = PatternGrid(21, 21);
    // The flag picks the sign for dark modules, a circle or a block; light ones are the wide space
    // in both forms.
    for (bool mark : {true, false}) {
        const std::string text = exporter::WriteSymbolText(grid, mark);
        const auto rows = SplitLines(text, "\r\n");
        ASSERT_EQ(rows.size(), 21u);
        for (int r = 0; r < 21; ++r) {
            // Each of the three signs takes three bytes in UTF-8, so a row of 21 modules is 63
            // bytes and module c starts at byte 3 * c.
            ASSERT_EQ(rows[r].size(), 21u * 3) << r;
            for (int c = 0; c < 21; ++c) {
                const std::string expected(grid.IsDark(r + 1, c + 1) ? (mark ? "\u25CF" : "\u2587")
                                                                     : "\u3000");
                EXPECT_EQ(rows[r].substr(3 * c, 3), expected) << r << "," << c;
            }
        }
    }
    // An empty grid gives an empty text, without even a line end.
    EXPECT_EQ(exporter::WriteSymbolText(ModuleGrid{}, true), "");
    ModuleGrid two = PatternGrid(2, 1);
    // Replaces the pattern with one dark and one light module. The expected text below has no CR
    // LF at its end, since line ends only separate rows.
    two.modules = {1, 0};
    EXPECT_EQ(exporter::WriteSymbolText(two, false), "\u2587\u3000");
}

TEST_F(ExportAtFixedTime, PostScriptLinesAndHexRows) {
    const ModuleGrid grid = PatternGrid(37, 37);
    const auto lines = SplitLines(AsText(WriteVector(grid, kVectorPostScript, {}, {})));
    // Six lines come before the image rows and three after them: rows sit at 6 to 42 and the
    // closing lines at 43 to 45.
    ASSERT_EQ(lines.size(), 9u + 37u);
    EXPECT_EQ(lines[0], "%!PS");
    EXPECT_EQ(lines[1], "%%KORVANE");
    // The comment line is "%!" followed by a 20-character id. Only its first 18 characters are
    // fixed, so the last two are covered by the length check alone.
    EXPECT_EQ(lines[2].substr(0, 20), "%!PSQRCD260104050309");
    EXPECT_EQ(lines[2].size(), 22u);
    EXPECT_EQ(lines[3], "37 37 scale");
    EXPECT_EQ(lines[4], "37 37 8 [37 0 0 -37 0 37]");
    // The minus sign in the matrix flips the vertical axis, so the first data row becomes the top
    // row of the picture.
    EXPECT_EQ(lines[5], "{<");
    for (int r = 0; r < 37; ++r) {
        const std::string& row = lines[6 + r];
        // A module is one RGB pixel of six hex digits: 37 * 6 = 222.
        ASSERT_EQ(row.size(), 222u);
        for (int c = 0; c < 37; ++c) {
            EXPECT_EQ(row.substr(6 * c, 6), grid.IsDark(r + 1, c + 1) ? "000000" : "FFFFFF");
        }
    }
    EXPECT_EQ(lines[43], ">}");
    // "false 3" tells colorimage that one data source delivers three colour components mixed
    // together.
    EXPECT_EQ(lines[44], "false 3 colorimage");
    EXPECT_EQ(lines[45], "showpage");  // last line, no line feed after it
}

TEST(ExportVector, EpsIsExactImageProgram) {
    // Dark 0x0000FF must come out as FF0000 and light 0xFF8000 as 0080FF, so swapped channels
    // would show in the data.
    ModuleGrid grid = PatternGrid(2, 2, 0x0000FF, 0xFF8000);
    grid.modules = {1, 0, 0, 0};
    // Compares the whole program, with a single dark module in the first row. The final ">" ends
    // the hex data for the ASCIIHexDecode filter.
    EXPECT_EQ(AsText(WriteVector(grid, kVectorEps, {}, {})),
              "%!PS-Adobe-2.0 EPSF-2.0\n/DeviceRGB setcolorspace\ngsave\n<< /ImageType 1\n"
              "/Width 2 /Height 2\n/ImageMatrix [1 0 0 1 0 0]\n/BitsPerComponent 8\n"
              "/Decode [0 1 0 1 0 1]\n/DataSource currentfile /ASCIIHexDecode filter\n"
              ">> image\nFF00000080FF\n0080FF0080FF\n>");
}

TEST(ExportVector, SvgRectanglesScaleToTheRequestedSize) {
    const ModuleGrid grid = PatternGrid(37, 37);
    const auto lines = SplitLines(AsText(WriteVector(grid, kVectorSvg, 370, 370)));
    // Three lines of header, one rectangle for each of the 1369 modules, light ones included, and
    // the closing tag.
    ASSERT_EQ(lines.size(), 3u + 37u * 37u + 1u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\"?>");
    EXPECT_EQ(lines[1],
              "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
              "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">");
    EXPECT_EQ(lines[2],
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"370\" "
              "height=\"370\">");
    // Takes row and column counted from 1, as IsDark does.
    const auto fill = [&](int r, int c) { return grid.IsDark(r, c) ? "000000" : "FFFFFF"; };
    EXPECT_EQ(lines[3], std::string("<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#") +
                            fill(1, 1) + "\" />");
    EXPECT_EQ(lines[4], std::string("<rect x=\"10\" y=\"0\" width=\"10\" height=\"10\" fill=\"#") +
                            fill(1, 2) + "\" />");
    // Rectangles run row by row, so the one 37 places after the first opens the second row at x 0
    // and y 10.
    EXPECT_EQ(lines[3 + 37],
              std::string("<rect x=\"0\" y=\"10\" width=\"10\" height=\"10\" fill=\"#") +
                  fill(2, 1) + "\" />");
    EXPECT_EQ(lines[3 + 37 * 37 - 1],
              std::string("<rect x=\"360\" y=\"360\" width=\"10\" height=\"10\" fill=\"#") +
                  fill(37, 37) + "\" />");
    EXPECT_EQ(lines.back(), "</svg>");

    // Width 100, height left to the symbol: one unit per module downwards.
    const auto narrow = SplitLines(AsText(WriteVector(grid, kVectorSvg, 100, std::nullopt)));
    // Width and height are handled separately: the given width is used while the missing height
    // becomes the 37 modules.
    EXPECT_EQ(narrow[2],
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"100\" "
              "height=\"37\">");
    // The 64 characters stop just before the fill, so this checks geometry only: 100 / 37 across
    // and 1 down.
    EXPECT_EQ(narrow[4].substr(0, 64),
              "<rect x=\"2.702702702703\" y=\"0\" width=\"2.702702702703\" height=\"1\"");
}

TEST(ExportVector, SvgSizeFallsBackToModulesUnlessAboveZero) {
    const ModuleGrid grid = PatternGrid(5, 3);
    const std::string header = "version=\"1.1\" width=\"5\" height=\"3\">";
    // No size, zero and a negative size must all lead to the same result, one unit per module.
    for (auto size : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{-7}}) {
        const std::string svg = AsText(WriteVector(grid, kVectorSvg, size, size));
        EXPECT_NE(svg.find(header), std::string::npos) << svg.substr(0, 200);
        EXPECT_NE(svg.find("<rect x=\"4\" y=\"2\" width=\"1\" height=\"1\""), std::string::npos);
    }
}

// The dark modules the compact SVG's path covers, read back from its
// commands (absolute M, relative m, h, v and z as the writer uses them); an
// unexpected command or a run that is not one module high fails the test.
std::set<std::pair<int, int>> PathModules(const std::string& d) {
    std::set<std::pair<int, int>> modules;
    std::istringstream in(d);
    // x and y hold the start of the current run, which is where the next relative move counts
    // from.
    int x = 0, y = 0;
    char command = 0;
    while (in >> command) {
        int a = 0, b = 0;
        if (command == 'M' || command == 'm') {
            in >> a >> b;
            // Closing a subpath with z returns the pen to where it began, so a following m is
            // added to the start of the last run, not to its end. After "M0 0h1v1h-1z", "m2 0"
            // starts at column 2.
            x = command == 'M' ? a : x + a;
            y = command == 'M' ? b : y + b;
            char h = 0, v = 0, back = 0, z = 0;
            int length = 0, one = 0, minus = 0;
            in >> h >> length >> v >> one >> back >> minus >> z;
            // A run must be a closed box: length to the right, one down, the same length back. "M2
            // 1h3v1h-3z" therefore covers row 1, columns 2 to 4.
            EXPECT_TRUE(h == 'h' && v == 'v' && one == 1 && back == 'h' && minus == -length &&
                        z == 'z' && length > 0)
                << d;
            for (int i = 0; i < length; ++i) {
                // Pairs are row first, then column. insert reports false for a module that is
                // already in the set, which exposes overlapping runs.
                EXPECT_TRUE(modules.insert({y, x + i}).second) << "drawn twice";
            }
        } else {
            ADD_FAILURE() << "unexpected command " << command;
            // After an unknown command the following numbers have no agreed meaning, so reading
            // stops instead of reporting errors that only follow from the first.
            break;
        }
    }
    return modules;
}

TEST(ExportVector, SvgPathCoversExactlyTheDarkModules) {
    ModuleGrid allDark = PatternGrid(4, 2, 0x123456, 0xABCDEF);
    // Overwrites the pattern so that whole rows are dark; together with the all-light grid this
    // covers the extremes, full runs and no run at all.
    allDark.modules.assign(8, 1);
    ModuleGrid allLight = PatternGrid(3, 3);
    allLight.modules.assign(9, 0);
    // The view box stays in modules whatever size is asked for, so path coordinates remain whole
    // numbers. In the "zero size" row both 0 and -3 fall back to the module count.
    struct Case {
        const char* name;
        ModuleGrid grid;
        std::optional<int> width, height;
        std::string size;  // the svg element's size and view box
    } cases[] = {
        {"pattern", PatternGrid(5, 3), {}, {}, "width=\"5\" height=\"3\" viewBox=\"0 0 5 3\""},
        {"stretched", PatternGrid(37, 37, 0x800000, 0xC0FFFF), 370, 200,
         "width=\"370\" height=\"200\" viewBox=\"0 0 37 37\""},
        {"zero size", PatternGrid(7, 9), 0, -3, "width=\"7\" height=\"9\" viewBox=\"0 0 7 9\""},
        {"all dark", allDark, 8, 4, "width=\"8\" height=\"4\" viewBox=\"0 0 4 2\""},
        {"all light", allLight, {}, {}, "width=\"3\" height=\"3\" viewBox=\"0 0 3 3\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = exporter::WriteSvgPath(c.grid, c.width, c.height);
        // Without preserveAspectRatio="none" a viewer would keep the 37 by 37 box square inside
        // 370 by 200 instead of stretching it.
        EXPECT_NE(svg.find(c.size + " preserveAspectRatio=\"none\">"), std::string::npos) << svg;
        // One rectangle in the light colour covers the whole view box, so the path needs to draw
        // only dark modules.
        EXPECT_NE(svg.find("<rect width=\"" + std::to_string(c.grid.width) + "\" height=\"" +
                           std::to_string(c.grid.height) + "\" fill=\"#" +
                           ColourHex(c.grid.lightColour) + "\"/>"),
                  std::string::npos);
        const std::string pathStart = "<path fill=\"#" + ColourHex(c.grid.darkColour) + "\" d=\"";
        const size_t start = svg.find(pathStart);
        // Has to stop the test on failure, because the offsets below are computed from this
        // position.
        ASSERT_NE(start, std::string::npos) << svg;
        const size_t end = svg.find('"', start + pathStart.size());
        ASSERT_NE(end, std::string::npos);
        std::set<std::pair<int, int>> expected;
        // IsDark counts from 1 and the path from 0, so the expected pairs are shifted down by one.
        for (int r = 1; r <= c.grid.height; ++r) {
            for (int col = 1; col <= c.grid.width; ++col) {
                if (c.grid.IsDark(r, col))
                    expected.insert({r - 1, col - 1});
            }
        }
        // Equal sets mean no dark module is missing and no light one is covered. The all-light
        // grid must yield an empty set.
        EXPECT_EQ(PathModules(svg.substr(start + pathStart.size(), end - start - pathStart.size())),
                  expected);
        EXPECT_TRUE(svg.ends_with("</svg>\n"));
    }
    EXPECT_TRUE(exporter::WriteSvgPath(ModuleGrid{}, 10, 10).empty());
    // One path instead of one element per module: far fewer bytes.
    const ModuleGrid symbolSized = PatternGrid(37, 37);
    // The factor of 3 is a loose bound on the saving, so small changes in the wording of either
    // form do not break the test.
    EXPECT_LT(exporter::WriteSvgPath(symbolSized, {}, {}).size() * 3,
              exporter::WriteSvg(symbolSized, {}, {}).size());
}

TEST(ExportHtml, PositionedBlocksInsideOuterBlock) {
    ModuleGrid grid = PatternGrid(2, 1, 0x0000FF, 0xFFFFFF);
    grid.modules = {1, 0};
    // Two modules across 30 pixels are 15 wide each, so the second starts at left 15. Light
    // modules get a block of their own too.
    EXPECT_EQ(exporter::WriteHtml(grid, 30, 10),
              "<div style=\"position:relative;overflow:hidden;width:30px;height:10px;"
              "background-color:#FFFFFF\">"
              "<div style=\"position:absolute;overflow:hidden;left:0px;top:0px;width:15px;"
              "height:10px;background-color:#FF0000\"></div>"
              "<div style=\"position:absolute;overflow:hidden;left:15px;top:0px;width:15px;"
              "height:10px;background-color:#FFFFFF\"></div>"
              "</div>");
    ModuleGrid none;
    none.lightColour = 0x00FF00;
    // Unlike the vector writers, this one returns something for an empty grid: the outer block
    // alone, in the light colour and the requested size.
    EXPECT_EQ(exporter::WriteHtml(none, 370, 370),
              "<div style=\"position:relative;overflow:hidden;width:370px;height:370px;"
              "background-color:#00FF00\"></div>");
    const std::string big = exporter::WriteHtml(PatternGrid(37, 37), 100, 100);
    EXPECT_EQ(big.find('\n'), std::string::npos);
    // The last module starts at 36 * 100 / 37 = 97.297297..., which rounds at thirteen digits to
    // 97.29729729730 and loses its final zero.
    EXPECT_NE(big.find("left:97.2972972973px;top:97.2972972973px;width:2.702702702703px"),
              std::string::npos);
}

TEST(ExportVector, EmptyGridOrUnknownFormatGivesNothing) {
    const ModuleGrid grid = PatternGrid(3, 3);
    // Format numbers run from 0 to 4; -1 and 5 are the nearest values outside that range.
    for (int format : {-1, 5, 255, 0x7FFF}) EXPECT_TRUE(WriteVector(grid, format, 10, 10).empty());
    for (int format = 0; format <= 4; ++format) {
        EXPECT_TRUE(WriteVector(ModuleGrid{}, format, 10, 10).empty()) << format;
        EXPECT_FALSE(WriteVector(grid, format, {}, {}).empty()) << format;
    }
    ModuleGrid oversized;
    // 40000 is above 32767, the largest value of the signed 16-bit coordinates in WMF records, and
    // EMF output is refused as well. The module list is left empty, so the refusal has to come
    // before any module is read.
    oversized.width = 40000;
    oversized.height = 1;
    EXPECT_TRUE(exporter::WriteWmf(oversized).empty());
    EXPECT_TRUE(exporter::WriteEmf(oversized).empty());
}

// Replaying the records onto a canvas shows that the record sizes, object
// handling and coordinates add up to the symbol.
TEST_F(ExportAtFixedTime, MetafilesReplayToTheSymbol) {
    // Pairs each writer with its replay function, so one set of checks serves both metafile kinds.
    struct Form {
        const char* name;
        std::vector<std::uint8_t> (*write)(const ModuleGrid&);
        bool (*replay)(const std::vector<std::uint8_t>&, testing_metafile::Replay&);
        // EMF's light fill covers one extra unit to the right and below, and
        // the file carries a description; WMF selects one object at a time.
        bool enhanced;
    };
    const Form forms[] = {{"wmf", exporter::WriteWmf, testing_metafile::ReplayWmf, false},
                          {"emf", exporter::WriteEmf, testing_metafile::ReplayEmf, true}};
    for (const Form& form : forms) {
        // A full-size square, a grid with unequal sides that reveals swapped axes, and the
        // smallest possible grid.
        for (auto [w, h] : {std::pair{37, 37}, std::pair{5, 9}, std::pair{1, 1}}) {
            SCOPED_TRACE(::testing::Message() << form.name << " " << w << "x" << h);
            const ModuleGrid grid = PatternGrid(w, h, 0x102030, 0xE0D0C0);
            testing_metafile::Replay replay;
            ASSERT_TRUE(form.replay(form.write(grid), replay)) << replay.error;
            const int extra = form.enhanced ? 1 : 0;
            EXPECT_EQ(replay.width, w + extra);
            EXPECT_EQ(replay.height, h + extra);
            // One fill per module plus one for the light background: 37 * 37 + 1 = 1370 for the
            // largest grid.
            EXPECT_EQ(replay.fills, w * h + 1);
            for (int r = 1; r <= h; ++r) {
                for (int c = 1; c <= w; ++c)
                    ASSERT_EQ(replay.At(c - 1, r - 1), grid.ColourAt(r, c));
            }
            if (form.enhanced) {
                // 26 characters are the first line with its line feed, 8, and the 18 fixed
                // characters of the id. The two random ones are covered by the length check that
                // follows.
                EXPECT_EQ(replay.description.substr(0, 26), "KORVANE\nQREMFC260104050309");
                EXPECT_EQ(replay.description.size(), 8u + 20u);
                // At counts from 0, so (w, h) lies one past the last module in both directions, in
                // the corner that only the wider background fill reaches.
                EXPECT_EQ(replay.At(w, h), grid.lightColour);
            } else {
                EXPECT_EQ(replay.maxObjects, 1);
            }
        }
    }
}

}  // namespace
}  // namespace clickvane
