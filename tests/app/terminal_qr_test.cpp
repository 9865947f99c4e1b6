#include "app/front/terminal/terminal_qr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/remote/remote_logic.h"

namespace clickvane {
namespace {

// Reads the drawing back into rows of modules (true = dark), two per line.
std::vector<std::vector<bool>> ReadBack(const std::string& drawing) {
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
                topLight = bottomLight = true;
                pos += 3;
            } else if (drawing.compare(pos, 3, "\u2580") == 0) {
                topLight = true, bottomLight = false;
                pos += 3;
            } else if (drawing.compare(pos, 3, "\u2584") == 0) {
                topLight = false, bottomLight = true;
                pos += 3;
            } else {
                ADD_FAILURE() << "unexpected byte at " << pos;
                return rows;
            }
            top.push_back(!topLight);
            bottom.push_back(!bottomLight);
        }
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
    ASSERT_EQ(encoder.symbolSize(), 37);
    const int q = kTerminalQuietZone;
    auto rows = ReadBack(DrawSymbolForTerminal(encoder));
    const int total = 37 + 2 * q;
    ASSERT_EQ(static_cast<int>(rows.size()), total + 1);  // odd: the last half line is light below
    for (int r = 0; r <= total; ++r) {
        ASSERT_EQ(static_cast<int>(rows[r].size()), total) << r;
        for (int c = 0; c < total; ++c) {
            bool inside = r >= q && r < q + 37 && c >= q && c < q + 37;
            bool want = inside && encoder.GetModule(r - q + 1, c - q + 1, false) == 1;
            ASSERT_EQ(rows[r][c], want) << r << "," << c;
        }
    }
    EXPECT_EQ(AddressQrForTerminal(text), DrawSymbolForTerminal(encoder));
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
        // A picture of the drawing as the terminal shows it (dark modules black),
        // four pixels per module, read by zbar.
        char path[] = "/tmp/cv-terminal-qr-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream pbm(path);
            const int scale = 4;
            pbm << "P1\n" << rows[0].size() * scale << " " << rows.size() * scale << "\n";
            for (const auto& row : rows)
                for (int y = 0; y < scale; ++y) {
                    for (bool dark : row)
                        for (int x = 0; x < scale; ++x) pbm << (dark ? "1 " : "0 ");
                    pbm << "\n";
                }
        }
        FILE* p = popen(("zbarimg --raw -q " + std::string(path)).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buffer[256] = {};
        std::string scanned(buffer, fread(buffer, 1, sizeof buffer - 1, p));
        pclose(p);
        unlink(path);
        EXPECT_EQ(scanned, text + "\n");
    }
}

TEST(TerminalQr, NothingToDrawGivesNothing) {
    QrEncoder empty;
    EXPECT_EQ(DrawSymbolForTerminal(empty), "");
    EXPECT_EQ(AddressQrForTerminal(std::string(200, 'x')), "");  // does not fit version 5-Q
}

}  // namespace
}  // namespace clickvane
