/*
 * Checks GaloisField against known values of GF(256) over 0x11D, against its own Direct operations
 * and against the laws of a field. Init must succeed before the arithmetic means anything, so each
 * test builds a field first, through QrField or its own Init call, and then queries it. Other
 * orders, prime and binary, cover the generator search and modular arithmetic. The last tests pin
 * down failure: a refused Init keeps the old field, and elements out of range give 0.
 */
#include "qr/encode/galois_field.h"

#include <gtest/gtest.h>

#include "tests/qr/encode/qr_field.h"

namespace clickvane {
namespace {

using testing_support::QrField;

// Arguments of GaloisField::Init.
struct FieldArgs {
    int order;
    int polynomial;
    int generator;
};

TEST(GaloisFieldTest, QrFieldTableValues) {
    const GaloisField f = QrField();
    EXPECT_EQ(f.Order(), 256);
    EXPECT_EQ(f.Polynomial(), 0x11D);
    EXPECT_EQ(f.Generator(), 2);
    EXPECT_EQ(f.AntilogTable()[8], 0x1D);
    EXPECT_EQ(f.AntilogTable()[255], 1);
    EXPECT_EQ(f.Exp(8), 0x1D);
    EXPECT_EQ(f.Log(2), 1);
    EXPECT_EQ(f.Log(0x1D), 8);
    // 0x80 * 2 is 0x100, which leaves the field; XOR with 0x11D brings it back to 0x1D.
    EXPECT_EQ(f.Multiply(0x80, 2), 0x1D);
    EXPECT_EQ(f.Inverse(1), 1);
    // Exponents wrap modulo 255, the number of non-zero elements: -1 acts as 254, and 263 on the
    // next line acts as 8.
    EXPECT_EQ(f.Exp(-1), f.Inverse(2));
    EXPECT_EQ(f.Exp(255 + 8), 0x1D);
}

TEST(GaloisFieldTest, QrFieldTablesAgreeWithDirectArithmetic) {
    const GaloisField f = QrField();
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(f.MultiplyDirect(a, b), f.Multiply(a, b)) << a << " * " << b;
        }
    }
    // The antilog table runs through every non-zero element exactly once.
    std::vector<int> seen(256, 0);
    // Stops at 254 because Exp(255) is 1 again and would count that element twice.
    for (int k = 0; k < 255; ++k) {
        const int a = f.Exp(k);
        ASSERT_GT(a, 0);
        ASSERT_EQ(f.Log(a), k);
        ++seen[a];
    }
    for (int a = 1; a < 256; ++a) {
        EXPECT_EQ(seen[a], 1) << a;
        EXPECT_EQ(f.Multiply(a, f.Inverse(a)), 1) << a;
        // Multiplying by a fixed non-zero element can be undone, so dividing by 0x53 must return
        // every a.
        EXPECT_EQ(f.Divide(f.Multiply(a, 0x53), 0x53), a) << a;
    }
}

TEST(GaloisFieldTest, BinaryFieldAddAndSubtractAreXor) {
    const GaloisField f = QrField();
    // In characteristic 2 each element is its own negative, so both operations give 0x99 here.
    EXPECT_EQ(f.Add(0x53, 0xCA), 0x53 ^ 0xCA);
    EXPECT_EQ(f.Subtract(0x53, 0xCA), 0x53 ^ 0xCA);
    EXPECT_EQ(f.Negate(0x53), 0x53);
    // Meaningless for binary fields by design: 0, never a crash.
    EXPECT_EQ(f.InverseDirect(7), 0);
    EXPECT_EQ(f.DivideDirect(7, 3), 0);
}

TEST(GaloisFieldTest, PrimitiveElementSearch) {
    // Each field with the generator the search must find when Init is given
    // none. 0x11B is irreducible but 2 is not primitive for it; 3 is.
    const FieldArgs cases[] = {{256, 0x11D, 2}, {256, 0x11B, 3}, {16, 0x13, 2},    {7, 0, 3},
                               {13, 0, 2},      {929, 0, 3},     {8192, 0x201B, 2}};
    for (const FieldArgs& c : cases) {
        GaloisField f;
        // Generator 0 asks Init to search for one.
        ASSERT_TRUE(f.Init(c.order, c.polynomial, 0)) << c.order;
        EXPECT_EQ(f.Generator(), c.generator) << c.order << " " << c.polynomial;
        EXPECT_EQ(f.FindPrimitiveElement(), c.generator);
    }
    GaloisField aes;
    ASSERT_TRUE(aes.Init(256, 0x11B, 0));
    // Steps of 3 and 5 sample 86 * 52 pairs, including 0 and 255 on both sides.
    for (int a = 0; a < 256; a += 3) {
        for (int b = 0; b < 256; b += 5) {
            ASSERT_EQ(aes.Multiply(a, b), aes.MultiplyDirect(a, b));
        }
    }
}

TEST(GaloisFieldTest, PrimeFieldDirectOperations) {
    GaloisField f;
    // For a prime order the polynomial argument is ignored: 123 goes in, and Polynomial() reports
    // the order, 7.
    ASSERT_TRUE(f.Init(7, 123, 0));
    EXPECT_FALSE(f.IsBinary());
    EXPECT_EQ(f.Polynomial(), 7);
    EXPECT_EQ(f.Add(5, 4), 2);
    // 2 - 5 is -3, which must be lifted into 0..6 as 4.
    EXPECT_EQ(f.Subtract(2, 5), 4);
    EXPECT_EQ(f.Negate(3), 4);
    // Zero must stay 0 and not become 7, which is no element.
    EXPECT_EQ(f.Negate(0), 0);
    EXPECT_EQ(f.MultiplyDirect(3, 5), 1);
    EXPECT_EQ(f.InverseDirect(3), 5);
    EXPECT_EQ(f.DivideDirect(1, 3), 5);
    EXPECT_EQ(f.DivideDirect(6, 2), 3);
    for (int a = 1; a < 7; ++a) {
        EXPECT_EQ(f.MultiplyDirect(a, f.InverseDirect(a)), 1) << a;
    }
}

TEST(GaloisFieldTest, TwoElementField) {
    GaloisField f;
    // Order 2 is both a prime and a power of two; the expected polynomial 2 shows it follows the
    // prime rule.
    ASSERT_TRUE(f.Init(2, 77, 0));
    EXPECT_EQ(f.Order(), 2);
    EXPECT_EQ(f.Polynomial(), 2);
    EXPECT_EQ(f.Generator(), 1);
    // All of GF(2): multiplying is AND, adding is XOR, 1 is its own inverse.
    for (int a = 0; a <= 1; ++a) {
        for (int b = 0; b <= 1; ++b) {
            EXPECT_EQ(f.Multiply(a, b), a & b) << a << " " << b;
            EXPECT_EQ(f.MultiplyDirect(a, b), a & b) << a << " " << b;
            EXPECT_EQ(f.Add(a, b), a ^ b) << a << " " << b;
        }
    }
    EXPECT_EQ(f.Inverse(1), 1);
    EXPECT_EQ(f.InverseDirect(1), 1);
}

TEST(GaloisFieldTest, BadArgumentsAreRefusedAndLeaveTheField) {
    const FieldArgs cases[] = {{1, 0x11D, 2}, {0, 0, 0},         {-4, 0x11D, 2},  {16385, 0x11D, 2},
                               {256, 0, 2},   {256, 0x11D, 256}, {256, 0x11D, -1}};
    for (const FieldArgs& c : cases) {
        // A fresh valid field per case, so the old values read below prove that the refused Init
        // changed nothing.
        GaloisField f = QrField();
        EXPECT_FALSE(f.Init(c.order, c.polynomial, c.generator)) << c.order << " " << c.polynomial;
        EXPECT_EQ(f.Order(), 256);
        EXPECT_EQ(f.Polynomial(), 0x11D);
        EXPECT_EQ(f.Multiply(0x80, 2), 0x1D);
    }
}

TEST(GaloisFieldTest, OutOfRangeElementsGiveZero) {
    const GaloisField f = QrField();
    // 256 is one past the largest element.
    EXPECT_EQ(f.Multiply(256, 3), 0);
    EXPECT_EQ(f.Multiply(-1, 3), 0);
    EXPECT_EQ(f.MultiplyDirect(1 << 20, 3), 0);
    EXPECT_EQ(f.Inverse(300), 0);
    EXPECT_EQ(f.Divide(3, 1000), 0);
    EXPECT_EQ(f.Log(-5), 0);
    // A field without Init has no elements, so even 1 * 1 gives 0.
    GaloisField empty;
    EXPECT_EQ(empty.Exp(3), 0);
    EXPECT_EQ(empty.Multiply(1, 1), 0);
}

}  // namespace
}  // namespace clickvane
