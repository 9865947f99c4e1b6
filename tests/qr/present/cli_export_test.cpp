// clickvane-qr's export types and payload subcommands, run as a program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qr/encode/qr_encoder.h"
#include "qr/present/export.h"
#include "qr/present/payload.h"
#include "tests/qr/present/render_tools.h"
#include "tests/tools/program_run.h"

namespace clickvane {
namespace {

using Result = testsupport::ProgramResult;

// Gives each test its own temporary directory and one way to start the program. gtest builds a new
// fixture object per test, so files made by one test are not seen by the next.
class CliExport : public ::testing::Test {
  protected:
    // Arguments go in as separate strings without shell quoting, so values such as "a b" or one
    // holding a line break are written in the tables exactly as the program should receive them.
    // The result carries the exit status and both output streams as text.
    Result Run(const std::vector<std::string>& args) {
        return testsupport::RunProgram({CLICKVANE_QR_BINARY, args, dir_.path()});
    }

    render::TempDir dir_;
};

// Runs each payload subcommand and compares its printed text with either a literal or the matching
// builder's return value. Literals pin the exact format; builder calls only tie the command line
// to the library.
TEST_F(CliExport, EverySubcommandPrintsItsBuilderText) {
    using namespace payload;
    using std::nullopt;
    // Neighbouring rows separate near cases. Leaving out --message gives "smsto:123", while an
    // empty one gives "smsto:123:". Leaving out --hidden writes no H field, while --no-hidden
    // writes "H:False". In the mecard row --second-web-address comes before --web-address, yet
    // "URL:w" is printed first, so the output order does not follow the argument order. In the
    // event row the end is a bare date and becomes midnight, 20260115T000000.
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"mailto", "--address", "a@x.org"}, BuildMailto("a@x.org")},
        {{"smtp", "--address", "a@x", "--body", "hi"}, "SMTP:a@x::hi"},
        {{"smtp", "--address=a@x", "--subject=s", "--body=b"}, "SMTP:a@x:s:b"},
        {{"tel", "--number", "+1 555"}, "tel:+1 555"},
        {{"smsto", "--number", "123"}, "smsto:123"},
        {{"smsto", "--number", "123", "--message", ""}, "smsto:123:"},
        {{"mmsto", "--number", "123", "--message", "m;"}, "mmsto:123:m\\;"},
        {{"geo", "--latitude", "1.5", "--longitude", "2", "--altitude", "30"}, "geo:1.5,2,30"},
        {{"google-maps", "--latitude", "1", "--longitude", "2", "--label", "Here"},
         BuildGoogleMapsLink("1", "2", "Here")},
        {{"bing-maps", "--latitude", "1", "--longitude", "2"}, BuildBingMapsLink("1", "2")},
        {{"market-details", "--package-name", "com.x"}, "market://details?id=com.x"},
        {{"market-search", "--query", "a b"}, "market://search?q=a+b"},
        {{"itunes-app", "--application-number", "284417350"}, BuildItunesApp(284417350)},
        {{"urlto", "--text", "x:y"}, "urlto:x:y"},
        {{"foursquare-venue", "--venue-id", "v1"}, BuildFoursquareVenue("v1")},
        {{"bookmark", "--title", "T", "--address", "http://x"}, "MEBKM:TITLE:T;URL:http\\://x"},
        {{"wifi", "--ssid", "Home"}, "WIFI:S:Home;T:nopass;;"},
        {{"wifi", "--ssid", "Home", "--wpa", "--key", "secret"}, "WIFI:S:Home;T:WPA;P:secret;"},
        {{"wifi", "--ssid", "Home", "--wep", "--hidden"}, "WIFI:S:Home;H:True;T:WEP;P:;"},
        {{"wifi", "--no-hidden", "--ssid", "H"}, "WIFI:S:H;H:False;T:nopass;;"},
        {{"youtube", "--video-id", "abc"}, "youtube://abc"},
        {{"facebook-profile", "--profile", "p"}, BuildFacebookProfile("p")},
        {{"twitter-profile", "--user", "u"}, BuildTwitterProfile("u")},
        {{"twitter-status", "--status-text", "a b"}, BuildTwitterStatus("a b")},
        {{"event", "--summary", "S", "--start", "2026-01-14T15:30:00", "--end", "2026-01-15",
          "--location", "L"},
         "BEGIN:VEVENT\nSUMMARY:S\nLOCATION:L\nDTSTART:20260114T153000\nDTEND:20260115T000000\n"
         "END:VEVENT"},
        {{"bbm", "--first", "1", "--second", "2", "--third", "3"}, "bbm://3000000001 2"},
        {{"mecard", "--family-name", "Doe", "--given-name", "Jane", "--birthday", "1990-07-04",
          "--second-web-address", "s", "--web-address", "w"},
         "MECARD:N:Doe,Jane;URL:w;BDAY:19900704;URL:s;;"},
        {{"vcard", "--family-name", "Doe", "--given-name", "Jane"},
         "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;\nEND:VCARD"},
        {{"vcard", "--family-name", "Doe", "--given-name", "Jane", "--company",
          "--work-postal-address", "1 Main;Town", "--home-web-address", "h"},
         "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;\nX-ABShowAs:COMPANY\n"
         "ADR;type=WORK:1 Main\\;Town\nURL;type=HOME:h\nEND:VCARD"},
        {{"vcard", "--no-company", "--family-name", "D", "--given-name", "J"},
         "BEGIN:VCARD\nVERSION:3.0\nN:D;J;;\nEND:VCARD"},
    };
    // Taken by non-const reference because the loop adds an argument to the row itself.
    for (auto& c : cases) {
        // Asks for the payload text on standard output in place of a symbol, which lets the
        // builders be compared without any drawing or scanning.
        c.args.push_back("--print-payload");
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        // The program ends the payload with one line feed that is not part of it. The expected
        // texts leave it out, so it is added here for single-line and multi-line payloads alike.
        EXPECT_EQ(r.out, c.expected + "\n") << c.args[0];
    }
}

// Command lines the program must turn down: exit status 2, a message on standard error and nothing
// on standard output, so a caller that pipes the output gets no partial result.
TEST_F(CliExport, SubcommandUsageErrors) {
    // The last rows sit on value limits. 2026-02-30 has the right shape but is no real day, hour
    // 24 is one past the last, and "26-01-01" lacks the full year. "12x" starts as a number but
    // does not end as one, and 4294967296 is 2^32, one more than 32 unsigned bits can hold.
    const std::vector<std::string> cases[] = {
        {"wifi", "--wpa"},                          // no network name
        {"wifi", "--ssid", "x", "--wep", "--wpa"},  // contradicting flags
        {"wifi", "--ssid", "x", "--wep=yes"},       // flag with a value
        {"tel"},                                    // required option missing
        {"tel", "--number"},                        // value missing
        {"tel", "--number", "1", "--number", "2"},  // repeated
        {"tel", "--number", "1", "extra text"},     // TEXT is built, not given
        {"tel", "--number", "1", "--nonsense"},     // unknown to both parsers
        {"event", "--summary", "s", "--start", "2026-02-30", "--end", "2026-03-01"},
        {"event", "--summary", "s", "--start", "2026-01-01T24:00:00", "--end", "2026-03-01"},
        {"event", "--summary", "s", "--start", "26-01-01", "--end", "2026-03-01"},
        {"itunes-app", "--application-number", "12x"},
        {"itunes-app", "--application-number", "4294967296"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        // The size test is needed because the {"tel"} row has a single element, so args[1] would
        // read past its end while the failure label is built.
        EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_NE(r.err.find("clickvane-qr: "), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Asking for help is a success, not a usage error: status 0, with the text on standard output.
    const Result help = Run({"wifi", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--wep, --wpa"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--ssid TEXT"), std::string::npos);
    const Result all = Run({"--help"});
    // The two leading spaces in "  emf" and "  html" make the search match an indented list entry
    // rather than the same letters inside another word.
    for (const char* name : {"google-maps", "twitter-status", "vcard", "  emf", "  html"}) {
        EXPECT_NE(all.out.find(name), std::string::npos) << name;
    }
}

// A line break in a field could start a new line in a line-based payload. The vCard command
// escapes it and succeeds; the four commands in the table below refuse it and name the option that
// held it.
TEST_F(CliExport, FieldsAreEscapedOrALineBreakIsRefusedWithItsOption) {
    // A name cannot add lines to a vCard: the line break is written "\n".
    const Result card = Run({"vcard", "--family-name", "X\nEND:VCARD\nBEGIN:VCARD", "--given-name",
                             "J;K", "--print-payload"});
    EXPECT_EQ(card.status, 0) << card.err;
    // In this literal "\\n" is a backslash followed by the letter n, so the injected END:VCARD and
    // BEGIN:VCARD stay inside the one N line. The semicolon in "J;K" becomes "\;", which keeps it
    // from splitting the given name into two parts.
    EXPECT_EQ(card.out,
              "BEGIN:VCARD\nVERSION:3.0\nN:X\\nEND:VCARD\\nBEGIN:VCARD;J\\;K;;\nEND:VCARD\n");
    // Each row pairs the arguments with the option the message has to name. The wifi and smtp rows
    // use CR LF, the others a bare LF, and both forms must be refused.
    const struct {
        std::vector<std::string> args;
        std::string option;
    } refused[] = {
        {{"mecard", "--family-name", "D", "--given-name", "J\nN:Evil"}, "--given-name"},
        {{"wifi", "--ssid", "Home\r\nT:nopass", "--wpa", "--key", "k"}, "--ssid"},
        {{"smtp", "--address", "a@b\r\nBcc: c@d"}, "--address"},
        {{"mailto", "--address", "a@b\nx"}, "--address"},
    };
    for (const auto& row : refused) {
        // The row is const, so its arguments are copied before the extra option is added.
        std::vector<std::string> args = row.args;
        args.push_back("--print-payload");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << row.args[0];
        // The option name directly before the fixed wording proves that the faulty field is
        // reported, for instance --ssid and not the harmless --key beside it.
        EXPECT_NE(r.err.find(row.option + " holds a line break"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Takes payloads the whole way: options to text, text to symbol, symbol to PNG, and the PNG back
// through a scanner. The expected strings have no final line feed, since the one added when
// printing must not be encoded.
TEST_F(CliExport, SubcommandSymbolsScanToTheirText) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"wifi", "--ssid", "Home", "--wpa", "--key", "secret", "-t", "png", "-s", "300"},
         "WIFI:S:Home;T:WPA;P:secret;"},
        {{"vcard", "--family-name", "Doe", "--given-name", "Jane", "--organisation", "Acme, Inc.",
          "-t", "png", "-s", "400", "--margin", "4"},
         "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;\nORG:Acme\\, Inc.\nEND:VCARD"},
        {{"event", "--summary", "Review", "--start", "2026-01-14T15:30:00", "--end",
          "2026-01-14T16:00:00", "-t", "png", "-s", "400", "--margin", "4"},
         "BEGIN:VEVENT\nSUMMARY:Review\nDTSTART:20260114T153000\nDTEND:20260114T160000\n"
         "END:VEVENT"},
    };
    // Numbers the pictures payload0.png, payload1.png and so on, so a scan cannot pick up the
    // picture of an earlier row.
    int index = 0;
    for (auto& c : cases) {
        const std::string png = dir_.Path("payload" + std::to_string(index++) + ".png");
        c.args.push_back("-o");
        c.args.push_back(png);
        const Result r = Run(c.args);
        // Stops here on failure, since there would be no picture worth scanning.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(render::Scan(png), c.expected);
    }
}

// The symbol clickvane-qr draws for these options, as the writers see it.
ModuleGrid ExpectedGrid(const std::string& text, int margin) {
    // Encodes in process with the same encoder class. The settings passed to BuildSymbol have to
    // agree with what the program uses when no such options are given, otherwise the comparisons
    // in TypesWriteTheExports fail.
    QrEncoder encoder;
    // The span only refers to the bytes of text and copies nothing; text outlives the call, so the
    // view stays valid.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros return without a value
    // and cannot be used in a function that returns a grid.
    EXPECT_TRUE(encoder.BuildSymbol(data, 0, 2, -1, std::nullopt, std::nullopt, margin, margin,
                                    margin, margin));
    ModuleGrid grid;
    // The margin lies on both sides of the symbol: 25 modules with a margin of 4 make a grid of
    // 33.
    grid.width = grid.height = encoder.symbolSize() + 2 * margin;
    grid.modules.resize(static_cast<size_t>(grid.width) * grid.height);
    // GetModule counts rows and columns from 1 and the loop covers the margin too, while modules
    // is one flat list counted from 0. In a grid 33 wide, row 2 column 1 is stored at index 33.
    for (int r = 1; r <= grid.height; ++r) {
        for (int c = 1; c <= grid.width; ++c) {
            grid.modules[(r - 1) * grid.width + c - 1] = encoder.GetModule(r, c, false);
        }
    }
    return grid;
}

// Compares the program's output byte for byte with what the writers return for a grid built in
// process, so option handling and default sizes are tested, not the formats themselves.
TEST_F(CliExport, TypesWriteTheExports) {
    const std::string text = "http://192.168.1.5:8000";
    // The 4 must equal the --margin value given to the program below, or the two symbols differ in
    // size.
    ModuleGrid grid = ExpectedGrid(text, 4);
    // An empty expected text marks the one row whose result is binary and is checked through a
    // file. The html rows show the default size, ten pixels per module, and then explicit sizes.
    struct Case {
        std::vector<std::string> extra;
        std::string expected;
    } cases[] = {
        {{"-t", "text"}, exporter::WriteSymbolText(grid, true)},
        {{"-t", "text", "--blocks"}, exporter::WriteSymbolText(grid, false)},
        {{"-t", "eps"}, exporter::WriteEps(grid)},
        {{"-t", "svg"}, exporter::WriteSvgPath(grid, std::nullopt, std::nullopt)},
        {{"-t", "svg", "--width", "370", "--height", "200"},
         exporter::WriteSvgPath(grid, 370, 200)},
        {{"-t", "html"}, exporter::WriteHtml(grid, grid.width * 10, grid.height * 10)},
        {{"-t", "html", "--width", "100", "--height", "50"}, exporter::WriteHtml(grid, 100, 50)},
        {{"-t", "wmf", "-o", "out.wmf"}, ""},
    };
    for (auto& c : cases) {
        std::vector<std::string> args = {"--margin", "4", text};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // "out.wmf" stands in the table as a placeholder; it is replaced by a path in the
        // temporary directory before the run.
        for (auto& a : args) {
            if (a == "out.wmf")
                a = dir_.Path("out.wmf");
        }
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.expected.empty()) {
            const auto wmf = exporter::WriteWmf(grid);
            EXPECT_EQ(testsupport::SlurpFile(dir_.Path("out.wmf")),
                      std::string(wmf.begin(), wmf.end()));
        } else {
            EXPECT_EQ(r.out, c.expected) << c.extra[1];
        }
    }
    // The colour options reach the vector forms.
    const Result coloured = Run(
        {"--margin", "0", "--foreground", "112233", "--background", "FFEEDD", "-t", "svg", "x"});
    EXPECT_NE(coloured.out.find("fill=\"#112233\""), std::string::npos);
    EXPECT_NE(coloured.out.find("fill=\"#FFEEDD\""), std::string::npos);
    // Metafiles are binary: not onto a terminal, fine into a pipe or file.
    const Result emf = Run({"-t", "emf", "x"});
    EXPECT_EQ(emf.status, 0);
    // An EMF header carries the signature " EMF" at byte 40, so this finds a real metafile on the
    // pipe.
    EXPECT_EQ(emf.out.substr(40, 4), " EMF");
    // The program rejects a width of 0, although the SVG writers would accept it and fall back to
    // the module count.
    EXPECT_EQ(Run({"-t", "svg", "--width", "0", "x"}).status, 2);
}

TEST_F(CliExport, PostScriptOutputRendersAndScans) {
    const std::string text = "clickvane ps";
    const std::string ps = dir_.Path("out.ps");
    ASSERT_EQ(Run({"--margin", "4", "-t", "ps", "-o", ps, text}).status, 0);
    // Symbols are square, so the width alone gives both sides for the renderer. The margin of 4
    // repeats the one passed to the program.
    const int side = ExpectedGrid(text, 4).width;
    const std::string png = dir_.Path("ps.png");
    ASSERT_EQ(render::Run(render::GhostscriptCommand(ps, png, side, side, dir_.path())), 0);
    EXPECT_EQ(render::Scan(png), text);
}

}  // namespace
}  // namespace clickvane
