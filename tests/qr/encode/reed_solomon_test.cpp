/*
 * Checks ReedSolomonEncoder over the QR field, with known generator coefficients and check symbols
 * and with the property that defines a codeword: it is zero at every root of the generator. Init
 * sets data length, check length, field, optional generator element and first root; EncodeBlock
 * then fills the low end of a block in place from the data above it. Block and Evaluate share that
 * layout, index i being the coefficient of x^i. Refused calls must leave the block as it was.
 */
#include "qr/encode/reed_solomon_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/qr/encode/qr_field.h"

namespace clickvane {
namespace {

using testing_support::QrField;

// Evaluates sum block[i] * x^i.
int Evaluate(const GaloisField& f, const std::vector<int32_t>& block, int x) {
    int value = 0;
    // Horner's rule from the highest power down: {3, 2, 1} becomes (1 * x + 2) * x + 3. Testing
    // before the decrement ends the loop at index 0 without the unsigned counter wrapping.
    for (size_t i = block.size(); i-- > 0;) {
        value = f.Add(f.Multiply(value, x), block[i]);
    }
    return value;
}

// The block layout: check symbols low, data high with the first symbol on top.
std::vector<int32_t> Block(const std::vector<int>& data, int n) {
    std::vector<int32_t> block(data.size() + n, 0);
    for (size_t j = 0; j < data.size(); ++j) {
        // With 19 data and 7 check symbols, data[0] goes to index 25 and the last one to index 7.
        block[block.size() - 1 - j] = data[j];
    }
    return block;
}

TEST(ReedSolomonEncoderTest, GeneratorPolynomialForSevenCheckSymbols) {
    const GaloisField f = QrField();
    ReedSolomonEncoder rs;
    ASSERT_TRUE(rs.Init(19, 7, &f, std::nullopt, 0));
    // Lowest power first, ending in the leading 1. The constant term is the product of the roots
    // 2^0 to 2^6, hence 2^(0+1+...+6) = 2^21 = 0x75.
    const int expected[] = {0x75, 0x44, 0x0B, 0xA4, 0x9A, 0x7A, 0x7F, 0x01};
    const int powers[] = {21, 102, 238, 149, 146, 229, 87, 0};
    for (int i = 0; i <= 7; ++i) {
        EXPECT_EQ(rs.GeneratorCoefficient(i), expected[i]) << i;
        EXPECT_EQ(f.Exp(powers[i]), expected[i]) << i;
    }
    // Indexes on either side of the polynomial read as 0.
    EXPECT_EQ(rs.GeneratorCoefficient(8), 0);
    EXPECT_EQ(rs.GeneratorCoefficient(-1), 0);
    EXPECT_EQ(rs.GeneratorElement(), 2);
    EXPECT_EQ(rs.DataLength(), 19);
    EXPECT_EQ(rs.EccLength(), 7);
    EXPECT_EQ(rs.FirstRoot(), 0);
    EXPECT_EQ(rs.GetField().Polynomial(), 0x11D);
}

TEST(ReedSolomonEncoderTest, KnownCodewordOfVersionOneLevelM) {
    // "01234567" at 1-M: 16 data codewords, 10 check codewords.
    const std::vector<int> data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                   0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    const int expected[] = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    const GaloisField f = QrField();
    ReedSolomonEncoder rs;
    ASSERT_TRUE(rs.Init(16, 10, &f, std::nullopt, 0));
    std::vector<int32_t> block = Block(data, 10);
    ASSERT_TRUE(rs.EncodeBlock(block));
    for (int i = 0; i < 10; ++i) {
        // The check symbols continue downwards from the data, so the first one sent is at index 9.
        EXPECT_EQ(block[9 - i], expected[i]) << i;
    }
}

TEST(ReedSolomonEncoderTest, CodewordsVanishAtEveryRoot) {
    const GaloisField f = QrField();
    std::mt19937 random(7);
    struct Case {
        int k;
        int n;
        int firstRoot;
    };
    // 200 + 55 makes 255, the longest block whose positions have distinct powers in GF(256). The
    // last two cases move the first root away from 0.
    const Case cases[] = {{1, 1, 0},    {19, 7, 0},   {15, 18, 0},
                          {123, 30, 0}, {200, 55, 1}, {5, 3, 7}};
    for (const Case& c : cases) {
        ReedSolomonEncoder rs;
        ASSERT_TRUE(rs.Init(c.k, c.n, &f, std::nullopt, c.firstRoot));
        std::vector<int> data(c.k);
        for (int& d : data) {
            d = static_cast<int>(random() % 256);
        }
        std::vector<int32_t> block = Block(data, c.n);
        ASSERT_TRUE(rs.EncodeBlock(block));
        // The block is a multiple of the generator, whose roots are n consecutive powers starting
        // at firstRoot.
        for (int j = 0; j < c.n; ++j) {
            EXPECT_EQ(Evaluate(f, block, f.Exp(c.firstRoot + j)), 0)
                << c.k << "/" << c.n << " " << j;
        }
    }
}

TEST(ReedSolomonEncoderTest, ZeroDataGivesZeroCheckSymbols) {
    const GaloisField f = QrField();
    ReedSolomonEncoder rs;
    ASSERT_TRUE(rs.Init(19, 7, &f, std::nullopt, 0));
    // The check area starts with old values, so the zeros expected below prove that EncodeBlock
    // overwrites it.
    std::vector<int32_t> block(26, 0x55);
    for (int i = 7; i < 26; ++i) {
        block[i] = 0;
    }
    ASSERT_TRUE(rs.EncodeBlock(block));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(block[i], 0);
    }
}

TEST(ReedSolomonEncoderTest, RefusesBadSetUpAndShortBlocks) {
    const GaloisField f = QrField();
    struct Case {
        int k;
        int n;
        int firstRoot;
        bool withField;
    };
    // 1024 check symbols are refused while 1023 pass below; 1000 + 25 is one symbol more in total
    // than the accepted 1 + 1023.
    const Case cases[] = {{1, 1024, 0, true}, {0, 7, 0, true},  {7, 0, 0, true},
                          {7, 7, -1, true},   {7, 7, 0, false}, {1000, 25, 0, true}};
    for (const Case& c : cases) {
        ReedSolomonEncoder rs;
        EXPECT_FALSE(rs.Init(c.k, c.n, c.withField ? &f : nullptr, std::nullopt, c.firstRoot))
            << c.k << "/" << c.n;
        std::vector<int32_t> block(64, 1);
        EXPECT_FALSE(rs.EncodeBlock(block)) << "a coder that was never set up encodes nothing";
        EXPECT_EQ(block[0], 1);
    }
    ReedSolomonEncoder rs;
    ASSERT_TRUE(rs.Init(1, 1023, &f, std::nullopt, 0));
    // A second Init replaces the first, so a block now needs 10 + 4 = 14 symbols and 13 are one
    // too few.
    ASSERT_TRUE(rs.Init(10, 4, &f, std::nullopt, 0));
    std::vector<int32_t> shortBlock(13, 1);
    EXPECT_FALSE(rs.EncodeBlock(shortBlock));
    EXPECT_EQ(shortBlock[0], 1);
}

TEST(ReedSolomonEncoderTest, GeneratorElementChoice) {
    const GaloisField f = QrField();
    ReedSolomonEncoder rs;
    // With element 3 the two roots are 3^0 = 1 and 3^1 = 3.
    ASSERT_TRUE(rs.Init(4, 2, &f, 3, 0));
    EXPECT_EQ(rs.GeneratorElement(), 3);
    // (x - 1)(x - 3) = x^2 + 2x + 3 in GF(256).
    EXPECT_EQ(rs.GeneratorCoefficient(0), 3);
    // Minus is plus in this field, so the middle coefficient is 1 XOR 3 = 2.
    EXPECT_EQ(rs.GeneratorCoefficient(1), 2);
    EXPECT_EQ(rs.GeneratorCoefficient(2), 1);
    // Omitted afterwards: the stored element is kept.
    ASSERT_TRUE(rs.Init(4, 2, &f, std::nullopt, 0));
    EXPECT_EQ(rs.GeneratorElement(), 3);
    // Zero clears the stored element, and the next Init falls back to the field's own generator,
    // 2.
    rs.SetGeneratorElement(0);
    ASSERT_TRUE(rs.Init(4, 2, &f, std::nullopt, 0));
    EXPECT_EQ(rs.GeneratorElement(), 2);
}

}  // namespace
}  // namespace clickvane
