/*
 * Checks the stages that turn data into a finished QR symbol, first one by one and then through
 * BuildSymbol. The size and capacity tables feed block interleaving, function patterns are drawn
 * before codewords are placed around them, and masking and the format and version words complete
 * the matrix. Expected results come from hand-worked constants, from formulas or from a separate
 * Reed-Solomon run. The last tests cover defaults, version choice, failures that must leave the
 * earlier symbol intact, and module lookup with margins.
 */
#include "qr/encode/qr_encoder.h"
#include "qr/encode/reed_solomon_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace clickvane {
namespace {

// Returns a view into the string, so the string must outlive the call that uses it.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Module of the last symbol, 0-based, straight from SymbolMatrix.
int At(const QrEncoder& e, int row, int column) {
    // Rows are matrixStride() apart, not symbolSize(), because the matrix has three padding
    // columns and rows. Indices are not checked.
    return e.symbolMatrix()[static_cast<size_t>(row) * e.matrixStride() + column];
}

// Collects the 15 bits around the top-left finder, highest bit first: along row 8, then up column
// 8. Row 6 and column 6 are skipped because they belong to the timing lines.
int FirstFormatCopy(const QrEncoder& e) {
    int word = 0;
    auto add = [&](int r, int c) { word = word << 1 | At(e, r, c); };
    for (int c = 0; c <= 5; ++c) {
        add(8, c);
    }
    add(8, 7);
    add(8, 8);
    add(7, 8);
    for (int r = 5; r >= 0; --r) {
        add(r, 8);
    }
    return word;
}

// Reads 7 bits up column 8 from the bottom edge, then 8 bits along row 8 to the right edge. The
// first loop stops at row size - 7, just short of the dark module at row size - 8.
int SecondFormatCopy(const QrEncoder& e) {
    const int size = e.symbolSize();
    int word = 0;
    for (int i = 0; i <= 6; ++i) {
        word = word << 1 | At(e, size - 1 - i, 8);
    }
    for (int i = 0; i <= 7; ++i) {
        word = word << 1 | At(e, 8, size - 8 + i);
    }
    return word;
}

// Both copies of the version word; -1 when they disagree.
int VersionWord(const QrEncoder& e) {
    const int size = e.symbolSize();
    int upperRight = 0;
    int lowerLeft = 0;
    // Bit k of the 18-bit word sits at row k / 3 and column size - 11 + k % 3, and the lower left
    // copy swaps the two. Bit 17, for example, is at row 5, column size - 9.
    for (int k = 17; k >= 0; --k) {
        upperRight = upperRight << 1 | At(e, k / 3, size - 11 + k % 3);
        lowerLeft = lowerLeft << 1 | At(e, size - 11 + k % 3, k / 3);
    }
    return upperRight == lowerLeft ? upperRight : -1;
}

TEST(QrEncoderTablesTest, SizesAndCapacities) {
    QrEncoder e;
    struct Case {
        int version;
        int size;
        int raw;
        int codewords;
    };
    // Versions -1 to -4 are the Micro QR sizes. Their codeword count rounds up, 36 modules giving
    // 5, while the ordinary versions round down, 359 giving 44. Versions outside both ranges give
    // 0 throughout.
    const Case cases[] = {{1, 21, 208, 26},    {2, 25, 359, 44},       {7, 45, 1568, 196},
                          {14, 73, 4651, 581}, {40, 177, 29648, 3706}, {-1, 11, 36, 5},
                          {-2, 13, 80, 10},    {-3, 15, 132, 17},      {-4, 17, 192, 24},
                          {0, 0, 0, 0},        {41, 0, 0, 0},          {-5, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(e.SymbolSize(c.version), c.size) << c.version;
        EXPECT_EQ(e.RawDataModules(c.version), c.raw) << c.version;
        EXPECT_EQ(e.TotalCodewords(c.version), c.codewords) << c.version;
    }
    struct Alignment {
        int version;
        int coordinates;
        int patterns;
    };
    // From version 2 on, n coordinates give n * n - 3 patterns, since three of the crossings fall
    // on finders: 7 * 7 - 3 = 46. Version 1 reports one coordinate and no pattern.
    const Alignment alignments[] = {{1, 1, 0},   {2, 2, 1},   {6, 2, 1},  {7, 3, 6},
                                    {14, 4, 13}, {21, 5, 22}, {40, 7, 46}};
    for (const Alignment& a : alignments) {
        EXPECT_EQ(e.AlignmentCoordinateCount(a.version), a.coordinates) << a.version;
        EXPECT_EQ(e.AlignmentPatternCount(a.version), a.patterns) << a.version;
    }
    for (int v = 1; v <= 40; ++v) {
        // Each alignment pattern takes 25 modules, those lying on a timing line give 5 shared
        // modules back, and the two version blocks take 36. Version 7: 784 + 896 + 64 - 150 + 10 -
        // 36 = 1568.
        EXPECT_EQ(e.RawDataModules(v), 16 * v * v + 128 * v + 64 - 25 * e.AlignmentPatternCount(v) +
                                           (v >= 2 ? 10 * (e.AlignmentCoordinateCount(v) - 2) : 0) -
                                           (v >= 7 ? 36 : 0))
            << v;
    }
    EXPECT_EQ(e.bitWeights()[0], 1);
    EXPECT_EQ(e.bitWeights()[17], 1 << 17);
}

TEST(QrEncoderTablesTest, ErrorCorrectionRowsAndDataCodewords) {
    QrEncoder e;
    struct Row {
        int version;
        int blocks[4];
        int perBlock[4];
    };
    const Row rows[] = {{1, {1, 1, 1, 1}, {7, 10, 13, 17}},
                        {5, {1, 2, 4, 4}, {26, 24, 18, 22}},
                        {40, {25, 49, 68, 81}, {30, 28, 30, 30}}};
    for (const Row& row : rows) {
        for (int l = 0; l < 4; ++l) {
            // The tables are indexed from 0 by version - 1 and level - 1, while the methods take
            // the version and the level counted from 1.
            EXPECT_EQ(e.eccBlockCount()[row.version - 1][l], row.blocks[l]) << row.version;
            EXPECT_EQ(e.eccCodewordsPerBlock()[row.version - 1][l], row.perBlock[l]) << row.version;
        }
    }
    // Data codewords per level L, M, Q, H.
    struct Capacity {
        int version;
        int data[4];
    };
    // Data codewords are what the check codewords leave over. Version 5 at Q has 134 in total less
    // 4 blocks of 18, which is 62.
    const Capacity capacities[] = {
        {1, {19, 16, 13, 9}},          {2, {34, 28, 22, 16}},      {3, {55, 44, 34, 26}},
        {4, {80, 64, 48, 36}},         {5, {108, 86, 62, 46}},     {6, {136, 108, 76, 60}},
        {7, {156, 124, 88, 66}},       {8, {194, 154, 110, 86}},   {9, {232, 182, 132, 100}},
        {10, {274, 216, 154, 122}},    {20, {861, 669, 485, 385}}, {27, {1468, 1128, 808, 628}},
        {40, {2956, 2334, 1666, 1276}}};
    for (const Capacity& c : capacities) {
        for (int l = 1; l <= 4; ++l) {
            EXPECT_EQ(e.DataCapacityBits(c.version, l), 8 * c.data[l - 1]) << c.version << "/" << l;
        }
    }
    // Every row splits into blocks that differ by at most one data codeword.
    for (int v = 1; v <= 40; ++v) {
        for (int l = 1; l <= 4; ++l) {
            const int blocks = e.eccBlockCount()[v - 1][l - 1];
            const int data = e.DataCapacityBits(v, l) / 8;
            EXPECT_GE(data, blocks) << v << "/" << l;
            // The rounded-up quotient is the data length of the longest block. With its check
            // codewords it may not exceed 255, the longest Reed-Solomon block over 256 field
            // elements.
            EXPECT_LE((data + blocks - 1) / blocks + e.eccCodewordsPerBlock()[v - 1][l - 1], 255);
        }
        for (int l = 2; l <= 4; ++l) {
            EXPECT_LT(e.DataCapacityBits(v, l), e.DataCapacityBits(v, l - 1)) << v;
        }
    }
    // An unknown version or level has capacity 0 and is not read from the tables.
    EXPECT_EQ(e.DataCapacityBits(0, 1), 0);
    EXPECT_EQ(e.DataCapacityBits(1, 5), 0);
}

// The block structure is checked with data codewords that name their own index.
struct BlockLayout {
    int version;
    int level;
    // Short blocks come first in the data, and the long ones that follow hold one data codeword
    // more.
    int shortBlocks;
    int shortLength;
    int longBlocks;
    int eccPerBlock;
};

class InterleaveTest : public testing::TestWithParam<BlockLayout> {};

// Rebuilds the expected output block by block, with offset marking where the current block starts
// in the data. Check codewords are computed here with a ReedSolomonEncoder of the test's own, so
// both halves of the output are compared.
TEST_P(InterleaveTest, DataAndCheckCodewordsLandWhereTheStandardPutsThem) {
    const BlockLayout& p = GetParam();
    QrEncoder e;
    const int blocks = p.shortBlocks + p.longBlocks;
    const int dataCount = p.shortBlocks * p.shortLength + p.longBlocks * (p.shortLength + 1);
    ASSERT_EQ(e.DataCapacityBits(p.version, p.level), 8 * dataCount);
    std::vector<uint8_t> data(dataCount);
    for (int i = 0; i < dataCount; ++i) {
        // The index wraps at 256, so in version 40 a value identifies its codeword only modulo
        // 256.
        data[i] = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> out(e.TotalCodewords(p.version));
    ASSERT_TRUE(e.InterleaveBlocks(data, p.version, p.level, out));

    GaloisField field;
    // The field used by QR codes: 256 elements, polynomial 0x11D, generator 2. It is declared
    // outside the loop because each encoder is given a pointer to it.
    ASSERT_TRUE(field.Init(256, 0x11D, 2));
    int offset = 0;
    for (int k = 0; k < blocks; ++k) {
        const int length = k < p.shortBlocks ? p.shortLength : p.shortLength + 1;
        for (int j = 0; j < length; ++j) {
            // Codewords are taken from the blocks in turn. Once the short blocks run out, only the
            // long ones still supply one, hence k - shortBlocks. At 5-Q, codeword 15 of block 3
            // lands at 15 * 4 + 1 = 61.
            const int position =
                j < p.shortLength ? j * blocks + k : p.shortLength * blocks + (k - p.shortBlocks);
            EXPECT_EQ(out[position], data[offset + j]) << "block " << k << " codeword " << j;
        }
        ReedSolomonEncoder rs;
        ASSERT_TRUE(rs.Init(length, p.eccPerBlock, &field, std::nullopt, 0));
        std::vector<int32_t> block(length + p.eccPerBlock, 0);
        for (int j = 0; j < length; ++j) {
            // The encoder works on the block back to front: the first data codeword goes into the
            // last cell and the check codewords end up in the low cells. With 15 data and 18 check
            // codewords, data fills cells 32 down to 18 and checks 17 down to 0.
            block[block.size() - 1 - j] = data[offset + j];
        }
        ASSERT_TRUE(rs.EncodeBlock(block));
        for (int i = 0; i < p.eccPerBlock; ++i) {
            // Every block has the same number of check codewords, so these interleave with no
            // special case for long blocks.
            EXPECT_EQ(out[dataCount + i * blocks + k], block[p.eccPerBlock - 1 - i])
                << "block " << k << " check " << i;
        }
        offset += length;
    }
}

// Covers a single block where nothing is interleaved, versions with two block lengths, and one
// where long blocks outnumber short ones. The generated names use letters and digits, such as
// Version5Q, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Layouts, InterleaveTest,
                         testing::Values(BlockLayout{5, kEccLevelQ, 2, 15, 2, 18},
                                         BlockLayout{5, kEccLevelH, 2, 11, 2, 22},
                                         BlockLayout{1, kEccLevelL, 1, 19, 0, 7},
                                         BlockLayout{40, kEccLevelL, 19, 118, 6, 30},
                                         BlockLayout{40, kEccLevelH, 20, 15, 61, 30}),
                         [](const testing::TestParamInfo<BlockLayout>& info) {
                             static constexpr char kLevels[] = "LMQH";
                             return "Version" + std::to_string(info.param.version) +
                                    kLevels[(info.param.level - 1) & 3];
                         });

// A plain TEST, so it runs once and takes no BlockLayout. Values are index + 1, which keeps a real
// codeword distinct from an empty cell.
TEST(InterleaveTest, VersionFiveFixedPositions) {
    QrEncoder e;
    std::vector<uint8_t> data(62);
    for (int i = 0; i < 62; ++i) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    std::vector<uint8_t> out(134);
    ASSERT_TRUE(e.InterleaveBlocks(data, 5, kEccLevelQ, out));
    EXPECT_EQ(out[0], 1);              // block 0, codeword 0
    EXPECT_EQ(out[1], 16);             // block 1, codeword 0
    EXPECT_EQ(out[2], 31);             // block 2, codeword 0
    EXPECT_EQ(out[59], 31 + 16 + 14);  // block 3, codeword 14 at 4 * 14 + 3
    EXPECT_EQ(out[60], 31 + 15);       // 16th codeword of block 2
    EXPECT_EQ(out[61], 31 + 16 + 15);  // 16th codeword of block 3
    std::vector<uint8_t> dataH(46, 0);
    // At 5-H the blocks hold 11, 11, 12 and 12 data codewords. The two marked ones are the extra
    // codewords of the long blocks and must follow the 4 * 11 shared ones, at 44 and 45.
    dataH[2 * 11 + 11] = 0xAB;       // last of block 2
    dataH[2 * 11 + 12 + 11] = 0xCD;  // last of block 3
    ASSERT_TRUE(e.InterleaveBlocks(dataH, 5, kEccLevelH, out));
    EXPECT_EQ(out[44], 0xAB);
    EXPECT_EQ(out[45], 0xCD);
    EXPECT_FALSE(e.InterleaveBlocks(dataH, 5, kEccLevelQ, out)) << "wrong data count";
    EXPECT_FALSE(e.InterleaveBlocks(dataH, 41, kEccLevelH, out));
    // Version 5 needs 134 output codewords, so a span of 133 is refused.
    EXPECT_FALSE(e.InterleaveBlocks(dataH, 5, kEccLevelH, std::span<uint8_t>(out).first(133)));
}

// Alignment centres of every version as the standard lists them.
const std::vector<int> kAlignmentCentres[40] = {
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

TEST(FunctionPatternTest, EveryVersionMatchesTheStandardLayout) {
    QrEncoder e;
    for (int v = 1; v <= 40; ++v) {
        const int size = e.SymbolSize(v);
        // The same layout as the finished matrix: three spare rows and columns past the symbol,
        // which drawing must leave at 0.
        const int stride = size + 3;
        std::vector<uint8_t> m(static_cast<size_t>(stride) * stride, 0);
        e.DrawFunctionPatterns(m, v);
        auto at = [&](int r, int c) { return m[static_cast<size_t>(r) * stride + c]; };
        int free = 0;
        for (int r = 0; r < stride; ++r) {
            for (int c = 0; c < stride; ++c) {
                if (r >= size || c >= size) {
                    ASSERT_EQ(at(r, c), 0) << "padding of version " << v;
                } else if (at(r, c) == 0) {
                    // A cell of 0 is free for data, 1 is a dark function module and 2 a light one.
                    // The free cells must add up to RawDataModules, so a pattern drawn too large
                    // or too small shows up here.
                    ++free;
                }
            }
        }
        EXPECT_EQ(free, e.RawDataModules(v)) << v;

        const std::vector<int>& centres = kAlignmentCentres[v - 1];
        int patterns = 0;
        for (int y : centres) {
            for (int x : centres) {
                // Three of the four corner crossings lie on finders and carry no alignment
                // pattern. The bottom right one does, as in version 2, whose only pattern is
                // centred on 18,18.
                const bool finder =
                    (y == 6 && x == 6) || (y == 6 && x == size - 7) || (y == size - 7 && x == 6);
                if (finder) {
                    continue;
                }
                ++patterns;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        // A dark outer ring, a light inner ring and a dark centre. The listed
                        // centres are all even, so where a pattern crosses a timing line both ask
                        // for the same colours.
                        const bool dark =
                            std::abs(dy) == 2 || std::abs(dx) == 2 || (dy == 0 && dx == 0);
                        ASSERT_EQ(at(y + dy, x + dx), dark ? 1 : 2)
                            << "version " << v << " centre " << y << "," << x;
                    }
                }
            }
        }
        EXPECT_EQ(patterns, e.AlignmentPatternCount(v)) << v;

        // Timing lines, dark module, and the timing modules next to the format areas.
        for (int i = 8; i <= size - 9; ++i) {
            ASSERT_EQ(at(6, i), i % 2 == 0 ? 1 : 2) << v << " " << i;
            ASSERT_EQ(at(i, 6), i % 2 == 0 ? 1 : 2) << v << " " << i;
        }
        // The dark module, always set, next to the second format copy.
        EXPECT_EQ(at(size - 8, 8), 1);
        EXPECT_EQ(at(6, 8), 1);
        EXPECT_EQ(at(8, 6), 1);
        // The format area is only reserved here, as light function modules. The actual bits are
        // written later by BuildSymbol.
        EXPECT_EQ(at(8, 8), 2);
        EXPECT_EQ(at(3, 3), 1);
        EXPECT_EQ(at(size - 4, 3), 1);
        EXPECT_EQ(at(3, size - 4), 1);
        EXPECT_EQ(at(7, 7), 2);
        // From version 7 on the version blocks are reserved in the same way. The cell is 2 even
        // for version 16, whose word has a 1 at this place, so no version bits are drawn at this
        // stage.
        EXPECT_EQ(at(size - 10, 5), v >= 7 ? 2 : 0);
    }
    std::vector<uint8_t> untouched(180 * 180, 0);
    e.DrawFunctionPatterns(untouched, 0);
    e.DrawFunctionPatterns(untouched, 41);
    // A version 1 symbol needs 24 * 24 cells with its padding. One cell fewer must leave the
    // buffer untouched, as must a version outside 1 to 40.
    e.DrawFunctionPatterns(std::span<uint8_t>(untouched).first(24 * 24 - 1), 1);
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 0), 180 * 180);
}

TEST(PlacementTest, CodewordsFillDataModulesAndRemainderStaysLight) {
    QrEncoder e;
    struct Case {
        int version;
        int remainder;
    };
    // The remainder is what is left after whole codewords: version 2 has 359 modules, and 359 - 44
    // * 8 = 7.
    const Case cases[] = {{1, 0}, {2, 7}, {7, 0}, {14, 3}, {21, 4}, {40, 0}};
    for (const Case& c : cases) {
        const int size = e.SymbolSize(c.version);
        const int stride = size + 3;
        std::vector<uint8_t> functions(static_cast<size_t>(stride) * stride, 0);
        e.DrawFunctionPatterns(functions, c.version);
        std::vector<uint8_t> codewords(e.TotalCodewords(c.version), 0xFF);
        // This buffer is size by size with no padding, unlike the function map. Filling it with 5
        // exposes cells that placement fails to set, since function modules and remainder modules
        // must come back as 0.
        std::vector<uint8_t> data(static_cast<size_t>(size) * size, 5);
        EXPECT_EQ(e.PlaceCodewords(codewords, functions, c.version, data),
                  8 * e.TotalCodewords(c.version));
        int light = 0;
        for (int r = 0; r < size; ++r) {
            for (int col = 0; col < size; ++col) {
                const uint8_t d = data[static_cast<size_t>(r) * size + col];
                if (functions[static_cast<size_t>(r) * stride + col] != 0) {
                    ASSERT_EQ(d, 0) << "data written onto a function module";
                } else if (d == 0) {
                    // All codewords are 0xFF, so a free module that reads 0 received no codeword
                    // bit.
                    ++light;
                }
            }
        }
        EXPECT_EQ(light, c.remainder) << c.version;
        EXPECT_EQ(e.RawDataModules(c.version) % 8, c.remainder);
    }
    // The first codeword goes up the two rightmost columns from the bottom.
    const int size = 21;
    std::vector<uint8_t> functions(24 * 24, 0);
    e.DrawFunctionPatterns(functions, 1);
    std::vector<uint8_t> codewords(26, 0);
    codewords[0] = 0xA5;  // 1010 0101
    std::vector<uint8_t> data(size * size, 0);
    ASSERT_EQ(e.PlaceCodewords(codewords, functions, 1, data), 208);
    // Each row of the column pair takes the right module before the left, highest bit first. 0xA5
    // therefore starts with 1 at 20,20 and 0 at 20,19.
    const int expected[8][2] = {{20, 20}, {20, 19}, {19, 20}, {19, 19},
                                {18, 20}, {18, 19}, {17, 20}, {17, 19}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(data[expected[k][0] * size + expected[k][1]], (0xA5 >> (7 - k)) & 1) << k;
    }
    EXPECT_EQ(e.PlaceCodewords(codewords, functions, 0, data), 0);
    // A function map shorter than the version needs gives 0 placed bits, the same result as an
    // invalid version.
    EXPECT_EQ(e.PlaceCodewords(codewords, std::span<uint8_t>(functions).first(100), 1, data), 0);
}

TEST(MaskTest, PatternsAndOutOfRangeNumbers) {
    QrEncoder e;
    // The eight patterns all repeat within 12 rows and columns, so this small square covers each
    // in full.
    const int size = 12;
    for (int mask = -1; mask <= 8; ++mask) {
        std::vector<uint8_t> m(size * size, 0);
        // Masking an all-zero matrix leaves the pattern itself. A number outside 0 to 7 falls back
        // to mask 0, and the return value names the mask used.
        const int used = e.ApplyMask(m, size, mask);
        EXPECT_EQ(used, mask >= 0 && mask <= 7 ? mask : 0);
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                bool expected = false;
                switch (used) {
                    case 0:
                        expected = (r + c) % 2 == 0;
                        break;
                    case 1:
                        expected = r % 2 == 0;
                        break;
                    case 2:
                        expected = c % 3 == 0;
                        break;
                    case 3:
                        expected = (r + c) % 3 == 0;
                        break;
                    case 4:
                        expected = (r / 2 + c / 3) % 2 == 0;
                        break;
                    case 5:
                        expected = (r * c) % 2 + (r * c) % 3 == 0;
                        break;
                    case 6:
                        expected = ((r * c) % 2 + (r * c) % 3) % 2 == 0;
                        break;
                    case 7:
                        expected = ((r + c) % 2 + (r * c) % 3) % 2 == 0;
                        break;
                }
                ASSERT_EQ(m[r * size + c], expected ? 1 : 0)
                    << "mask " << used << " at " << r << "," << c;
            }
        }
    }
    std::vector<uint8_t> small(10, 0);
    // A buffer too small for size * size is left alone, yet the mask number still comes back. The
    // return value therefore does not show that masking took place.
    EXPECT_EQ(e.ApplyMask(small, 12, 3), 3);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), 10);
}

TEST(FormatAndVersionWordsTest, KnownWords) {
    QrEncoder e;
    // The five data bits are the level code and the mask, and the code does not follow the level
    // number: L is 01, M 00, Q 11 and H 10. The whole word is then XORed with 0x5412.
    EXPECT_EQ(e.FormatBits(kEccLevelM, 5), 0x40CE);
    EXPECT_EQ(e.FormatBits(kEccLevelL, 0), 0x77C4);
    EXPECT_EQ(e.FormatBits(kEccLevelQ, 0), 0x355F);
    EXPECT_EQ(e.FormatBits(kEccLevelH, 7), 0x083B);
    // The version number fills the top 6 of 18 bits with a 12-bit remainder below it, so 0x07C94
    // >> 12 is 7. No mask is applied to this word.
    EXPECT_EQ(e.VersionBits(7), 0x07C94);
    EXPECT_EQ(e.VersionBits(40), 0x28C69);
    // Undoing the XOR with 0x5412 and removing the data bits leaves the bare remainder: 0x40CE ^
    // 0x5412 ^ 0x1400 = 0xDC.
    EXPECT_EQ(e.BchRemainder(5, 0x537, 0x400, 10), 0x40CE ^ 0x5412 ^ (5 << 10));
}

TEST(FormatAndVersionWordsTest, WordsAreWrittenIntoTheSymbol) {
    QrEncoder e;
    struct Case {
        int version;
        int level;
        int mask;
        int usedMask;
    };
    // Masks -1, 8 and 100 are outside the range, and the format word must name the mask actually
    // applied, not the one asked for.
    const Case cases[] = {{1, kEccLevelL, 0, 0}, {2, kEccLevelM, 5, 5},   {5, kEccLevelQ, -1, 0},
                          {7, kEccLevelH, 8, 0}, {7, kEccLevelQ, 100, 0}, {23, kEccLevelM, 3, 3},
                          {40, kEccLevelL, 7, 7}};
    for (const Case& c : cases) {
        ASSERT_TRUE(e.BuildSymbol(Bytes("FORMAT"), c.version, c.level, c.mask));
        EXPECT_EQ(e.symbolMask(), c.usedMask);
        const int expected = e.FormatBits(c.level, c.usedMask);
        EXPECT_EQ(FirstFormatCopy(e), expected) << c.version;
        EXPECT_EQ(SecondFormatCopy(e), expected) << c.version;
        // These modules adjoin the format copies and must still be dark once the words are
        // written.
        EXPECT_EQ(At(e, e.symbolSize() - 8, 8), 1);
        EXPECT_EQ(At(e, 6, 8), 1);
        EXPECT_EQ(At(e, 8, 6), 1);
        // Bit 7 is the first one on the row 8 part of the second copy. Putting it one step further
        // down column 8 instead would hit the dark module.
        EXPECT_EQ(At(e, 8, e.symbolSize() - 8), (expected >> 7) & 1);
        // Smaller versions carry no version word, so those cells hold ordinary data.
        if (c.version >= 7) {
            EXPECT_EQ(VersionWord(e), e.VersionBits(c.version)) << c.version;
        }
    }
    ASSERT_TRUE(e.BuildSymbol(Bytes("M5"), 1, kEccLevelM, 5));
    EXPECT_EQ(FirstFormatCopy(e), 0x40CE);
    ASSERT_TRUE(e.BuildSymbol(Bytes("V7"), 7, kEccLevelL));
    EXPECT_EQ(VersionWord(e), 0x07C94);
    ASSERT_TRUE(e.BuildSymbol(Bytes("V40"), 40, kEccLevelL));
    EXPECT_EQ(VersionWord(e), 0x28C69);
}

TEST(BuildSymbolTest, ApplicationAddressAndDefaults) {
    QrEncoder e;
    // After mask come the dark and light colours, then the left, top, right and bottom margins.
    ASSERT_TRUE(e.BuildSymbol(Bytes("http://192.168.100.200:7999"), 5, kEccLevelQ, -1, 0, 0xFFFFFF,
                              0, 0, 0, 0));
    EXPECT_EQ(e.symbolSize(), 37);
    EXPECT_EQ(e.symbolMask(), 0);
    EXPECT_EQ(FirstFormatCopy(e), 0x355F);
    EXPECT_EQ(e.matrixStride(), 40);
    EXPECT_EQ(e.symbolMatrix().size(), 40u * 40u);

    ASSERT_TRUE(e.BuildSymbol(Bytes("defaults")));
    EXPECT_EQ(e.symbolLevel(), kEccLevelM);
    EXPECT_EQ(e.symbolMask(), 0);
    EXPECT_EQ(e.symbolVersion(), 1);
    EXPECT_EQ(e.darkColour(), 0u);
    EXPECT_EQ(e.lightColour(), 0xFFFFFFu);
    EXPECT_EQ(e.leftMargin(), 0);

    // A level outside 1 to 4 falls back to M and the build still succeeds.
    for (int16_t level : {0, 5, -3}) {
        ASSERT_TRUE(e.BuildSymbol(Bytes("x"), 1, level));
        EXPECT_EQ(e.symbolLevel(), kEccLevelM) << level;
    }
    ASSERT_TRUE(e.BuildSymbol(Bytes("x"), 41, kEccLevelH));
    EXPECT_EQ(e.symbolVersion(), 1) << "above 40 means automatic";
    // The padding rows and columns stay light.
    for (int i = 0; i < e.matrixStride(); ++i) {
        for (int k = e.symbolSize(); k < e.matrixStride(); ++k) {
            EXPECT_EQ(At(e, i, k), 0);
            EXPECT_EQ(At(e, k, i), 0);
        }
    }
}

// The same 100 bytes need versions 5, 6, 8 and 10 from L to H. At H, version 9 offers 800 bits
// while the data needs 820 with the wider count of version 10.
TEST(BuildSymbolTest, VersionGrowsWithTheDataAndLevel) {
    QrEncoder e;
    const std::string text(100, 'q');
    int previous = 0;
    for (int level : {kEccLevelL, kEccLevelM, kEccLevelQ, kEccLevelH}) {
        ASSERT_TRUE(e.BuildSymbol(Bytes(text), 0, static_cast<int16_t>(level)));
        EXPECT_GT(e.symbolVersion(), previous);
        EXPECT_GE(e.DataCapacityBits(e.symbolVersion(), level), e.dataBits());
        // The version just below must be too small, which shows that the smallest fitting one was
        // chosen.
        EXPECT_LT(e.DataCapacityBits(e.symbolVersion() - 1, level), e.dataBits());
        previous = e.symbolVersion();
    }
}

TEST(BuildSymbolTest, FailuresKeepThePreviousSymbol) {
    QrEncoder e;
    // Every setting differs from what the failing calls pass, so any value overwritten by a failed
    // build would show.
    ASSERT_TRUE(e.BuildSymbol(Bytes("KEEP ME"), 2, kEccLevelH, 3, 1, 2, 4, 5, 6, 7));
    const std::vector<uint8_t> before = e.symbolMatrix();
    struct Case {
        const char* name;
        std::string text;
        int16_t version;
        int32_t left;
        int32_t right;
    };
    // Twenty bytes need 12 + 160 = 172 bits against 152 in 1-L. 2954 bytes need 20 + 23632 = 23652
    // against 23648 in 40-L. Margins of -20 and -1 reduce a width of 21 to nothing.
    const Case cases[] = {
        {"negative version", "x", -1, 0, 0},
        {"version too small", std::string(20, 'x'), 1, 0, 0},
        {"too long for any version", std::string(2954, 'x'), 0, 0, 0},
        {"longer than the densest mode holds", std::string(7090, '1'), 0, 0, 0},
        {"longer than the bit buffer", std::string(7089, 'x'), 1, 0, 0},
        {"no width left", "x", 1, -20, -1},
        {"no width left, the other side", "x", 1, 0, -21},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(
            e.BuildSymbol(Bytes(c.text), c.version, kEccLevelL, 0, 0, 0, c.left, 0, c.right, 0))
            << c.name;
        EXPECT_EQ(e.symbolMatrix(), before) << c.name;
        EXPECT_EQ(e.symbolVersion(), 2);
        EXPECT_EQ(e.leftMargin(), 4);
        EXPECT_EQ(e.bottomMargin(), 7);
    }
    // The largest inputs that still fit.
    EXPECT_TRUE(e.BuildSymbol(Bytes(std::string(7089, '1')), 0, kEccLevelL));
    EXPECT_EQ(e.symbolVersion(), 40);
    EXPECT_TRUE(e.BuildSymbol(Bytes(std::string(2953, 'x')), 0, kEccLevelL));
    EXPECT_EQ(e.symbolVersion(), 40);
    // A left margin of -20 leaves a width of 1, the smallest that is still accepted.
    EXPECT_TRUE(e.BuildSymbol(Bytes("x"), 1, kEccLevelL, 0, 0, 0, -20, 0, 0, 0));
}

TEST(GetModuleTest, FramedCoordinates) {
    QrEncoder e;
    // Before the first build the matrix holds a single cell, and lookups return 0 instead of
    // failing.
    EXPECT_EQ(e.GetModule(1, 1, false), 0) << "no symbol yet";
    EXPECT_EQ(e.GetModule(1, 1, true), 0);
    EXPECT_EQ(e.symbolMatrix().size(), 1u);

    // left 2, top 1, right 0, bottom 3: the top-left module sits at pixel (2, 1).
    ASSERT_TRUE(e.BuildSymbol(Bytes("MARGINS"), 1, kEccLevelL, 0, 0, 0xFFFFFF, 2, 1, 0, 3));
    const int size = e.symbolSize();
    // Rows and columns count from 1 and include the margins, so the first module is at row 1 + 1
    // and column 2 + 1.
    EXPECT_EQ(e.GetModule(2, 3, false), 1);
    EXPECT_EQ(e.GetModule(2, 3, false), At(e, 0, 0));
    // The ranges run past the frame on every side. Margins and positions outside must both read as
    // light.
    for (int row = 0; row <= 1 + size + 3 + 1; ++row) {
        for (int column = 0; column <= 2 + size + 3; ++column) {
            const int r = row - 2;
            const int c = column - 3;
            const int expected = r >= 0 && c >= 0 && r < size && c < size ? At(e, r, c) : 0;
            ASSERT_EQ(e.GetModule(row, column, false), expected) << row << "," << column;
        }
    }
    // With the last argument true the margins are ignored, and 1 to size address the symbol
    // directly.
    EXPECT_EQ(e.GetModule(1, 1, true), At(e, 0, 0));
    EXPECT_EQ(e.GetModule(size, size, true), At(e, size - 1, size - 1));
    EXPECT_EQ(e.GetModule(0, 1, true), 0);
    EXPECT_EQ(e.GetModule(size + 4, 1, true), 0);
    // Subtracting the margin from the smallest int would overflow, so the lookup has to give 0 at
    // these extremes too. The value is written as a difference because 2147483648 does not fit in
    // an int.
    EXPECT_EQ(e.GetModule(-2147483647 - 1, 5, false), 0);
    EXPECT_EQ(e.GetModule(2147483647, 2147483647, false), 0);
}

}  // namespace
}  // namespace clickvane
