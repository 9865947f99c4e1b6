/*
 * Checks how QrEncoder splits input into numeric, alphanumeric, byte and kanji segments and packs
 * them into a bit stream. EncodeData is called directly with a version and a buffer holding one
 * bit per cell, either to measure or to write, and returns the stream length with its 4-bit
 * terminator. BuildSymbol then encodes the same text, after which segments(), dataBits() and
 * symbolVersion() describe the symbol it built. Expected totals are worked out by hand from header
 * widths and payload sizes.
 */
#include "qr/encode/qr_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace clickvane {
namespace {

// The span points into the string and copies nothing, so a temporary string may be passed only
// when the call finishes within the same full expression.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Gives a form such as "byte:1,numeric:4". The count is in characters of the mode, so a kanji
// count is half the number of input bytes.
std::string SegmentText(const std::vector<QrSegment>& segments) {
    std::string text;
    for (const QrSegment& s : segments) {
        text += (text.empty() ? "" : ",") + std::string(QrModeName(s.mode)) + ":" +
                std::to_string(s.count);
    }
    return text;
}

// Reads the most significant bit first, one cell per bit. Neither the range nor the cell values
// are checked, so the caller must stay inside the buffer.
uint32_t ReadBits(const std::vector<uint8_t>& bits, int from, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 1 | bits[from + i];
    }
    return value;
}

// Class 0 is outside the 45-character set, 1 is a digit and 2 is the rest of the set. A byte
// outside the set has value 0, the same as '0', so the value means something only once the class
// is known.
TEST(SegmentationTest, CharacterClassesAndValues) {
    QrEncoder e;
    const std::string alphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    for (int b = 0; b < 256; ++b) {
        const size_t index = alphanumeric.find(static_cast<char>(b));
        const int expectedClass = index == std::string::npos ? 0 : (index < 10 ? 1 : 2);
        EXPECT_EQ(e.CharClass(static_cast<uint8_t>(b)), expectedClass) << b;
        EXPECT_EQ(e.AlphanumericValue(static_cast<uint8_t>(b)),
                  index == std::string::npos ? 0 : static_cast<int>(index))
            << b;
    }
}

TEST(SegmentationTest, KanjiPairRule) {
    QrEncoder e;
    struct Case {
        uint8_t first;
        uint8_t second;
        bool kanji;
    };
    // The cases sit on the edges of the rule: lead bytes 0x81 to 0x9F and 0xE0 to 0xEB, second
    // bytes from 0x40, and a last pair of 0xEB 0xBF. One step past an edge must fail.
    const Case cases[] = {{0x93, 0xFA, true},  {0x81, 0x40, true},  {0x9F, 0xFC, true},
                          {0xE0, 0x40, true},  {0xEA, 0xA4, true},  {0xEB, 0xBF, true},
                          {0xEB, 0xC0, false}, {0x80, 0x40, false}, {0xA0, 0x80, false},
                          {0xDF, 0x80, false}, {0x93, 0x3F, false}, {0xEC, 0x40, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(e.IsKanjiPair(c.first, c.second), c.kanji)
            << int(c.first) << " " << int(c.second);
    }
}

// UTF-8 byte pairs can look like Shift JIS; with kanji mode off they stay
// bytes, so a scanner gives back the same text.
TEST(SegmentationTest, KanjiModeOffKeepsUtf8AsBytes) {
    // Four CJK characters in UTF-8 whose bytes pair up as Shift JIS throughout.
    const std::string utf8 = "\xE6\x96\x87\xE6\x9C\xAC\xE6\x96\x87\xE6\x9C\xAC";
    QrEncoder e;
    ASSERT_TRUE(e.BuildSymbol(Bytes(utf8), 0, kEccLevelL));
    EXPECT_EQ(SegmentText(e.segments()), "kanji:6");
    // The setting affects the next build, so the same text has to be built again. It must also
    // survive copying the encoder.
    e.SetKanjiMode(false);
    ASSERT_TRUE(e.BuildSymbol(Bytes(utf8), 0, kEccLevelL));
    EXPECT_EQ(SegmentText(e.segments()), "byte:12");
    QrEncoder copy(e);
    EXPECT_FALSE(copy.kanjiMode());
}

// Bit counts before the terminator and the segments, for the count widths of
// versions 1..9.
TEST(SegmentationTest, ShortestSegmentation) {
    struct Case {
        std::string text;
        int bits;
        std::string segments;
    };
    // Bits are header plus payload: "HELLO WORLD" is 4 + 9 + 5 * 11 + 6 = 74. For "a000", one byte
    // segment costs 12 + 32 = 44 and the split costs 20 + 24 = 44, which is the tie. The literal
    // before "cd" is broken off because c and d would otherwise be read as more hex digits.
    const Case cases[] = {
        {"HELLO WORLD", 74, "alphanumeric:11"},
        {"0123456789", 48, "numeric:10"},
        {"hello", 52, "byte:5"},
        // Equal totals: the earlier mode (byte) wins.
        {"a000", 44, "byte:4"},
        {"a0000", 48, "byte:1,numeric:4"},
        {"a00000000", 4 + 8 + 8 + 4 + 10 + 27, "byte:1,numeric:8"},
        {"http://192.168.1.5:8000", 44 + 118, "byte:4,alphanumeric:19"},
        {"\x93\xFA", 25, "kanji:1"},
        {"\x93\xFA\x96\x7B", 38, "kanji:2"},
        {"A", 19, "alphanumeric:1"},
        {"7", 18, "numeric:1"},
        {"12AB", 4 + 9 + 22, "alphanumeric:4"},
        {"123456789012ABC", 4 + 10 + 40 + 4 + 9 + 17, "numeric:12,alphanumeric:3"},
        {"ab\x93\xFA"
         "cd",
         4 + 8 + 48, "byte:6"},
    };
    for (const Case& c : cases) {
        QrEncoder e;
        // 9 is not a bit value, so a cell that still holds it was not written.
        std::vector<uint8_t> bits(QrEncoder::kBitBufferCells, 9);
        EXPECT_EQ(e.EncodeData(bits, Bytes(c.text), 1, true), c.bits + 4) << c.text;
        EXPECT_EQ(bits[0], 9) << "measuring writes nothing";
        EXPECT_EQ(e.EncodeData(bits, Bytes(c.text), 1, false), c.bits + 4) << c.text;
        EXPECT_EQ(ReadBits(bits, c.bits, 4), 0u) << "terminator";
        ASSERT_TRUE(e.BuildSymbol(Bytes(c.text), 0, kEccLevelL)) << c.text;
        // Below version 10 the count fields are as wide as in version 1, so the totals from
        // EncodeData above also apply to this symbol.
        ASSERT_LT(e.symbolVersion(), 10);
        EXPECT_EQ(e.dataBits(), c.bits) << c.text;
        EXPECT_EQ(SegmentText(e.segments()), c.segments) << c.text;
    }
}

// Walks the stream field by field, with p at the start of each segment. The segments take 28, 77,
// 61 and 30 bits, 196 in all before the terminator.
TEST(SegmentationTest, WrittenFieldsOfAMixedStream) {
    QrEncoder e;
    std::vector<uint8_t> bits(QrEncoder::kBitBufferCells, 0);
    std::string text = "ab";
    for (int i = 0; i < 5; ++i) {
        text += "\x93\xFA";  // five kanji save 3 bits over bytes, four would not
    }
    text += "12345678901234AC:";
    const int total = e.EncodeData(bits, Bytes(text), 1, false);
    ASSERT_TRUE(e.BuildSymbol(Bytes(text), 0, kEccLevelL));
    ASSERT_EQ(SegmentText(e.segments()), "byte:2,kanji:5,numeric:14,alphanumeric:3");
    int p = 0;
    EXPECT_EQ(ReadBits(bits, p, 4), 0x4u);
    EXPECT_EQ(ReadBits(bits, p + 4, 8), 2u);
    EXPECT_EQ(ReadBits(bits, p + 12, 8), uint32_t('a'));
    EXPECT_EQ(ReadBits(bits, p + 20, 8), uint32_t('b'));
    p += 28;
    EXPECT_EQ(ReadBits(bits, p, 4), 0x8u);
    EXPECT_EQ(ReadBits(bits, p + 4, 8), 5u);
    // A kanji becomes 13 bits: the lead byte less 0x81, times 0xC0, plus the second byte less
    // 0x40. Here that is 18 * 192 + 186 = 3642.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ReadBits(bits, p + 12 + 13 * k, 13),
                  uint32_t((0x93 - 0x81) * 0xC0 + (0xFA - 0x40)));
    }
    p += 77;
    EXPECT_EQ(ReadBits(bits, p, 4), 0x1u);
    EXPECT_EQ(ReadBits(bits, p + 4, 10), 14u);
    EXPECT_EQ(ReadBits(bits, p + 14, 10), 123u);
    EXPECT_EQ(ReadBits(bits, p + 24, 10), 456u);
    // Fourteen digits make four groups of three at 10 bits each, so the last pair starts at 14 +
    // 40 = 54 and takes 7 bits.
    EXPECT_EQ(ReadBits(bits, p + 54, 7), 34u);
    p += 61;
    EXPECT_EQ(ReadBits(bits, p, 4), 0x2u);
    EXPECT_EQ(ReadBits(bits, p + 4, 9), 3u);
    // Two alphanumeric characters share 11 bits as first * 45 + second, and an odd last one takes
    // 6 bits. A is 10, C is 12 and the colon is 44.
    EXPECT_EQ(ReadBits(bits, p + 13, 11), uint32_t(10 * 45 + 12));
    EXPECT_EQ(ReadBits(bits, p + 24, 6), 44u);
    p += 30;
    EXPECT_EQ(ReadBits(bits, p, 4), 0u);
    EXPECT_EQ(total, p + 4);
    EXPECT_EQ(e.dataBits(), p);
    // Mixing beats the best single mode (byte) here.
    EXPECT_LT(p, 12 + 8 * static_cast<int>(text.size()));
}

TEST(SegmentationTest, LongRunsAreCutAtTheLargestCount) {
    QrEncoder e;
    std::vector<uint8_t> bits(QrEncoder::kBitBufferCells, 0);
    const std::string letters(300, 'x');
    // Versions 1..9: 8-bit byte counts, so 255 + 45; versions 10 and up: one segment.
    EXPECT_EQ(e.EncodeData(bits, Bytes(letters), 9, false), 2 * 12 + 2400 + 4);
    // Mode 0100 followed by the 8-bit count 255. The second header starts after 12 + 255 * 8 bits
    // and counts the remaining 45.
    EXPECT_EQ(ReadBits(bits, 0, 12), 0x4FFu);
    EXPECT_EQ(ReadBits(bits, 12 + 255 * 8, 12), 0x400u + 45);
    EXPECT_EQ(e.EncodeData(bits, Bytes(letters), 10, true), 20 + 2400 + 4);
    ASSERT_TRUE(e.BuildSymbol(Bytes(letters), 0, kEccLevelL));
    EXPECT_EQ(e.symbolVersion(), 11);
    EXPECT_EQ(SegmentText(e.segments()), "byte:300");

    const std::string digits(1100, '5');
    // A 10-bit count stops at 1023 digits, which is 341 groups or 3410 bits. The other 77 digits
    // take 25 * 10 + 7 = 257. The version passed in sets the field widths only; this stream is far
    // longer than version 1 can hold.
    EXPECT_EQ(e.EncodeData(bits, Bytes(digits), 1, false), 2 * 14 + 3410 + 257 + 4);
    EXPECT_EQ(ReadBits(bits, 0, 14), (1u << 10) | 1023u);
    EXPECT_EQ(ReadBits(bits, 14 + 3410, 14), (1u << 10) | 77u);
    ASSERT_TRUE(e.BuildSymbol(Bytes(digits), 0, kEccLevelL));
    EXPECT_EQ(SegmentText(e.segments()), "numeric:1100");

    std::string kanji;
    for (int i = 0; i < 300; ++i) {
        kanji += "\x93\xFA";
    }
    EXPECT_EQ(e.EncodeData(bits, Bytes(kanji), 1, true), 2 * 12 + 300 * 13 + 4);
    ASSERT_TRUE(e.BuildSymbol(Bytes(kanji), 0, kEccLevelL));
    EXPECT_GE(e.symbolVersion(), 10);
    // The symbol needs version 10 or above, where a 10-bit kanji count covers all 300 in one
    // segment.
    EXPECT_EQ(e.dataBits(), 4 + 10 + 300 * 13);
    EXPECT_EQ(SegmentText(e.segments()), "kanji:300");
}

TEST(SegmentationTest, MeasureMatchesWriteOnRandomMixes) {
    QrEncoder e;
    // The fixed seed and plain modulo give the same texts on every platform, which the standard
    // distributions do not promise.
    std::mt19937 random(11);
    const std::string pieces[] = {"0123",     "98",  "7",        "HTTP://",  "AB CD",
                                  "$%*",      "xyz", "\x93\xFA", "\x81\x40", "\xE9\x80",
                                  "\xEB\xC0", "-",   "."};
    std::vector<uint8_t> bits(QrEncoder::kBitBufferCells, 0);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % std::size(pieces)];
        }
        // One version for each group of count field widths.
        for (int version : {1, 10, 27}) {
            const int measured = e.EncodeData(bits, Bytes(text), version, true);
            const int written = e.EncodeData(bits, Bytes(text), version, false);
            ASSERT_EQ(measured, written) << text << " v" << version;
            // Never worse than all bytes.
            const int n = static_cast<int>(text.size());
            const int largest = version < 10 ? 255 : 65535;
            // Rounds the number of byte segments up. With 280 bytes in version 1 that is 2 * 12 +
            // 2240 + 4 = 2268 bits.
            const int byteOnly = (n + largest - 1) / largest * (version < 10 ? 12 : 20) + 8 * n + 4;
            ASSERT_LE(measured, byteOnly) << text;
        }
    }
}

TEST(SegmentationTest, EmptyDataIsTerminatorAndPaddingInVersionOne) {
    QrEncoder e;
    // The cells start as 1, so four zeros followed by a 1 show that exactly the terminator was
    // written.
    std::vector<uint8_t> bits(8, 1);
    EXPECT_EQ(e.EncodeData(bits, {}, 1, true), 4);
    EXPECT_EQ(ReadBits(bits, 0, 5), 1u) << "the terminator is written even when measuring";
    ASSERT_TRUE(e.BuildSymbol({}));
    EXPECT_EQ(e.symbolVersion(), 1);
    EXPECT_EQ(e.dataBits(), 0);
    EXPECT_TRUE(e.segments().empty());
}

TEST(SegmentationTest, BitsBeyondTheBufferAreCountedNotWritten) {
    QrEncoder e;
    std::vector<uint8_t> bits(16, 7);
    std::vector<uint8_t> guarded(bits.begin(), bits.end());
    // "hello" needs 4 + 8 + 40 + 4 = 56 bits but only 10 cells are offered. The full length still
    // comes back, so a caller can tell that the buffer was too short.
    EXPECT_EQ(e.EncodeData(std::span<uint8_t>(bits).first(10), Bytes("hello"), 1, false), 56);
    for (int i = 10; i < 16; ++i) {
        EXPECT_EQ(bits[i], 7) << i;
    }
}

// The version is chosen by the bits before the terminator. At 128 of 128 no room is left for one
// and version 1 still stands, while 131 bits move on to version 2.
TEST(SegmentationTest, StreamThatExactlyFillsAVersionKeepsIt) {
    QrEncoder e;
    // 34 digits at 1-M: 4 + 10 + 11 * 10 + 4 = 128 bits = all 16 data codewords.
    ASSERT_TRUE(e.BuildSymbol(Bytes(std::string(34, '1')), 0, kEccLevelM));
    EXPECT_EQ(e.symbolVersion(), 1);
    EXPECT_EQ(e.dataBits(), 128);
    ASSERT_TRUE(e.BuildSymbol(Bytes(std::string(35, '1')), 0, kEccLevelM));
    EXPECT_EQ(e.symbolVersion(), 2);
    EXPECT_EQ(e.dataBits(), 131);
}

}  // namespace
}  // namespace clickvane
