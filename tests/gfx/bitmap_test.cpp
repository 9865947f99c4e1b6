/*
 * Checks the bitmap code's pixel rules by drawing on tiny bitmaps and comparing the result with
 * pictures made of one letter per pixel, "." being black. Sources come from FromArt, Quad or
 * Matrix, one drawing call acts on a target, and ToArt or GetPixel reads the target back. The
 * tests move from sizes and single pixels through fills and stretched copies to indexed matrices
 * and resizing. The stretch tests share one sampling rule: target pixel i of dw reads source
 * position sx + (2i + 1) * sw / (2 * dw), rounded down. Each test builds its own bitmaps, so they
 * can run in any order.
 */
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/gfx/test_util.h"

namespace clickvane {
namespace {

using gfx_test::FromArt;
using gfx_test::ToArt;
using Art = std::vector<std::string>;

// There is a limit on the area as well as on each side: 8192 x 4096 (33,554,432 pixels) is
// accepted and one more row is refused.
TEST(BitmapTest, SizesAreAcceptedOnlyWithinTheLimits) {
    struct Case {
        int width, height;
        bool made;
    };
    const Case cases[] = {
        {1, 1, true},
        {37, 37, true},
        {kMaxBitmapSide, 1, true},
        {1, kMaxBitmapSide, true},
        {8192, 4096, true},
        {0, 5, false},
        {5, 0, false},
        {-1, 3, false},
        {3, -1, false},
        {kMaxBitmapSide + 1, 1, false},
        {8192, 4097, false},
        {INT_MAX, INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(IsAcceptableBitmapSize(c.width, c.height), c.made);
        // Only accepted sizes above 1,048,576 pixels skip construction, and their size check has
        // already run. Refused sizes go on to the constructor, which must give an empty bitmap
        // with both sides 0 rather than fail.
        if (c.made && int64_t{c.width} * c.height > (1 << 20))
            continue;  // spare the memory of the largest
        const Bitmap b(c.width, c.height);
        EXPECT_EQ(!b.IsEmpty(), c.made);
        EXPECT_EQ(b.Width(), c.made ? c.width : 0);
        EXPECT_EQ(b.Height(), c.made ? c.height : 0);
        // Pixels are packed without row padding, unlike the indexed rows further down.
        EXPECT_EQ(b.Pixels().size(), c.made ? static_cast<size_t>(c.width) * c.height : 0u);
    }
}

TEST(BitmapTest, NewBitmapIsBlackOrTheFillAndPixelsAreBgrx) {
    const Bitmap black(3, 2);
    for (uint32_t p : black.Pixels()) EXPECT_EQ(p, 0u);
    // A Colour keeps red in its low byte, while a stored pixel keeps blue there, so 0x00112233 is
    // stored as 0x00332211.
    Bitmap filled(2, 2, 0x00112233);  // red 0x33, green 0x22, blue 0x11
    EXPECT_EQ(filled.GetPixel(1, 1), 0x00112233u);
    EXPECT_EQ(filled.Pixels()[0], 0x00332211u);
    // Reads the pixel in memory order. The expected blue, green, red, zero sequence follows from
    // the stored value only on a little-endian machine.
    const auto* bytes = reinterpret_cast<const uint8_t*>(filled.Pixels().data());
    EXPECT_EQ(bytes[0], 0x11);  // blue
    EXPECT_EQ(bytes[1], 0x22);  // green
    EXPECT_EQ(bytes[2], 0x33);  // red
    EXPECT_EQ(bytes[3], 0x00);
    // The conversion swaps the red and blue bytes and leaves green alone, so converting back
    // restores the value.
    EXPECT_EQ(ColourToPixel(0x00ABCDEF), 0x00EFCDABu);
    EXPECT_EQ(PixelToColour(ColourToPixel(0x00ABCDEF)), 0x00ABCDEFu);
}

TEST(BitmapTest, PixelAccessOutsideTheBitmapIsRefused) {
    // White shows up stray writes: a refused SetPixel that still wrote its 0 would leave a black
    // pixel in the picture compared below.
    Bitmap b(2, 2, 0xFFFFFF);
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT_MIN, INT_MAX}}) {
        EXPECT_EQ(b.GetPixel(x, y), Bitmap::kInvalidColour);
        EXPECT_FALSE(b.SetPixel(x, y, 0));
    }
    EXPECT_TRUE(b.SetPixel(1, 0, 0x0000FF));
    EXPECT_EQ(ToArt(b), (Art{"WR", "WW"}));
    Bitmap none;
    EXPECT_EQ(none.GetPixel(0, 0), Bitmap::kInvalidColour);
    EXPECT_FALSE(none.SetPixel(0, 0, 0));
}

// A Rect is left, top, right, bottom, with right and bottom excluded: {1, 1, 3, 2} paints columns
// 1 and 2 of row 1 only. An inverted rectangle counts as empty and is not turned round. From
// INT_MIN to INT_MAX the width does not fit an int, so the edges have to be clipped before any
// size is taken from them.
TEST(BitmapTest, FillRectClipsToTheBitmap) {
    struct Case {
        const char* name;
        Rect rect;
        Art expected;
    };
    const Case cases[] = {
        {"inside", {1, 1, 3, 2}, {"....", ".RR.", "...."}},
        {"whole", {0, 0, 4, 3}, {"RRRR", "RRRR", "RRRR"}},
        {"negative corner", {-5, -5, 2, 1}, {"RR..", "....", "...."}},
        {"oversized", {2, 1, 100, 100}, {"....", "..RR", "..RR"}},
        {"everything and more", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {"RRRR", "RRRR", "RRRR"}},
        {"empty width", {1, 0, 1, 3}, {"....", "....", "...."}},
        {"inverted", {3, 2, 1, 0}, {"....", "....", "...."}},
        {"right of bitmap", {4, 0, 9, 3}, {"....", "....", "...."}},
        {"above bitmap", {0, -3, 4, 0}, {"....", "....", "...."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b(4, 3);
        const bool drew = FillRect(b, c.rect, 0x0000FF);
        EXPECT_EQ(ToArt(b), c.expected);
        // True exactly when some pixel was painted.
        const Art blank = {"....", "....", "...."};
        EXPECT_EQ(drew, c.expected != blank);
    }
    Bitmap none;
    EXPECT_FALSE(FillRect(none, {0, 0, 1, 1}, 0));
}

// A 2 x 2 source: R G over B Y.
Bitmap Quad() {
    // Four different colours, so a mirrored copy or swapped axes would change the expected
    // picture.
    return FromArt({"RG", "BY"});
}

TEST(BitmapTest, StretchBltMapsEachTargetPixelToTheSourcePixelUnderItsCentre) {
    struct Case {
        const char* name;
        // The first four numbers place the target rectangle, the next four the source rectangle,
        // both as position and size.
        int dx, dy, dw, dh;
        int sx, sy, sw, sh;
        Art expected;  // on a 6 x 4 black target
    };
    // Clipping must not shift the sampling. With the target at -1 and 2 source columns over 4,
    // visible column 0 is i = 1 and reads 3 * 2 / 8 = 0.75, column 0 (R); visible column 1 is i =
    // 2 and reads 1.25, column 1 (G).
    const Case cases[] = {
        {"copy 1:1", 1, 1, 2, 2, 0, 0, 2, 2, {"......", ".RG...", ".BY...", "......"}},
        {"integer 3x by 2x", 0, 0, 6, 4, 0, 0, 2, 2, {"RRRGGG", "RRRGGG", "BBBYYY", "BBBYYY"}},
        // 2 -> 5 columns: centres at 0.2, 0.6, 1.0, 1.4, 1.8 source columns; 2 -> 1
        // row: the centre is source row 1.0.
        {"non-integer 2.5x", 0, 0, 5, 1, 0, 0, 2, 2, {"BBYYY.", "......", "......", "......"}},
        {"one source pixel", 0, 0, 3, 2, 1, 1, 1, 1, {"YYY...", "YYY...", "......", "......"}},
        {"negative position clipped",
         -1,
         -1,
         4,
         4,
         0,
         0,
         2,
         2,
         {"RGG...", "BYY...", "BYY...", "......"}},
        {"past the right and bottom",
         4,
         2,
         4,
         4,
         0,
         0,
         2,
         2,
         {"......", "......", "....RR", "....RR"}},
        {"wholly outside", 6, 0, 2, 2, 0, 0, 2, 2, {"......", "......", "......", "......"}},
        // Source columns -1 and 2 do not exist: those target pixels stay as they were.
        {"source partly outside",
         0,
         0,
         4,
         1,
         -1,
         0,
         4,
         1,
         {".RG...", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap target(6, 4);
        // True means the request was valid, not that something was painted: the "wholly outside"
        // case also returns true. FillRect differs, returning false when no pixel changes.
        EXPECT_TRUE(StretchBlt(target, c.dx, c.dy, c.dw, c.dh, Quad(), c.sx, c.sy, c.sw, c.sh));
        EXPECT_EQ(ToArt(target), c.expected);
    }
}

// Shrinking picks single pixels and never averages. Row 1 "CMWo" gives M and o, row 3 "YCMW" gives
// C and W, and the other twelve source pixels have no effect.
TEST(BitmapTest, StretchBltShrinksBySampling) {
    const Bitmap source = FromArt({"RGBY", "CMWo", "gRGB", "YCMW"});
    Bitmap target(2, 2);
    // Centres of the 2 target pixels fall on source columns/rows 1 and 3.
    EXPECT_TRUE(StretchBlt(target, 0, 0, 2, 2, source, 0, 0, 4, 4));
    EXPECT_EQ(ToArt(target), (Art{"Mo", "CW"}));
}

TEST(BitmapTest, StretchBltRefusesEmptySizesAndEmptyBitmaps) {
    struct Case {
        int dw, dh, sw, sh;
    };
    // Each case spoils one size and keeps the other three valid. A negative size is refused, not
    // taken as a request to mirror.
    for (const Case& c : {Case{0, 2, 2, 2}, Case{2, 0, 2, 2}, Case{2, 2, 0, 2}, Case{2, 2, 2, 0},
                          Case{-2, 2, 2, 2}, Case{2, 2, -2, 2}}) {
        Bitmap target(3, 3, 0xFFFFFF);
        EXPECT_FALSE(StretchBlt(target, 0, 0, c.dw, c.dh, Quad(), 0, 0, c.sw, c.sh));
        EXPECT_EQ(ToArt(target), (Art{"WWW", "WWW", "WWW"}));
    }
    Bitmap target(2, 2);
    Bitmap none;
    EXPECT_FALSE(StretchBlt(target, 0, 0, 2, 2, none, 0, 0, 2, 2));
    EXPECT_FALSE(StretchBlt(none, 0, 0, 2, 2, Quad(), 0, 0, 2, 2));
}

TEST(BitmapTest, StretchBltSurvivesExtremeCoordinates) {
    Bitmap target(3, 3);
    // Far-away and enormous rectangles must neither overflow nor walk outside.
    EXPECT_TRUE(StretchBlt(target, INT_MIN, INT_MIN, INT_MAX, INT_MAX, Quad(), 0, 0, 2, 2));
    // The far edge here is INT_MAX + INT_MAX = 4,294,967,294, beyond a 32-bit int, so edges need
    // wider arithmetic.
    EXPECT_TRUE(StretchBlt(target, INT_MAX, INT_MAX, INT_MAX, INT_MAX, Quad(), 0, 0, 2, 2));
    EXPECT_TRUE(StretchBlt(target, 0, 0, 3, 3, Quad(), INT_MAX, INT_MAX, INT_MAX, INT_MAX));
    EXPECT_TRUE(StretchBlt(target, 0, 0, 3, 3, Quad(), INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    // A source starting at INT_MIN samples INT_MIN + (2i + 1) * INT_MAX / 6: all
    // outside, nothing drawn. A target reaching far past the bitmap samples column
    // and row 0 for every visible pixel.
    Bitmap covered(3, 3);
    // Visible column 2 is i = 3 and reads 7 * 2 / (2 * INT_MAX), which rounds down to 0, hence red
    // throughout.
    EXPECT_TRUE(StretchBlt(covered, -1, -1, INT_MAX, INT_MAX, Quad(), 0, 0, 2, 2));
    EXPECT_EQ(ToArt(covered), (Art{"RRR", "RRR", "RRR"}));
}

TEST(BitmapTest, OrCombinesBitwiseSoWhiteStaysAndBlackShowsTheTarget) {
    // The symbol over a fill: white modules stay white, black modules let the
    // fill through, other colours mix bit by bit.
    Bitmap target = FromArt({"RGBg", "RGBg"});
    const Bitmap symbol = FromArt({"W..R", "WWGB"});
    EXPECT_TRUE(StretchBlt(target, 0, 0, 4, 2, symbol, 0, 0, 4, 2, RasterOp::Or));
    EXPECT_EQ(target.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(target.GetPixel(1, 0), 0x00FF00u);
    EXPECT_EQ(target.GetPixel(2, 0), 0xFF0000u);
    EXPECT_EQ(target.GetPixel(3, 0), 0x8080FFu);  // grey | red
    EXPECT_EQ(target.GetPixel(2, 1), 0xFFFF00u);  // blue | green = cyan
    EXPECT_EQ(target.GetPixel(3, 1), 0xFF8080u);  // grey | blue
    Bitmap copy = FromArt({"RG"});
    // Without a raster operation the source replaces the target, so black overwrites the red that
    // Or would have kept.
    EXPECT_TRUE(BitBlt(copy, 0, 0, 2, 1, FromArt({".W"}), 0, 0));
    EXPECT_EQ(ToArt(copy), (Art{".W"}));
}

// A 5 x 5 module matrix stored like the encoder's: rows of 5 + 3 bytes.
std::vector<uint8_t> Matrix() {
    const char* rows[] = {"10101", "01010", "11100", "00011", "10001"};
    std::vector<uint8_t> bits(8 * 5, 0);
    for (int y = 0; y < 5; ++y) {
        // The step from row to row is 8, not 5: row 1 starts at byte 8, and bytes 5 to 7 of each
        // row stay 0 as padding.
        for (int x = 0; x < 5; ++x) bits[y * 8 + x] = rows[y][x] == '1' ? 1 : 0;
    }
    return bits;
}

TEST(BitmapTest, IndexedBitsDrawAMatrixWithItsColourTable) {
    const std::vector<uint8_t> bits = Matrix();
    const std::vector<Colour> table = {0xFFFFFF, 0x000000};  // light, dark
    // A negative height means the first stored row is the top row. Index 1 selects the second
    // table entry, so a 1 in the matrix is drawn black.
    IndexedBits source{5, -5, bits, table};
    EXPECT_EQ(IndexedRowStride(5), 8);

    // Margins left 2, top 1, right 0, bottom 3, one pixel per module.
    Bitmap framed(7, 9, 0xFFFFFF);
    EXPECT_TRUE(StretchIndexedBits(framed, 2, 1, 5, 5, source, 0, 0, 5, 5));
    EXPECT_EQ(ToArt(framed), (Art{"WWWWWWW", "WW.W.W.", "WWW.W.W", "WW...WW", "WWWWW..", "WW.WWW.",
                                  "WWWWWWW", "WWWWWWW", "WWWWWWW"}));

    // Two pixels per module, and the same bits read bottom-up (positive height).
    Bitmap big(4, 4);
    // Only the top left 2 x 2 modules, "10" over "01", are read, each covering 2 x 2 target
    // pixels.
    EXPECT_TRUE(StretchIndexedBits(big, 0, 0, 4, 4, source, 0, 0, 2, 2));
    EXPECT_EQ(ToArt(big), (Art{"..WW", "..WW", "WW..", "WW.."}));
    IndexedBits bottomUp{5, 5, bits, table};
    Bitmap flipped(5, 1);
    // Source row 0 counts from the top of the picture, so with a positive height of 5 it is stored
    // row 4.
    EXPECT_TRUE(StretchIndexedBits(flipped, 0, 0, 5, 1, bottomUp, 0, 0, 5, 1));
    EXPECT_EQ(ToArt(flipped), (Art{".WWW."}));  // stored last row "10001" is the top row

    // OR with the table: light (white) stays, dark lets the target through.
    Bitmap fill(5, 1, 0x0000FF);
    EXPECT_TRUE(StretchIndexedBits(fill, 0, 0, 5, 1, source, 0, 0, 5, 1, RasterOp::Or));
    EXPECT_EQ(ToArt(fill), (Art{"RWRWR"}));
}

// The table has two entries, so indices 2 and 255 fall past its end. They are painted black over
// the green instead of being skipped, and do not make the call fail.
TEST(BitmapTest, IndexedBitsBeyondTheTableAreBlackAndBadDescriptionsDrawNothing) {
    const std::vector<uint8_t> bits = {0, 1, 2, 255};
    const std::vector<Colour> table = {0xFFFFFF, 0x0000FF};
    Bitmap b(4, 1, 0x00FF00);
    EXPECT_TRUE(StretchIndexedBits(b, 0, 0, 4, 1, IndexedBits{4, 1, bits, table}, 0, 0, 4, 1));
    EXPECT_EQ(ToArt(b), (Art{"WR.."}));

    struct Case {
        const char* name;
        IndexedBits source;
    };
    const std::vector<uint8_t> shortBits(7, 1);  // a 5-wide row needs 8 bytes
    // The data must hold stride times the absolute height: 4 wide and -2 high needs 8 bytes, and
    // only 4 are there. A negative width is refused, although a negative height is a valid row
    // order.
    const Case bad[] = {
        {"rows shorter than declared", {5, 1, shortBits, table}},
        {"two rows declared, one present", {4, -2, bits, table}},
        {"zero width", {0, 1, bits, table}},
        {"negative width", {-4, 1, bits, table}},
        {"zero height", {4, 0, bits, table}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        Bitmap untouched(4, 1, 0x00FF00);
        EXPECT_FALSE(StretchIndexedBits(untouched, 0, 0, 4, 1, c.source, 0, 0, 4, 1));
        EXPECT_EQ(ToArt(untouched), (Art{"GGGG"}));
    }
}

TEST(BitmapTest, ResizeBitmapKeepsAZeroDimensionAndRefusesNegativeOnes) {
    const Bitmap source = Quad();
    EXPECT_EQ(ToArt(ResizeBitmap(source, 0, 0)), (Art{"RG", "BY"}));
    EXPECT_EQ(ToArt(ResizeBitmap(source, 4, 0)), (Art{"RRGG", "BBYY"}));
    // Going from two rows to one samples at 1 * 2 / 2 = 1, so the lower row is the one kept.
    EXPECT_EQ(ToArt(ResizeBitmap(source, 0, 1)), (Art{"BY"}));
    // Failure is reported as an empty bitmap, which callers have to test for; an empty source
    // gives the same result.
    EXPECT_TRUE(ResizeBitmap(source, -1, 2).IsEmpty());
    EXPECT_TRUE(ResizeBitmap(source, 2, kMaxBitmapSide + 1).IsEmpty());
    EXPECT_TRUE(ResizeBitmap(Bitmap(), 2, 2).IsEmpty());
}

}  // namespace
}  // namespace clickvane
