// BuildSymbol takes short cuts (packed bits, byte Reed-Solomon, a cached
// layout); these tests rebuild every symbol from the encoder's general steps
// and from a plain segmentation search, and demand the same bits and modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "qr/encode/qr_encoder.h"

namespace clickvane {
namespace {

// The span only points into the string, so the string must outlive every use of it.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Texts that make the search weigh every mode against the others: digits,
// alphanumeric characters, lower-case letters and Shift JIS pairs in runs of
// random lengths.
std::string MixedText(std::mt19937& random, size_t length) {
    // The two-byte pieces include 0x8140 and 0xEBBF, the two ends of the Shift JIS range that
    // kanji mode covers.
    static const std::string kPieces[] = {
        "0",  "12",  "345", "6789",    "A",        "BC",       "D:/E",     "x",
        "yz", "ab!", " ",   "$%*+-./", "\x93\xFA", "\x81\x40", "\xE0\x41", "\xEB\xBF"};
    std::string text;
    while (text.size() < length) {
        const std::string& piece = kPieces[random() % std::size(kPieces)];
        const int repeat = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < repeat; ++i) {
            text += piece;
        }
    }
    // The last piece may overshoot. Cutting it can leave the first byte of a pair alone at the
    // end, a case the search must handle in byte mode.
    text.resize(length);
    return text;
}

// The segmentation search written out as plainly as possible: four records
// per byte, every predecessor tried in mode order, the first strictly
// smallest kept; then the walk back, the segments and their bits, one cell
// per bit. Count widths and largest counts of one version group.
struct Plain {
    // Both arrays are indexed byte, numeric, alphanumeric, kanji, the order used by every
    // four-element array in PlainStream.
    int countBits[4];
    // The largest value the count field holds, 2^countBits - 1: 10 bits give 1023. Kanji counts
    // pairs, not bytes.
    int maxCount[4];
};

// One entry each for versions 1 to 9, 10 to 26 and 27 to 40.
constexpr Plain kGroups[3] = {{{8, 10, 9, 8}, {255, 1023, 511, 255}},
                              {{16, 12, 11, 10}, {65535, 4095, 2047, 1023}},
                              {{16, 14, 13, 12}, {65535, 16383, 8191, 4095}}};

std::vector<uint8_t> PlainStream(const QrEncoder& e, const std::string& text, int group,
                                 bool kanji) {
    const Plain& g = kGroups[group];
    const int n = static_cast<int>(text.size());
    const auto byte = [&](int i) { return static_cast<uint8_t>(text[i]); };
    // Cell i * 4 + mode holds the fewest bits that encode bytes 0..i when byte i ends in that
    // mode, the mode before it, and the length of the current run in characters.
    std::vector<ModeCost> table(static_cast<size_t>(n) * 4);
    const int impossible = QrEncoder::kImpossibleCost;
    for (int i = 0; i < n; ++i) {
        for (int mode = 0; mode < 4; ++mode) {
            ModeCost& here = table[static_cast<size_t>(i) * 4 + mode];
            const int cls = e.CharClass(byte(i));
            // Byte mode accepts everything, so each position has at least one cell with a real
            // cost.
            const bool possible =
                mode == kModeByte || (mode == kModeNumeric && cls == 1) ||
                (mode == kModeAlphanumeric && cls >= 1) ||
                (mode == kModeKanji && kanji && i >= 1 && e.IsKanjiPair(byte(i - 1), byte(i)));
            // Bits for the first character of a new segment; a lone digit takes 4, a kanji pair
            // 13.
            const int data[4] = {8, 4, 6, 13};
            // A new segment also pays its 4-bit mode indicator and count field: a digit in the
            // first group costs 4 + 10 + 4 = 18.
            const int open = 4 + g.countBits[mode] + data[mode];
            // A kanji cell sits on the second byte of its pair, so its predecessor lies two bytes
            // back.
            const int reach = mode == kModeKanji ? 2 : 1;
            if (!possible) {
                here = {-1, impossible, 0};
                continue;
            }
            // The segment begins at the start of the text, so there is no predecessor and the cost
            // is the opening alone.
            if (i - reach < 0) {
                here = {-1, open, 1};
                continue;
            }
            here = {-1, 0x7FFFFFFF, 0};
            for (int m = 0; m < 4; ++m) {
                const ModeCost& p = table[static_cast<size_t>(i - reach) * 4 + m];
                // A run at its largest count cannot grow. In the first group the 256th byte opens
                // a new segment for 4 + 8 + 8 = 20 bits instead of continuing for 8.
                const bool continues = m == mode && p.run < g.maxCount[mode];
                int step = open;
                if (continues) {
                    // Three digits share 10 bits, paid as 4 + 3 + 3; two alphanumeric characters
                    // share 11, paid as 6 + 5. The run before this character decides which share
                    // is due.
                    const int steps[4] = {8, p.run % 3 == 0 ? 4 : 3, p.run % 2 == 0 ? 6 : 5, 13};
                    step = steps[mode];
                }
                // Ties must go to the lower mode, since two choices of equal cost can still give
                // different bits.
                if (p.cost + step < here.cost) {
                    here = {m, p.cost + step, continues ? p.run + 1 : 1};
                }
            }
        }
    }
    std::vector<uint8_t> bits;
    const auto put = [&](uint32_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            bits.push_back(static_cast<uint8_t>((value >> k) & 1));
        }
    };
    if (n == 0) {
        // Empty text is just the terminator; returning here also keeps n - 1 from indexing before
        // the table.
        put(0, 4);
        return bits;
    }
    int mode = 0;
    for (int m = 1; m < 4; ++m) {
        if (table[static_cast<size_t>(n - 1) * 4 + m].cost <
            table[static_cast<size_t>(n - 1) * 4 + mode].cost) {
            mode = m;
        }
    }
    std::vector<int> modes(n);
    for (int i = n - 1; i >= 0;) {
        // The link belongs to the cell of the current i and mode, so it is read before either
        // changes.
        const int previous = table[static_cast<size_t>(i) * 4 + mode].previousMode;
        modes[i] = mode;
        if (mode == kModeKanji) {
            // The pair's first byte has no say in the walk, but the segment loop below needs its
            // label too.
            modes[i - 1] = mode;
        }
        i -= mode == kModeKanji ? 2 : 1;
        mode = previous;
    }
    const int indicators[4] = {4, 1, 2, 8};
    for (int start = 0; start < n;) {
        const int m = modes[start];
        // Measured in bytes: 255 kanji pairs are 510 bytes.
        const int limit = m == kModeKanji ? 2 * g.maxCount[m] : g.maxCount[m];
        int end = start + 1;
        // Neighbours of one mode join until the limit, so 300 bytes in the first group become
        // segments of 255 and 45.
        while (end < n && end - start < limit && modes[end] == m) {
            ++end;
        }
        put(indicators[m], 4);
        put(m == kModeKanji ? (end - start) / 2 : end - start, g.countBits[m]);
        int i = start;
        if (m == kModeByte) {
            for (; i < end; ++i) {
                put(byte(i), 8);
            }
        } else if (m == kModeNumeric) {
            for (; i + 3 <= end; i += 3) {
                // Three digits are at most 999 and fit 10 bits; leftovers take 7 bits for two
                // digits or 4 for one.
                put((byte(i) - '0') * 100 + (byte(i + 1) - '0') * 10 + (byte(i + 2) - '0'), 10);
            }
            if (end - i == 2) {
                put((byte(i) - '0') * 10 + (byte(i + 1) - '0'), 7);
            } else if (end - i == 1) {
                put(byte(i) - '0', 4);
            }
        } else if (m == kModeAlphanumeric) {
            for (; i + 2 <= end; i += 2) {
                // "BC" gives 11 * 45 + 12 = 507; the largest pair, 44 * 45 + 44 = 2024, still fits
                // 11 bits.
                put(e.AlphanumericValue(byte(i)) * 45 + e.AlphanumericValue(byte(i + 1)), 11);
            }
            if (i < end) {
                put(e.AlphanumericValue(byte(i)), 6);
            }
        } else {
            for (; i + 1 < end; i += 2) {
                // Closes the gap between the lead ranges: 0x9F maps to 0x1E and 0xE0 to 0x1F.
                const int lead = byte(i) <= 0x9F ? byte(i) - 0x81 : byte(i) - 0xC1;
                // 0xEBBF gives 42 * 192 + 127 = 8191, the largest 13-bit value.
                put(lead * 0xC0 + (byte(i + 1) - 0x40), 13);
            }
        }
        start = end;
    }
    // Written in full here; StepByStep cuts it where the capacity ends.
    put(0, 4);
    return bits;
}

TEST(PipelineTest, SearchMatchesThePlainSearchBitForBit) {
    std::mt19937 random(20261215);
    QrEncoder e;
    std::vector<uint8_t> cells(QrEncoder::kBitBufferCells);
    for (int round = 0; round < 300; ++round) {
        // The first twenty rounds take lengths 0 to 19 in turn; later ones are random, at first up
        // to 120 and from round 250 up to 1500.
        const size_t length = round < 20 ? round : 1 + random() % (round < 250 ? 120 : 1500);
        const std::string text = MixedText(random, length);
        const bool kanji = round % 3 != 0;
        e.SetKanjiMode(kanji);
        for (int group = 0; group < 3; ++group) {
            // The first version of each group stands for all of it, as the count widths are the
            // same throughout. Long texts exceed what version 1 holds, yet EncodeData must still
            // deliver the whole stream.
            const int version = group == 0 ? 1 : (group == 1 ? 10 : 27);
            const std::vector<uint8_t> expected = PlainStream(e, text, group, kanji);
            // With true as last argument the call only measures, and must report the length that
            // the writing call below reaches.
            ASSERT_EQ(e.EncodeData(cells, Bytes(text), version, true),
                      static_cast<int>(expected.size()))
                << "measured, round " << round << " group " << group;
            const int written = e.EncodeData(cells, Bytes(text), version, false);
            ASSERT_EQ(written, static_cast<int>(expected.size())) << "round " << round;
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), cells.begin()))
                << "round " << round << " group " << group;
        }
    }
}

// The symbol as the general steps make it: the cell stream of EncodeData,
// padding, InterleaveBlocks, the drawn
// function patterns, PlaceCodewords, ApplyMask, the merge and both words.
std::vector<uint8_t> StepByStep(QrEncoder& e, const std::string& text, int version, int level,
                                int mask) {
    std::vector<uint8_t> bits(QrEncoder::kBitBufferCells);
    const int written = e.EncodeData(bits, Bytes(text), version, false);
    const int capacity = e.DataCapacityBits(version, level);
    // The stream may run past the capacity by part of its terminator, which is then cut short.
    int position = std::min(written, capacity);
    // The capacity is a whole number of bytes, so this filling cannot pass it.
    while (position % 8 != 0) {
        bits[position++] = 0;
    }
    // Pad bytes alternate from 0xEC until the capacity is full.
    for (uint8_t pad = 0xEC; position < capacity; pad = pad == 0xEC ? 0x11 : 0xEC) {
        for (int k = 7; k >= 0; --k) {
            bits[position++] = (pad >> k) & 1;
        }
    }
    std::vector<uint8_t> data(capacity / 8);
    for (size_t i = 0; i < data.size(); ++i) {
        for (int k = 0; k < 8; ++k) {
            data[i] = static_cast<uint8_t>(data[i] << 1 | bits[i * 8 + k]);
        }
    }
    std::vector<uint8_t> codewords(e.TotalCodewords(version));
    EXPECT_TRUE(e.InterleaveBlocks(data, version, level, codewords));
    const int size = e.SymbolSize(version);
    // Rows are three cells wider than the symbol, as in symbolMatrix(), with which the whole
    // result is compared.
    const int stride = size + 3;
    std::vector<uint8_t> matrix(static_cast<size_t>(stride) * stride, 0);
    e.DrawFunctionPatterns(matrix, version);
    std::vector<uint8_t> layer(static_cast<size_t>(size) * size);
    e.PlaceCodewords(codewords, matrix, version, layer);
    // Returns the mask really applied, which the format word below must name even when the caller
    // left the choice open.
    const int used = e.ApplyMask(layer, size, mask);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            uint8_t& cell = matrix[static_cast<size_t>(r) * stride + c];
            // Zero marks a cell no function pattern claimed, so it takes the masked data. The
            // others keep only their lowest bit, which is their colour.
            cell = cell == 0 ? layer[static_cast<size_t>(r) * size + c] : (cell & 1);
        }
    }
    const auto set = [&](int r, int c, int value) {
        matrix[static_cast<size_t>(r) * stride + c] = static_cast<uint8_t>(value & 1);
    };
    // Smaller versions carry no version word.
    if (version >= 7) {
        const int word = e.VersionBits(version);
        // Least significant bit first, three to a row: bit 0 lands at row 0, column size - 11 and
        // bit 17 at row 5, column size - 9. The second copy is the transpose.
        for (int k = 0; k < 18; ++k) {
            set(k / 3, size - 11 + k % 3, word >> k);
            set(size - 11 + k % 3, k / 3, word >> k);
        }
    }
    // The format word's 15 bits, most significant first, in their two copies:
    // around the top-left finder (row, column), skipping the timing patterns;
    // then bits 14..8 up column 8 from the bottom and 7..0 along row 8 to the
    // right edge.
    static constexpr int kAroundTopLeft[15][2] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4},
                                                  {8, 5}, {8, 7}, {8, 8}, {7, 8}, {5, 8},
                                                  {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
    const int format = e.FormatBits(level, used);
    for (int k = 0; k < 15; ++k) {
        const int bit = format >> (14 - k);
        set(kAroundTopLeft[k][0], kAroundTopLeft[k][1], bit);
        if (k < 7) {
            set(size - 1 - k, 8, bit);
        } else {
            set(8, size - 15 + k, bit);
        }
    }
    return matrix;
}

TEST(PipelineTest, BuildSymbolEqualsTheGeneralStepsModuleForModule) {
    std::mt19937 random(1812);
    // One encoder throughout, so that versions, masks and levels change under
    // the layout and generator it keeps from symbol to symbol; a second one
    // rebuilds each symbol step by step.
    QrEncoder e;
    QrEncoder reference;
    // The largest texts that version 40-L holds in each mode come first.
    const std::string fixed[] = {std::string(7089, '7'), std::string(2953, 'q'),
                                 std::string(4296, 'Z'), "", "http://192.168.1.5:8000"};
    for (int round = 0; round < 160; ++round) {
        std::string text;
        if (round < static_cast<int>(std::size(fixed))) {
            text = fixed[round];
        } else {
            text = MixedText(random, random() % (round % 4 == 0 ? 2500 : 300));
        }
        // The first three texts fit only at level L; afterwards the levels take turns.
        const int level = round < 3 ? kEccLevelL : 1 + round % 4;
        const int mask = static_cast<int>(random() % 10) - 1;  // -1..8
        const bool kanji = round % 5 != 0;
        // Zero lets the encoder choose the version; every third round forces one.
        const int wanted = round % 3 == 0 ? static_cast<int>(1 + random() % 40) : 0;
        e.SetKanjiMode(kanji);
        reference.SetKanjiMode(kanji);
        // A forced version may be too small for the text. That is the one accepted failure, and
        // the round is skipped.
        if (!e.BuildSymbol(Bytes(text), static_cast<int16_t>(wanted), static_cast<int16_t>(level),
                           static_cast<int16_t>(mask))) {
            EXPECT_NE(wanted, 0) << "automatic choice failed, round " << round;
            continue;
        }
        const int version = e.symbolVersion();
        if (wanted != 0) {
            EXPECT_EQ(version, wanted);
        }
        // The mask goes on as requested, so the automatic choice is compared as well.
        const std::vector<uint8_t> expected = StepByStep(reference, text, version, level, mask);
        ASSERT_EQ(e.symbolMatrix(), expected)
            << "round " << round << " version " << version << " level " << level << " mask " << mask
            << " length " << text.size();
    }
}

}  // namespace
}  // namespace clickvane
