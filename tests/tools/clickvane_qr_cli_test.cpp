// Runs the built clickvane-qr and checks exit codes, messages and output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qr/encode/qr_encoder.h"
#include "tests/qr/encode/qr_test_support.h"
#include "tests/tools/program_run.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

// Gives each test a folder of its own, runs the program there with a chosen input and locale, and
// supplies the expected symbol by calling the encoder directly. Relative file names in a test's
// arguments therefore land in dir_, where the test looks for them.
class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test programs running side by side apart, and the test name
        // keeps the tests of one program apart.
        dir_ = fs::temp_directory_path() /
               ("clickvane-qr-cli-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers come round again, so a folder left by an interrupted run may bear the
        // same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Takes the overload that reports through an error code, so that a failed clean-up does
        // not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static std::string Slurp(const fs::path& path) { return testsupport::SlurpFile(path.string()); }

    // Runs the program in its folder with the given arguments, standard input
    // and locale.
    Result Run(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& locale = "C.UTF-8") {
        const fs::path in = dir_ / "stdin";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program opens it. Each run overwrites the input of the one before.
        std::ofstream(in, std::ios::binary) << input;
        return testsupport::RunProgram({program_, args, dir_.string(), in.string(), locale, true});
    }

    // The framed symbol as the library draws it, in the matrix format.
    static std::string ExpectedMatrix(const std::string& bytes, int16_t version, int16_t level,
                                      int16_t mask, int left, int top, int right, int bottom) {
        // Callers pass version 0 and mask -1 where the command line names neither. Level 2 stands
        // beside the default, which the information line reports as M, and 3 beside Q.
        QrEncoder e;
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size());
        if (!e.BuildSymbol(data, version, level, mask, std::nullopt, std::nullopt, left, top, right,
                           bottom)) {
            // An empty text cannot equal the output of a run that drew something, so a failure
            // here shows up in the comparison.
            return "";
        }
        std::string text;
        // Rows and columns count from 1 and include the margins: with left 2 and a symbol of 25
        // modules, columns 1 and 2 are margin and 3 to 27 are the symbol.
        for (int r = 1; r <= top + e.symbolSize() + bottom; ++r) {
            for (int c = 1; c <= left + e.symbolSize() + right; ++c) {
                text += e.GetModule(r, c, false) ? '1' : '0';
            }
            text += '\n';
        }
        return text;
    }

    fs::path dir_;
    // The program Run starts.
    std::string program_ = CLICKVANE_QR_BINARY;
};

// The picture libraries come in a module loaded only when a run needs one:
// the program names none of them (nor zlib) as a dependency, and a copy
// without the module beside it still writes text, SVG, PNG and BMP, while a
// JPEG, GIF or TIFF output or a picture file to read fails with a message
// naming the module.
TEST_F(CliTest, PictureLibrariesAreLoadedOnlyWhenARunNeedsThem) {
    // Error output is merged into the pipe so that a failing assertion can print it; the quotes
    // keep a path with spaces in one piece.
    FILE* pipe = popen(("readelf -d '" + program_ + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) dynamic.append(buffer, n);
    // Closing the pipe also waits for the command and yields its exit status, so a missing readelf
    // is noticed here.
    ASSERT_EQ(pclose(pipe), 0) << dynamic;
    // Without this check a listing that names no dependency at all would pass the loop below and
    // prove nothing.
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    // The dot after libz keeps a library such as libzstd from matching.
    for (const char* library : {"libpng", "libjpeg", "libgif", "libtiff", "libz."}) {
        EXPECT_EQ(dynamic.find(library), std::string::npos) << library << "\n" << dynamic;
    }

    const fs::path alone = dir_ / "alone";
    fs::create_directories(alone);
    // Copies the program alone; the module stays behind, which is the situation under test.
    fs::copy_file(CLICKVANE_QR_BINARY, alone / "clickvane-qr");
    // Drawn while program_ still names the original. The logo has to exist, or the last case could
    // fail over a missing file instead of the missing module.
    ASSERT_EQ(Run({"-t", "png", "-o", "logo.png", "logo"}).status, 0);
    // From here on Run starts the lone copy. Each test has a fixture object of its own, so the
    // change does not reach the others.
    program_ = (alone / "clickvane-qr").string();
    struct Case {
        std::vector<std::string> args;
        bool works;
        const char* signature;  // of the file written
    } cases[] = {
        {{"-t", "utf8", "text"}, true, ""},
        {{"-t", "svg", "text"}, true, "<?xml"},
        {{"-t", "png", "-s", "100", "-o", "out", "text"}, true, "\x89PNG"},
        {{"-t", "bmp", "-o", "out", "text"}, true, "BM"},
        {{"-t", "gif", "-o", "out", "text"}, false, ""},
        {{"-t", "jpeg", "-s", "100", "-o", "out", "text"}, false, ""},
        {{"-t", "png", "-s", "100", "--logo", "logo.png", "-o", "out", "text"}, false, ""},
    };
    for (const Case& c : cases) {
        // Each case begins with -t, so the second argument is the output type.
        SCOPED_TRACE(c.args[1]);
        std::error_code ignored;
        // A file left by the previous case would defeat the check that a failing run writes
        // nothing, and could pass for the output of a run that wrote none.
        fs::remove(dir_ / "out", ignored);
        const Result r = Run(c.args);
        if (c.works) {
            EXPECT_EQ(r.status, 0) << r.err;
            // These two cases carry no -o, so their drawing arrives on standard output.
            const bool toStdout = c.args[1] == "utf8" || c.args[1] == "svg";
            const std::string written = toStdout ? r.out : Slurp(dir_ / "out");
            EXPECT_TRUE(written.starts_with(c.signature)) << written.substr(0, 16);
            // An empty signature matches an empty output as well, so the utf8 case depends on this
            // line.
            EXPECT_FALSE(written.empty());
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("clickvane-codecs.so"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir_ / "out"));
        }
    }
}

TEST_F(CliTest, ExitStatusAndMessages) {
    // Status 2 marks a command line that is itself wrong, status 1 a well-formed request that
    // could not be carried out. errorPart may stand anywhere in the message.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errorPart;
    };
    const std::string twenty(20, 'x');
    // Lowercase letters need byte mode, where version 1 at level H holds 7 of them, so twenty are
    // too many; 2954 is one more than version 40 holds at level L. A mask of -2 is refused
    // although -1 is accepted, as the information line test shows.
    const std::vector<Case> cases = {
        {{"hello"}, 0, ""},
        {{"-v", "1", "-l", "H", twenty}, 1, "version 1 at level H"},
        {{std::string(2954, 'x'), "-l", "L"}, 1, "every version up to 40 at level L"},
        {{"-v", "41", "x"}, 2, "version"},
        {{"-v", "x", "x"}, 2, "version"},
        {{"--symversion"}, 2, "needs a value"},
        {{"-l", "Z", "x"}, 2, "level"},
        {{"-m", "8", "x"}, 2, "mask"},
        {{"-m", "-2", "x"}, 2, "mask"},
        {{"--margin", "-1", "x"}, 2, "margin"},
        {{"--margins", "1,2,3", "x"}, 2, "margins"},
        {{"--margins", "1,2,3,4,5", "x"}, 2, "margins"},
        {{"-t", "gif89", "x"}, 2, "unknown output type"},
        {{"--bogus", "x"}, 2, "unknown option --bogus"},
        {{"-q", "x"}, 2, "unknown option -q"},
        {{"--info=yes", "x"}, 2, "takes no value"},
        {{"a", "b"}, 2, "more than one TEXT"},
        {{"-o"}, 2, "needs a value"},
        {{"-o", "no/such/dir/out.txt", "x"}, 1, "cannot open"},
    };
    // Standard input past its bound is refused on one line, not read on.
    for (const auto& [size, status] :
         {std::pair<std::size_t, int>{(1 << 20) + 1, 1}, std::pair<std::size_t, int>{(8 << 20), 1},
          std::pair<std::size_t, int>{(1 << 20), 1}}) {
        // The bound is 1 << 20 = 1048576 bytes. One byte more is refused for its length; exactly
        // that many are read in full and then fail because no symbol holds so many digits. Both
        // end with status 1, so the message has to tell them apart.
        const Result r = Run({"-t", "matrix"}, std::string(size, '7'));
        EXPECT_EQ(r.status, status) << size;
        const std::string part = size > (1 << 20) ? "longer than 1048576 bytes" : "do not fit";
        EXPECT_NE(r.err.find(part), std::string::npos) << size << ": " << r.err;
        // The first line break must be the last character. An empty message would satisfy this
        // too, since the failed search and 0 - 1 give the same value, but the check for part above
        // rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.front() << " " << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(r.err.rfind("clickvane-qr: ", 0), 0u) << r.err;
            EXPECT_TRUE(r.out.empty());
        }
        // The one-line rule is checked for failed runs; a usage error may take more lines without
        // failing here.
        if (c.status == 1) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
}

TEST_F(CliTest, PictureFilesAreReadOnlyWhenTheyAreSmallRegularFiles) {
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "empty.png").close();
    // Sparse: as large as it says without taking the disk.
    std::ofstream(dir_ / "huge.png").close();
    // One byte past 64 MiB, the smallest size that exceeds the limit.
    fs::resize_file(dir_ / "huge.png", (64u << 20) + 1);
    // The kinds of file need separate messages: /dev/zero has no end to read to, and /dev/null
    // would otherwise look just like the empty file.
    struct Case {
        std::string file;
        std::string errorPart;
    } cases[] = {
        {(dir_ / "folder").string(), "is a folder"},
        {"/dev/zero", "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {(dir_ / "huge.png").string(), "larger than 64 MB"},
        {(dir_ / "missing.png").string(), "no such file"},
        {(dir_ / "empty.png").string(), "is not a picture"},
    };
    for (const auto& c : cases) {
        // Both options that take a picture must apply the same checks.
        for (const char* flag : {"--fill", "--logo"}) {
            const Result r = Run({"-t", "png", "-s", "100", flag, c.file, "-o", "out.png", "x"});
            EXPECT_EQ(r.status, 1) << flag << " " << c.file << ": " << r.err;
            EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            // The picture is refused before an output file is left behind.
            EXPECT_FALSE(fs::exists(dir_ / "out.png"));
        }
    }
}

TEST_F(CliTest, InfoLine) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string info;
    };
    // The bits are each segment's mode indicator, count field and data. For the address that is 4
    // + 8 + 32 = 44 for "http" and 4 + 9 + 105 = 118 for the other 19 characters, together 162.
    // HELLO WORLD takes 74, two more than version 1 holds at level H, hence version 2 there.
    // Version 40 has longer count fields: ten digits take 4 + 14 + 34 = 52. The size is 17 + 4 *
    // version.
    const std::vector<Case> cases = {
        {{"--info", "http://192.168.1.5:8000"},
         "",
         "version=2 level=M mask=0 size=25 bits=162 segments=byte:4,alphanumeric:19\n"},
        {{"--info", "-v", "5", "-l", "Q", "http://192.168.1.5:8000"},
         "",
         "version=5 level=Q mask=0 size=37 bits=162 segments=byte:4,alphanumeric:19\n"},
        {{"--info", "--level=q", "--mask=5", "HELLO WORLD"},
         "",
         "version=1 level=Q mask=5 size=21 bits=74 segments=alphanumeric:11\n"},
        {{"--info", "-lH", "HELLO WORLD"},
         "",
         "version=2 level=H mask=0 size=25 bits=74 segments=alphanumeric:11\n"},
        {{"--info", "-m", "-1", "-l", "L", "a00000000"},
         "",
         "version=1 level=L mask=0 size=21 bits=61 segments=byte:1,numeric:8\n"},
        {{"--info", "--local-codepage"},
         "\x93\xFA\x96\x7B",
         "version=1 level=M mask=0 size=21 bits=38 segments=kanji:2\n"},
        // The same kind of pairs in UTF-8 text stay bytes unless the bytes are
        // taken as they are.
        {{"--info"},
         "\xE6\x96\x87\xE6\x9C\xAC\xE6\x96\x87\xE6\x9C\xAC",
         "version=1 level=M mask=0 size=21 bits=108 segments=byte:12\n"},
        {{"--info", "--local-codepage"},
         "\xE6\x96\x87\xE6\x9C\xAC\xE6\x96\x87\xE6\x9C\xAC",
         "version=1 level=M mask=0 size=21 bits=90 segments=kanji:6\n"},
        {{"--info"}, "", "version=1 level=M mask=0 size=21 bits=0 segments=\n"},
        {{"--info", "-v40", "-"},
         "0123456789",
         "version=40 level=M mask=0 size=177 bits=52 segments=numeric:10\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        // The line goes to standard error, and comparing the whole text also shows that nothing
        // else was printed there.
        EXPECT_EQ(r.err, c.info);
    }
}

TEST_F(CliTest, MatrixOutputWithMarginsAndInputSources) {
    const std::string text = "clickvane 0123456789";
    // The order is left, top, right, bottom, as in --margins. Four different widths make any swap
    // of sides visible.
    const std::string framed = ExpectedMatrix(text, 0, 2, -1, 2, 1, 0, 3);
    ASSERT_FALSE(framed.empty());
    // One row above, 25 of the symbol and 3 below; the first line break comes after 2 + 25
    // columns, as the right margin is 0.
    EXPECT_EQ(std::count(framed.begin(), framed.end(), '\n'), 1 + 25 + 3);
    EXPECT_EQ(framed.find('\n'), 2u + 25u);

    const Result fromArgument = Run({"-t", "matrix", "--margins", "2,1,0,3", text});
    EXPECT_EQ(fromArgument.status, 0);
    EXPECT_EQ(fromArgument.out, framed);
    // The same text by three routes: as an argument, from standard input when no TEXT is given,
    // and from standard input when TEXT is a single dash.
    const Result fromStdin = Run({"-t", "matrix", "--margins=2,1,0,3"}, text);
    EXPECT_EQ(fromStdin.out, framed);
    const Result fromDash = Run({"--type", "matrix", "--margins", "2,1,0,3", "-"}, text);
    EXPECT_EQ(fromDash.out, framed);
    // "--" lets a text start with a dash.
    const Result dashed = Run({"-t", "matrix", "--", "-v"});
    // Without a margin option the matrix has one light module on each side.
    EXPECT_EQ(dashed.out, ExpectedMatrix("-v", 0, 2, -1, 1, 1, 1, 1));

    const Result toFile = Run({"-t", "matrix", "--margins", "2,1,0,3", "-o", "out.txt", text});
    EXPECT_EQ(toFile.status, 0);
    EXPECT_TRUE(toFile.out.empty());
    EXPECT_EQ(Slurp(dir_ / "out.txt"), framed);

    const Result options =
        Run({"-t", "matrix", "-v", "3", "-l", "q", "-m", "6", "--margin", "0", text});
    EXPECT_EQ(options.out, ExpectedMatrix(text, 3, 3, 6, 0, 0, 0, 0));
    // Version 3 is 17 + 4 * 3 = 29 modules wide, and with no margin the first line break follows
    // directly.
    EXPECT_EQ(options.out.find('\n'), 29u);
}

TEST_F(CliTest, TextConversionFromTheLocale) {
    const std::string utf8 = "caf\xC3\xA9";
    // UTF-8 locale: valid text is passed on unchanged; invalid text is refused.
    EXPECT_EQ(Run({"-t", "matrix", utf8}).out, ExpectedMatrix(utf8, 0, 2, -1, 1, 1, 1, 1));
    const Result invalid = Run({"-t", "matrix"}, "ab\xFF");
    EXPECT_EQ(invalid.status, 1);
    EXPECT_NE(invalid.err.find("not valid UTF-8"), std::string::npos) << invalid.err;
    // Positions count from 0: the two letters are bytes 0 and 1.
    EXPECT_NE(invalid.err.find("byte 2"), std::string::npos) << invalid.err;
    // 0xC3 announces a second byte that never comes, so a sequence cut off by the end of the input
    // is refused as well.
    const Result cut = Run({"-t", "matrix"}, "caf\xC3");
    EXPECT_EQ(cut.status, 1);
    // ASCII locale: any byte above 0x7F is invalid.
    EXPECT_EQ(Run({"-t", "matrix", utf8}, "", "C").status, 1);
    EXPECT_EQ(Run({"-t", "matrix", "plain"}, "", "C").status, 0);
    // Bytes as given.
    const std::string raw = "ab\xFF\x00z";
    const Result local = Run({"-t", "matrix", "--local-codepage"}, std::string(raw.data(), 5), "C");
    EXPECT_EQ(local.status, 0);
    EXPECT_EQ(local.out, ExpectedMatrix(std::string(raw.data(), 5), 0, 2, -1, 1, 1, 1, 1));
}

// Reads a half-block drawing back into module rows, "1" for dark; empty on a
// character that is not part of the drawing.
std::vector<std::string> DecodeDrawing(const std::string& drawing) {
    // Each line of text carries two rows of modules, and the drawn part of a character is light: a
    // space is dark in both rows, the lower half block dark above, the upper half block dark
    // below, the full block light in both.
    std::vector<std::string> rows;
    std::istringstream lines(drawing);
    std::string line;
    while (std::getline(lines, line)) {
        std::string upper;
        std::string lower;
        for (size_t i = 0; i < line.size();) {
            // The block characters take three bytes each in UTF-8. At the end of a line substr
            // returns what is left, so a cut character matches none of them and yields the empty
            // result.
            const std::string glyph = line.substr(i, line[i] == ' ' ? 1 : 3);
            i += glyph.size();
            if (glyph == " ") {
                upper += '1';
                lower += '1';
            } else if (glyph == "\xE2\x96\x84" || glyph == "\xE2\x96\x80" ||
                       glyph == "\xE2\x96\x88") {
                upper += glyph == "\xE2\x96\x84" ? '1' : '0';
                lower += glyph == "\xE2\x96\x80" ? '1' : '0';
            } else {
                return {};
            }
        }
        rows.push_back(upper);
        rows.push_back(lower);
    }
    return rows;
}

// Writes a plain-text PBM, in which 1 is black, so dark modules carry over as they are. Each
// module becomes a square of scale by scale pixels. The width is taken from the first row, so the
// rows must be equally long.
bool WriteRowsPbm(const std::vector<std::string>& rows, const fs::path& path, int scale) {
    std::ofstream out(path, std::ios::binary);
    const size_t width = rows.empty() ? 0 : rows[0].size();
    out << "P1\n" << width * scale << " " << rows.size() * scale << "\n";
    for (const std::string& row : rows) {
        std::string line;
        for (char module : row) {
            for (int k = 0; k < scale; ++k) {
                line += module == '1' ? "1 " : "0 ";
            }
        }
        for (int k = 0; k < scale; ++k) {
            out << line << "\n";
        }
    }
    return static_cast<bool>(out);
}

// The half-block drawing, read back into modules, is the matrix output (plus
// one light row when the row count is odd), and it scans.
TEST_F(CliTest, Utf8DrawingMatchesTheMatrixAndScans) {
    // The symbol for this word has 21 rows, so the margins give 23, 29, 22 and 21 rows: both the
    // odd and the even case occur.
    for (const std::string margins : {"1,1,1,1", "4,4,4,4", "0,1,2,0", "3,0,0,0"}) {
        const Result matrix = Run({"-t", "matrix", "--margins", margins, "Clickvane"});
        // No -t here: the half-block drawing is the default output.
        const Result drawing = Run({"--margins", margins, "Clickvane"});
        ASSERT_EQ(drawing.status, 0);
        const std::vector<std::string> rows = DecodeDrawing(drawing.out);
        ASSERT_FALSE(rows.empty()) << margins;
        std::string expected = matrix.out;
        const size_t width = expected.find('\n');
        // A line of text always covers two rows, so 23 rows of matrix come back as 24, the last
        // one light.
        if (std::count(expected.begin(), expected.end(), '\n') % 2 == 1) {
            expected += std::string(width, '0') + "\n";
        }
        std::string decoded;
        for (const std::string& r : rows) {
            decoded += r + "\n";
        }
        EXPECT_EQ(decoded, expected) << margins;
    }

    const std::string text = "http://192.168.1.5:8000";
    // Four light modules on each side are the quiet zone that QR readers expect. With 25 modules
    // this gives 33 columns and, after padding, 34 rows, a picture of 99 by 102 pixels at scale 3.
    const Result drawing = Run({"--margin", "4", text});
    ASSERT_TRUE(WriteRowsPbm(DecodeDrawing(drawing.out), dir_ / "drawing.pbm", 3));
    const std::vector<std::string> scanned = testing_support::ScanFiles({dir_ / "drawing.pbm"});
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0], text);
}

TEST_F(CliTest, HelpAndVersion) {
    for (const std::string flag : {"-h", "--help"}) {
        const Result r = Run({flag});
        EXPECT_EQ(r.status, 0);
        // The help asked for goes to standard output with status 0, unlike a usage error, and has
        // to mention these options and words.
        for (const char* part :
             {"--symversion", "--level", "--mask", "--margins", "--local-codepage", "--type",
              "-o FILE", "--info", "matrix", "utf8", "Exit status"}) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        }
    }
    for (const std::string flag : {"-V", "--version"}) {
        const Result r = Run({flag});
        EXPECT_EQ(r.status, 0);
        // Checks the name in front and leaves the number open, so a new release does not break the
        // test.
        EXPECT_EQ(r.out.rfind("clickvane-qr ", 0), 0u) << r.out;
    }
}

}  // namespace
}  // namespace clickvane
