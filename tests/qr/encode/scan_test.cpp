// Symbols of every version and level, read back by zbarimg.
//
// Payloads mix numeric, alphanumeric and byte segments; byte segments carry
// ASCII and two-byte UTF-8 letters whose continuation bytes lie outside
// 0x81..0x9F, so no pair can be taken for kanji. Kanji-mode data is checked
// separately: zbarimg returns it as the Shift JIS bytes even in binary mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qr/encode/qr_encoder.h"
#include "tests/qr/encode/qr_test_support.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;
using testing_support::ScanFiles;
using testing_support::WritePbm;

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

using clickvane::testsupport::ScratchDir;

std::string Piece(std::mt19937& random) {
    static const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 $%*+-./:";
    static const std::string kLower = "abcdefghijklmnopqrstuvwxyz,;!?#&=_~()[]{}<>@'";
    static const char* const kLetters[] = {"\xC3\xA9", "\xC3\xBC", "\xC3\xB1",
                                           "\xC3\xA7", "\xC3\xB6", "\xCE\xBB"};
    std::string piece;
    switch (random() % 4) {
        case 0:
            for (int i = 1 + random() % 12; i > 0; --i) {
                piece += static_cast<char>('0' + random() % 10);
            }
            break;
        case 1:
            for (int i = 1 + random() % 10; i > 0; --i) {
                piece += kUpper[random() % kUpper.size()];
            }
            break;
        case 2:
            for (int i = 1 + random() % 8; i > 0; --i) {
                piece += kLower[random() % kLower.size()];
            }
            break;
        default:
            for (int i = 1 + random() % 3; i > 0; --i) {
                piece += kLetters[random() % std::size(kLetters)];
            }
            break;
    }
    return piece;
}

// A mixed payload that fills (version, level) to within a few bits.
std::string FillingPayload(QrEncoder& e, int version, int level, uint32_t seed) {
    std::vector<uint8_t> bits(QrEncoder::kBitBufferCells);
    const int capacity = e.DataCapacityBits(version, level);
    auto fits = [&](const std::string& text) {
        return e.EncodeData(bits, Bytes(text), version, true) - 4 <= capacity;
    };
    std::mt19937 random(seed);
    std::string text;
    for (int misses = 0; misses < 3;) {
        const std::string candidate = text + Piece(random);
        if (fits(candidate)) {
            text = candidate;
        } else {
            ++misses;
        }
    }
    while (fits(text + "7")) {
        text += "7";
    }
    return text;
}

struct Expected {
    fs::path file;
    std::string payload;
    std::string label;
};

void ExpectScans(const std::vector<Expected>& symbols) {
    std::vector<fs::path> files;
    for (const Expected& s : symbols) {
        files.push_back(s.file);
    }
    const std::vector<std::string> decoded = ScanFiles(files);
    ASSERT_EQ(decoded.size(), symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(decoded[i], symbols[i].payload) << symbols[i].label;
    }
}

class EveryVersionScanTest : public testing::TestWithParam<int> {};

TEST_P(EveryVersionScanTest, FilledMixedSymbolsDecodeToTheirBytes) {
    const int level = GetParam();
    QrEncoder e;
    ScratchDir dir(std::string(1, EccLevelLetter(level)));
    std::vector<Expected> symbols;
    for (int version = 1; version <= 40; ++version) {
        const std::string payload = FillingPayload(e, version, level, version * 7 + level);
        ASSERT_FALSE(payload.empty());
        const int16_t mask = static_cast<int16_t>((version + 3 * level) % 8);
        ASSERT_TRUE(e.BuildSymbol(Bytes(payload), static_cast<int16_t>(version),
                                  static_cast<int16_t>(level), mask))
            << version;
        ASSERT_EQ(e.symbolVersion(), version);
        ASSERT_EQ(e.symbolMask(), mask);
        // Filled to within one piece of the capacity, so every block carries data.
        ASSERT_GT(e.dataBits(), e.DataCapacityBits(version, level) - 100) << version;
        const std::string label = std::to_string(version) + "-" + EccLevelLetter(level);
        const fs::path file = dir.File(label + ".pbm");
        ASSERT_TRUE(WritePbm(e, file, 2, 4));
        symbols.push_back({file, payload, label + " mask " + std::to_string(mask)});
    }
    ExpectScans(symbols);
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryVersionScanTest,
                         testing::Values(kEccLevelL, kEccLevelM, kEccLevelQ, kEccLevelH),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(1, EccLevelLetter(info.param));
                         });

TEST(ScanTest, AutomaticVersionsShortTextsAndKanji) {
    QrEncoder e;
    ScratchDir dir("auto");
    struct Case {
        std::string payload;
        int16_t level;
        int16_t mask;
        std::string decoded;  // empty: the payload itself
        bool utf8 = false;    // the payload is UTF-8: kanji mode off
    };
    const Case cases[] = {
        {"", kEccLevelM, -1, ""},
        {"http://192.168.1.5:8000", kEccLevelQ, -1, ""},
        {"HELLO WORLD", kEccLevelH, 2, ""},
        {"0123456789", kEccLevelL, 6, ""},
        {std::string(1500, 'z') + "0123456789ABCDEFGHIJ" + std::string(400, '3'), kEccLevelL, 4,
         ""},
        {std::string(3000, '8'), kEccLevelM, 1, ""},
        // Shift JIS "日本" three times, in kanji mode.
        {"\x93\xFA\x96\x7B\x93\xFA\x96\x7B\x93\xFA\x96\x7B", kEccLevelQ, 5, ""},
        // UTF-8 Chinese whose byte pairs fall in the Shift JIS ranges.
        {"\xE6\x96\x87\xE6\x9C\xAC\xE6\x96\x87\xE6\x9C\xAC", kEccLevelM, 3, "", true},
    };
    std::vector<Expected> symbols;
    int index = 0;
    for (const Case& c : cases) {
        e.SetKanjiMode(!c.utf8);
        ASSERT_TRUE(e.BuildSymbol(Bytes(c.payload), 0, c.level, c.mask)) << index;
        const fs::path file = dir.File(std::to_string(index) + ".pbm");
        ASSERT_TRUE(WritePbm(e, file, 2, 4));
        symbols.push_back(
            {file, c.decoded.empty() ? c.payload : c.decoded, "case " + std::to_string(index)});
        ++index;
    }
    ExpectScans(symbols);
}

}  // namespace
}  // namespace clickvane
