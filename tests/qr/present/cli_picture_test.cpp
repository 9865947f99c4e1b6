// Runs the built clickvane-qr for its picture types.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/codec/codec.h"
#include "tests/qr/present/present_test_util.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

// Placed between single quotes in shell commands below, so it must not contain a single quote
// itself.
constexpr const char* kAppAddress = "http://192.168.1.5:8000";

// Runs the program through the shell and keeps its output in a scratch directory, from which tests
// read pictures and messages back.
class CliPictureTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // Exit status of the program run with args (already quoted as needed),
    // in the given locale when one is named.
    int Run(const std::string& args, const std::string& locale = "") const {
        // Setting the variable in front of the command changes the locale for that one run only;
        // an empty name leaves the inherited locale alone.
        const std::string prefix = locale.empty() ? "" : "LC_ALL=" + locale + " ";
        // Standard input is /dev/null, so the program cannot wait for typed text. Both output
        // files are overwritten by each run, so a test has to read them before it calls Run again.
        const std::string command = prefix + "'" + CLICKVANE_QR_BINARY + "' " + args +
                                    " </dev/null >'" + Path("stdout") + "' 2>'" + Path("stderr") +
                                    "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code: on Linux an exit with 2 arrives as
        // 512. A shell that did not end normally gives -1, which matches none of the expected
        // values.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that cannot be opened yields an empty vector rather than an error, so callers notice
    // it through their checks on the content.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::ScratchDir dir_{"qr-cli-pictures"};
};

TEST_F(CliPictureTest, EveryPictureTypeWritesItsFormat) {
    struct Case {
        const char* type;
        PictureFormat format;
    } cases[] = {
        {"png", PictureFormat::Png}, {"bmp", PictureFormat::Bmp},   {"jpeg", PictureFormat::Jpeg},
        {"gif", PictureFormat::Gif}, {"tiff", PictureFormat::Tiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string file = std::string("out.") + c.type;
        // A size of 370 must give exactly 370 by 370 pixels even where the module count does not
        // divide it.
        ASSERT_EQ(Run(std::string("-t ") + c.type + " -s 370 -l Q -v 5 --margin 0 -o '" +
                      Path(file) + "' '" + kAppAddress + "'"),
                  0);
        const std::vector<uint8_t> bytes = Read(file);
        // The format is recognised from the bytes, so a PNG written under the name out.gif would
        // not pass.
        EXPECT_EQ(DetectPictureFormat(bytes), c.format);
        const Bitmap picture = DecodePicture(bytes);
        EXPECT_EQ(picture.Width(), 370);
        EXPECT_EQ(picture.Height(), 370);
    }
    // zbarimg reads the PNG back to the text.
    EXPECT_EQ(testutil::Scan(Path("out.png")), kAppAddress);
}

TEST_F(CliPictureTest, WithoutSizeOnePixelPerModuleInTheGivenColours) {
    ASSERT_EQ(Run("-t png --margin 1 --foreground 'AA0000' --background '#F0F0FF' -o '" +
                  Path("c.png") + "' hello"),
              0);
    const Bitmap picture = DecodePng(Read("c.png"));
    // "hello" fits the smallest symbol, 21 modules a side; a margin of 1 on both sides makes 23
    // pixels. The assertion also keeps the pixel reads below inside the picture.
    ASSERT_EQ(picture.Width(), 23);
    // Colours come back as 0x00BBGGRR: AA0000 is red 0xAA.
    EXPECT_EQ(picture.GetPixel(0, 0), 0xFFF0F0u);
    // With a margin of 1, pixel (0, 0) is background and (1, 1) is the first module of the symbol.
    // The two colours are given with and without "#", and both spellings must work.
    EXPECT_EQ(picture.GetPixel(1, 1), 0x0000AAu);  // the finder's corner
}

// The picture shows the very symbol the text types show, and a two-colour
// picture is a 1-bit palette PNG. UTF-8 pairs such as E6 97 would pass for
// Shift JIS kanji if the picture were encoded apart from the text types.
TEST_F(CliPictureTest, PngModulesAreTheMatrixAndTakeOneBitEach) {
    // The bytes are spelled as hex escapes. A space follows each group, which matters before
    // "ABC": without it the letters would be read as further hex digits of the escape.
    const std::string texts[] = {kAppAddress, "\xE6\x97\xA5\xE6\x9C\xAC slides 42",
                                 "\xE9\xA0\x81 \xE6\xAC\xA1 ABC-123"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string quoted = "'" + text + "'";
        // Both runs name the same UTF-8 locale, so the result does not depend on the environment
        // the tests are started in.
        ASSERT_EQ(Run("--margin 2 -t matrix -o '" + Path("m.txt") + "' " + quoted, "C.UTF-8"), 0);
        ASSERT_EQ(Run("--margin 2 -t png -o '" + Path("p.png") + "' " + quoted, "C.UTF-8"), 0);
        const std::vector<uint8_t> matrix = Read("m.txt");
        const std::vector<uint8_t> png = Read("p.png");
        // A PNG starts with 8 signature bytes, 8 for the chunk's length and type, then 4 each for
        // width and height. That puts the bit depth at byte 24 and the colour type at byte 25.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 1) << "bits per pixel";
        EXPECT_EQ(png[25], 3) << "palette colour type";
        const Bitmap picture = DecodePng(png);
        ASSERT_FALSE(picture.IsEmpty());
        std::string expected;
        // Rebuilds the matrix text from the picture at one pixel per module: black becomes '1',
        // anything else '0', and each row, the last included, ends with a line feed.
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                expected += picture.GetPixel(x, y) == 0 ? '1' : '0';
            }
            expected += '\n';
        }
        EXPECT_EQ(std::string(matrix.begin(), matrix.end()), expected);
    }
}

TEST_F(CliPictureTest, FillSizeAndNoiseMakeAScannablePictureOfTheFillSize) {
    {
        const std::vector<uint8_t> fill = testutil::GradientPng(300, 200);
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before the program opens it.
        std::ofstream(Path("fill.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(fill.data()),
                   static_cast<std::streamsize>(fill.size()));
    }
    // Three sizes differ on purpose: the fill file is 300 by 200, the symbol 300 and the fill size
    // 400 by 380. Only the last may decide the size of the result.
    ASSERT_EQ(Run("-t png -s 300 --margin 2 --fill '" + Path("fill.png") +
                  "' --fill-size 400,380 --offset 3,-2 --noise -o '" + Path("f.png") + "' '" +
                  kAppAddress + "'"),
              0);
    const Bitmap picture = DecodePng(Read("f.png"));
    EXPECT_EQ(picture.Width(), 400);
    EXPECT_EQ(picture.Height(), 380);
    EXPECT_EQ(testutil::Scan(Path("f.png")), kAppAddress);
}

// Separates the two failure codes: 2 for a command line that is wrong in itself, 1 for one that
// reads well but names a file that cannot be used.
TEST_F(CliPictureTest, BadArgumentsAreUsageErrorsAndBadFilesFailures) {
    std::ofstream(Path("text.png")) << "this is not a picture";
    // The status 1 rows need the file system to fail: a fill that does not exist, a logo with a
    // .png name but plain text inside, and an output directory that is not there. The colour rows
    // cover a wrong length, five digits, and letters outside the hex range.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"-t png --noise -o x.png a", 2},
        {"-t png --logo l.png -o x.png a", 2},
        {"-t png -s 0 -o x.png a", 2},
        {"-t png -s 40000 -o x.png a", 2},
        {"-t png -s 10 --fill-size 3 -o x.png a", 2},
        {"-t png -s 10 --offset 1,x -o x.png a", 2},
        {"-t png --foreground 12345 -o x.png a", 2},
        {"-t png --background GGGGGG -o x.png a", 2},
        {"-t webp -o x.png a", 2},
        {"-t png -s 10 --fill '" + Path("missing.png") + "' -o x.png a", 1},
        {"-t png -s 10 --logo '" + Path("text.png") + "' -o x.png a", 1},
        {"-t png -o '" + Path("no/dir/x.png") + "' a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args), c.status);
        // Holds the message of this row alone, since Run has just rewritten the file.
        std::ifstream err(Path("stderr"));
        std::string message((std::istreambuf_iterator<char>(err)), {});
        EXPECT_NE(message.find("clickvane-qr: "), std::string::npos);
    }
}

}  // namespace
}  // namespace clickvane
