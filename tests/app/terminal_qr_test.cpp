/*
 * Checks the QR code drawn as half-block text for a terminal, both plain and coloured. ReadBack
 * and Paint turn the text back into rows of modules, ScanModules hands such rows to zbarimg, and
 * the result is compared with the address. Paint also applies a theme, so colour sequences are
 * judged by their effect on the screen. The output tests send PrintAddressWithCode through a
 * pseudo-terminal or a pipe, then split what arrives into address, code and closing line.
 */
#include "app/front/terminal/terminal_qr.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/front/window_texts.h"
#include "app/remote/remote_logic.h"

namespace clickvane {
namespace {

// Reads the drawing back into rows of modules (true = dark), two per line.
std::vector<std::vector<bool>> ReadBack(const std::string& drawing) {
    // A filled half counts as light and a space as two dark modules, as with light text on a dark
    // screen. An upper half block therefore adds false to the top row and true to the bottom one.
    std::vector<std::vector<bool>> rows;
    std::size_t pos = 0;
    while (pos < drawing.size()) {
        std::vector<bool> top, bottom;
        while (pos < drawing.size() && drawing[pos] != '\n') {
            bool topLight, bottomLight;
            if (drawing.compare(pos, 1, " ") == 0) {
                topLight = bottomLight = false;
                pos += 1;
            } else if (drawing.compare(pos, 3, "\u2588") == 0) {
                // The block characters take three bytes each in UTF-8, hence the compared length
                // and the step of 3.
                topLight = bottomLight = true;
                pos += 3;
            } else if (drawing.compare(pos, 3, "\u2580") == 0) {
                topLight = true, bottomLight = false;
                pos += 3;
            } else if (drawing.compare(pos, 3, "\u2584") == 0) {
                topLight = false, bottomLight = true;
                pos += 3;
            } else {
                // `pos` has not moved here, so going on would meet the same byte forever.
                ADD_FAILURE() << "unexpected byte at " << pos;
                return rows;
            }
            top.push_back(!topLight);
            bottom.push_back(!bottomLight);
        }
        // Steps over the newline. If the last line has none, `pos` goes past the end, which also
        // stops the outer loop.
        ++pos;
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

TEST(TerminalQr, DrawsEveryModuleInsideALightQuietZone) {
    QrEncoder encoder;
    const std::string text = "http://192.168.1.5:8000";
    ASSERT_TRUE(encoder.BuildSymbol({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                    int16_t{5}, int16_t{kEccLevelQ}, int16_t{-1}, std::nullopt,
                                    std::nullopt, 0, 0, 0, 0));
    // A version 5 symbol has 4 * 5 + 17 = 37 modules a side.
    ASSERT_EQ(encoder.symbolSize(), 37);
    const int q = kTerminalQuietZone;
    auto rows = ReadBack(DrawSymbolForTerminal(encoder));
    const int total = 37 + 2 * q;
    ASSERT_EQ(static_cast<int>(rows.size()), total + 1);  // odd: the last half line is light below
    // The loop runs one row past the symbol and its quiet zone: at r == total `inside` is false,
    // so the spare half line must be light.
    for (int r = 0; r <= total; ++r) {
        ASSERT_EQ(static_cast<int>(rows[r].size()), total) << r;
        for (int c = 0; c < total; ++c) {
            bool inside = r >= q && r < q + 37 && c >= q && c < q + 37;
            // GetModule is asked with coordinates counted from 1, so the symbol's corner at r == c
            // == q becomes (1, 1). `inside` comes first so that the quiet zone is never looked up.
            bool want = inside && encoder.GetModule(r - q + 1, c - q + 1, false) == 1;
            ASSERT_EQ(rows[r][c], want) << r << "," << c;
        }
    }
    EXPECT_EQ(AddressQrForTerminal(text), DrawSymbolForTerminal(encoder));
}

// zbarimg's reading of a picture of modules (true = dark), four pixels each.
std::string ScanModules(const std::vector<std::vector<bool>>& rows) {
    // mkstemp writes the final name over the X's, so this has to be a writable array. Its
    // descriptor is closed at once because the file is reopened by name.
    char path[] = "/tmp/cv-terminal-qr-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "(no temporary file)";
    close(fd);
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // zbarimg opens it.
        std::ofstream pbm(path);
        const int scale = 4;
        // Plain PBM gives width before height and uses 1 for black. `rows` must hold at least one
        // row, since the width is taken from the first; 37 modules alone make 148 pixels.
        pbm << "P1\n" << rows[0].size() * scale << " " << rows.size() * scale << "\n";
        for (const auto& row : rows)
            for (int y = 0; y < scale; ++y) {
                for (bool dark : row)
                    for (int x = 0; x < scale; ++x) pbm << (dark ? "1 " : "0 ");
                pbm << "\n";
            }
    }
    FILE* p = popen(("zbarimg --raw -q " + std::string(path)).c_str(), "r");
    std::string scanned;
    if (p != nullptr) {
        char buffer[256] = {};
        // One read of at most 255 bytes is enough for an address, and fread's count sets the
        // length. If zbarimg cannot run, the result is empty and matches no address.
        scanned.assign(buffer, fread(buffer, 1, sizeof buffer - 1, p));
        pclose(p);
    }
    unlink(path);
    return scanned;
}

TEST(TerminalQr, TheDrawingScansBackToTheAddress) {
    // The shortest address and the longest one, with its ten-character pairing secret:
    // both fit the window's symbol, version 5 at level Q.
    for (const std::string& text :
         {"http://10.0.0.2:1000/" + std::string(kSecretLength, 'Z') + "/",
          "http://255.255.255.255:65535/" + std::string(kSecretLength, '9') + "/"}) {
        SCOPED_TRACE(text);
        auto rows = ReadBack(AddressQrForTerminal(text));
        ASSERT_EQ(rows.size(), 37u + 2 * kTerminalQuietZone + 1);
        // The drawing as the terminal shows it (dark modules black), read by zbar.
        const std::string scanned = ScanModules(rows);
        // zbarimg ends its raw output with a newline, so the expected text has one too.
        EXPECT_EQ(scanned, text + "\n");
    }
}

// A terminal's screen as the eye sees it: the text's half blocks and spaces
// painted in the colours its escape sequences ask for, or in the theme's own
// foreground and background where they ask for none. Dark = true.
struct Theme {
    const char* name;
    bool foregroundDark;  // the theme's text colour
};

std::vector<std::vector<bool>> Paint(const std::string& screen, const Theme& theme) {
    std::vector<std::vector<bool>> rows;
    std::vector<bool> top, bottom;
    // The background starts as the opposite of the text colour. Both live outside the loop, so a
    // colour set on one line holds on the next until a sequence changes it.
    bool fg = theme.foregroundDark, bg = !theme.foregroundDark;
    auto paletteDark = [](int index) {
        // The fixed entries this program uses; a test of anything else fails.
        EXPECT_TRUE(index == 16 || index == 231) << index;
        return index == 16;
    };
    for (std::size_t pos = 0; pos < screen.size();) {
        if (screen[pos] == '\x1b') {
            std::size_t end = screen.find('m', pos);
            EXPECT_EQ(screen.compare(pos, 2, "\x1b["), 0);
            std::string params = screen.substr(pos + 2, end - pos - 2);
            std::vector<int> numbers;
            // The `<=` makes an empty parameter list run once, and the "0" put in front lets stoi
            // accept it, so "\x1b[m" reads as 0, a reset. "38;5;16" gives 38, 5 and 16, after
            // which `from` is 8, past the size of 7.
            for (std::size_t from = 0; from <= params.size();) {
                std::size_t semi = params.find(';', from);
                if (semi == std::string::npos)
                    semi = params.size();
                numbers.push_back(std::stoi("0" + params.substr(from, semi - from)));
                from = semi + 1;
            }
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                if (numbers[i] == 0) {
                    fg = theme.foregroundDark, bg = !theme.foregroundDark;
                } else if ((numbers[i] == 38 || numbers[i] == 48) && i + 2 < numbers.size() &&
                           numbers[i + 1] == 5) {
                    (numbers[i] == 38 ? fg : bg) = paletteDark(numbers[i + 2]);
                    // Skips the 5 and the palette index, which would otherwise be taken for codes
                    // themselves. "38;5;16;48;5;231" thus sets a dark foreground, then a light
                    // background.
                    i += 2;
                } else {
                    ADD_FAILURE() << "unexpected colour code " << numbers[i];
                }
            }
            pos = end + 1;
        } else if (screen[pos] == '\r') {
            ++pos;
        } else if (screen[pos] == '\n') {
            // Only a newline completes a pair of rows; cells after the last newline are dropped.
            rows.push_back(top);
            rows.push_back(bottom);
            top.clear(), bottom.clear();
            ++pos;
        } else if (screen[pos] == ' ') {
            top.push_back(bg), bottom.push_back(bg);
            ++pos;
        } else if (screen.compare(pos, 3, "\u2588") == 0) {
            top.push_back(fg), bottom.push_back(fg);
            pos += 3;
        } else if (screen.compare(pos, 3, "\u2580") == 0) {
            top.push_back(fg), bottom.push_back(bg);
            pos += 3;
        } else if (screen.compare(pos, 3, "\u2584") == 0) {
            top.push_back(bg), bottom.push_back(fg);
            pos += 3;
        } else {
            ADD_FAILURE() << "unexpected byte " << int(static_cast<unsigned char>(screen[pos]));
            return rows;
        }
    }
    return rows;
}

// Everything written to a pseudo-terminal's other end, up to `size` bytes.
std::string ReadAll(int master) {
    // Reads with no limit on the total until read gives 0, as a pipe does at its end, or an error,
    // as a pseudo-terminal's master does. The writing end must be closed first, or read would wait
    // for more.
    std::string all;
    char buffer[4096];
    while (true) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

// The lines of `text` (line ends "\r\n" or "\n").
std::vector<std::string> Lines(const std::string& text) {
    // Only text ended by a newline counts: "a\r\nb\nc" gives "a" and "b".
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

constexpr Theme kThemes[] = {{"light text on a dark terminal", false},
                             {"dark text on a light terminal", true}};

TEST(TerminalQr, OnAPseudoTerminalTheCodeScansOnDarkAndLightThemes) {
    SetLanguage(Language::English);
    const std::string address = "http://192.168.1.5:8000/" + std::string(kSecretLength, 'Q') + "/";
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The stream takes over the descriptor, so fclose below closes `slave` too and it must not be
    // closed again.
    FILE* out = fdopen(slave, "w");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(TerminalTakesColour(out));
    PrintAddressWithCode(out, address);
    fclose(out);  // the master then reads what was written, then EIO
    std::vector<std::string> lines = Lines(ReadAll(master));
    close(master);

    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), address);
    EXPECT_EQ(lines.back(), std::string(Texts().scanOrOpenLine));
    std::string code;
    // Between the address and the closing line lies the code. Each line gets its newline back
    // because Paint needs it to finish the rows.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) code += lines[i] + "\n";
    ASSERT_NE(code.find('\x1b'), std::string::npos) << "colours are asked for";
    // The same bytes must scan under both themes, which works only if the sequences set the
    // colours of the modules themselves.
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        auto rows = Paint(code, theme);
        ASSERT_EQ(rows.size(), 37u + 2 * kTerminalQuietZone + 1);
        // The quiet zone is light whatever the theme.
        for (bool dark : rows.front()) ASSERT_FALSE(dark);
        EXPECT_EQ(ScanModules(rows), address + "\n");
    }
}

TEST(TerminalQr, ElsewhereThePlainTextHasNoColoursAndReadsOnADarkTheme) {
    SetLanguage(Language::Chinese);
    const std::string address = "http://10.0.0.2:1000/" + std::string(kSecretLength, 'Z') + "/";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    FILE* out = fdopen(pipeEnds[1], "w");
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(TerminalTakesColour(out));
    // Nothing reads the pipe until the writing is over, so the whole output has to fit in its
    // kernel buffer or the write would block.
    PrintAddressWithCode(out, address);
    fclose(out);
    std::vector<std::string> lines = Lines(ReadAll(pipeEnds[0]));
    close(pipeEnds[0]);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), address);
    EXPECT_EQ(lines.back(), std::string(Texts().scanOrOpenLine)) << "in the user's language";
    std::string code;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) code += lines[i] + "\n";
    EXPECT_EQ(code.find('\x1b'), std::string::npos);
    EXPECT_EQ(code, AddressQrForTerminal(address));
    // As text it depends on the theme: light on dark reads, the other is its negative.
    EXPECT_EQ(ScanModules(Paint(code, kThemes[0])), address + "\n");
    SetLanguage(Language::English);
}

TEST(TerminalQr, NothingToDrawGivesNothing) {
    // BuildSymbol has not been called on this encoder, so it holds no symbol, and both drawing
    // functions must answer with an empty string.
    QrEncoder empty;
    EXPECT_EQ(DrawSymbolForTerminal(empty), "");
    EXPECT_EQ(DrawSymbolInColour(empty), "");
    EXPECT_EQ(AddressQrForTerminal(std::string(200, 'x')), "");  // does not fit version 5-Q
}

}  // namespace
}  // namespace clickvane
