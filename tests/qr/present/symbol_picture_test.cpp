#include "qr/present/symbol_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/bmp.h"
#include "gfx/picture.h"
#include "tests/qr/present/present_test_util.h"

namespace clickvane {
namespace {

std::vector<uint8_t> Bmp(const Bitmap& b) {
    return BitmapToBmp(b);
}

TEST(ScaleImage, StretchesWithoutSmoothing) {
    Bitmap source(2, 2);
    source.SetPixel(0, 0, 0x0000FF);
    source.SetPixel(1, 0, 0x00FF00);
    source.SetPixel(0, 1, 0xFF0000);
    source.SetPixel(1, 1, 0xFFFFFF);
    Bitmap scaled = DecodeBmp(ScaleImage(Bmp(source), 6, 4));
    ASSERT_EQ(scaled.Width(), 6);
    ASSERT_EQ(scaled.Height(), 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(scaled.GetPixel(x, y), source.GetPixel(x / 3, y / 2)) << x << "," << y;
        }
    }
}

TEST(ScaleImage, UnusableInputsGiveNothing) {
    const std::vector<uint8_t> good = Bmp(Bitmap(3, 3, 0x123456));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    std::vector<uint8_t> huge = good;
    huge[18] = 0xFF;  // width 0x7FFFFFFF-ish claims
    huge[19] = 0xFF;
    huge[20] = 0xFF;
    huge[21] = 0x7F;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
    } cases[] = {
        {"zero size", good, 0, 0},
        {"negative", good, -3, 4},
        {"too big", good, 40000, 40000},
        {"empty bytes", {}, 5, 5},
        {"truncated", truncated, 5, 5},
        {"hostile width", huge, 5, 5},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ScaleImage(c.bytes, c.width, c.height).empty());
    }
}

TEST(ComposeSymbolPicture, SymbolCornerLandsOnePixelBeforeTheCentre) {
    // A 400 x 400 fill and a symbol of 300: corner at (49, 49). A white symbol
    // over a black fill shows exactly where it went.
    const std::vector<uint8_t> fill = Bmp(Bitmap(400, 400, 0x000000));
    const std::vector<uint8_t> symbol = Bmp(Bitmap(300, 300, 0xFFFFFF));
    Bitmap out = DecodeBmp(ComposeSymbolPicture(fill, symbol, 0xFFFFFF, 0, 0, false, {}, 37, 37));
    ASSERT_EQ(out.Width(), 400);
    ASSERT_EQ(out.Height(), 400);
    EXPECT_EQ(out.GetPixel(48, 49), 0u);
    EXPECT_EQ(out.GetPixel(49, 48), 0u);
    EXPECT_EQ(out.GetPixel(49, 49), 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(348, 348), 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(349, 348), 0u);
    EXPECT_EQ(out.GetPixel(348, 349), 0u);
}

TEST(ComposeSymbolPicture, DarkPixelsShowTheFillAndOffsetsMoveTheSymbol) {
    const Bitmap fillBitmap = testutil::Gradient(40, 30);
    Bitmap symbolBitmap(10, 10, 0xFFFFFF);
    FillRect(symbolBitmap, Rect{2, 3, 6, 8}, 0x000000);
    Bitmap out = DecodeBmp(ComposeSymbolPicture(Bmp(fillBitmap), Bmp(symbolBitmap), 0xFFFFFF, 5, -4,
                                                false, {}, 10, 10));
    // (40 - 10) / 2 - 1 + 5 = 19, (30 - 10) / 2 - 1 - 4 = 5
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            Colour want = fillBitmap.GetPixel(x, y);
            if (x >= 19 && x < 29 && y >= 5 && y < 15) {
                want |= symbolBitmap.GetPixel(x - 19, y - 5);
            }
            ASSERT_EQ(out.GetPixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(ComposeSymbolPicture, NoiseBitsFollowTilesRowByRowAndWrapBeforeTheLastBit) {
    // Fill 8 x 8 black, symbol 2 x 2 white of 2 modules (u = t = 1) at (2, 2).
    // The grid starts at (0, 0); tiles run x = 0..8 (9 per row) and rows
    // y = 0..8. The inside test (tx > 2 and tx < 2.5) admits no tile, so every
    // tile takes a bit. Eight bytes give 63 usable bits: tile 63 reuses bit 1.
    std::vector<uint8_t> bytes(8, 0);
    bytes[0] = 0x01;  // bit 1
    bytes[1] = 0x04;  // bit 11
    const std::vector<uint8_t> fill = Bmp(Bitmap(8, 8, 0x000000));
    const std::vector<uint8_t> symbol = Bmp(Bitmap(2, 2, 0xFFFFFF));
    Bitmap out = DecodeBmp(ComposeSymbolPicture(fill, symbol, 0x0000FF, 0, 0, true, bytes, 2, 2));
    ASSERT_EQ(out.Width(), 8);
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (out.GetPixel(x, y) == 0x0000FFu) {
                lit.emplace_back(x, y);
            }
        }
    }
    // Tile 0 -> (0, 0); tile 10 (bit 11) -> (1, 1); tile 63 -> (0, 7).
    EXPECT_EQ(lit, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {0, 7}}));
    // The symbol itself is white, ORed over black.
    EXPECT_EQ(out.GetPixel(2, 2), 0xFFFFFFu);
}

TEST(ComposeSymbolPicture, InsideTestLeavesTheOuterRingToTheNoise) {
    // Symbol 20 x 20 of 10 modules (tiles 2 x 2) at (9, 9) in a 40 x 40 fill;
    // all noise bits 1. Tiles inside: tx > 9, tx < 9 + 20 - 3 = 26 (and the
    // same for ty < 9 + 20 - 2 = 27): the symbol's outer ring gets tiles.
    const std::vector<uint8_t> bytes(64, 0xFF);
    const std::vector<uint8_t> fill = Bmp(Bitmap(40, 40, 0x000000));
    const std::vector<uint8_t> symbol = Bmp(Bitmap(20, 20, 0x000000));
    Bitmap out = DecodeBmp(ComposeSymbolPicture(fill, symbol, 0x00FF00, 0, 0, true, bytes, 10, 10));
    // Grid origin: 9 + 2 * floor(-9 / 2) = -1; tiles at -1, 1, 3, ...
    EXPECT_EQ(out.GetPixel(9, 9), 0x00FF00u);    // tile at 9 is not inside (tx > 9 fails)
    EXPECT_EQ(out.GetPixel(11, 11), 0u);         // tile at 11 is inside
    EXPECT_EQ(out.GetPixel(25, 25), 0u);         // tile at 25 is inside
    EXPECT_EQ(out.GetPixel(27, 11), 0x00FF00u);  // tile at 27 is not (27 >= 26)
    EXPECT_EQ(out.GetPixel(11, 27), 0x00FF00u);  // row at 27 is not (27 >= 27)
    EXPECT_EQ(out.GetPixel(0, 0), 0x00FF00u);
}

TEST(ComposeSymbolPicture, UnreadablePartsGiveNothing) {
    const std::vector<uint8_t> good = Bmp(Bitmap(10, 10, 0));
    const std::vector<uint8_t> bad = {'B', 'M', 1, 2, 3};
    EXPECT_TRUE(ComposeSymbolPicture(bad, good, 0, 0, 0, false, {}, 1, 1).empty());
    EXPECT_TRUE(ComposeSymbolPicture(good, bad, 0, 0, 0, false, {}, 1, 1).empty());
    EXPECT_TRUE(ComposeSymbolPicture({}, {}, 0, 0, 0, true, {}, 0, 0).empty());
    // Zero modules or no noise bytes: no tiles, no failure.
    EXPECT_FALSE(ComposeSymbolPicture(good, good, 0, 0, 0, true, {}, 0, 0).empty());
    EXPECT_FALSE(ComposeSymbolPicture(good, good, 0, 1 << 30, -(1 << 30), true,
                                      std::vector<uint8_t>{0xFF}, 1, 1)
                     .empty());
}

TEST(OverlayLogo, CopiesTheLogoUnscaledAtTheCentrePlusOffsets) {
    const Bitmap base = testutil::Gradient(20, 15);
    const Bitmap logo(5, 4, 0x0000FF);
    struct Case {
        int ox, oy, x, y;
    } cases[] = {
        {0, 0, 7, 5},  // (20 - 5) / 2 = 7.5 -> 7, (15 - 4) / 2 = 5.5 -> 5
        {3, -2, 10, 3},
        {-9, -7, -1, -1},  // partly outside: clipped (7.5 - 9 = -1.5 -> -1)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ox) + "," + std::to_string(c.oy));
        Bitmap out = DecodeBmp(OverlayLogo(Bmp(base), Bmp(logo), c.ox, c.oy));
        ASSERT_EQ(out.Width(), 20);
        ASSERT_EQ(out.Height(), 15);
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inLogo = x >= c.x && x < c.x + 5 && y >= c.y && y < c.y + 4;
                ASSERT_EQ(out.GetPixel(x, y), inLogo ? 0x0000FFu : base.GetPixel(x, y))
                    << x << "," << y;
            }
        }
    }
    // An unreadable logo leaves the base as it is; an unreadable base gives nothing.
    EXPECT_EQ(DecodeBmp(OverlayLogo(Bmp(base), {}, 0, 0)), base);
    EXPECT_TRUE(OverlayLogo({}, Bmp(logo), 0, 0).empty());
}

TEST(NoiseBits, CycleSkipsTheLastBit) {
    const std::vector<uint8_t> bytes = {0b10000001, 0b01000000};
    NoiseBits bits(bytes);
    std::string seen;
    for (int i = 0; i < 30; ++i) {
        seen += bits.Next() ? '1' : '0';
    }
    // 15 usable bits: 1000000 1 0000001 then again.
    EXPECT_EQ(seen, "100000010000001100000010000001");

    NoiseBits skipped(bytes);
    skipped.Skip(15 * 1000 + 7);
    NoiseBits walked(bytes);
    for (int i = 0; i < 7; ++i) {
        walked.Next();
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(skipped.Next(), walked.Next()) << i;
    }
    NoiseBits none({});
    EXPECT_FALSE(none.Next());
}

TEST(TruncToInt, TruncatesTowardZeroAndClamps) {
    EXPECT_EQ(TruncToInt(-2.5), -2);
    EXPECT_EQ(TruncToInt(2.9), 2);
    EXPECT_EQ(TruncToInt(-0.5), 0);
    EXPECT_EQ(TruncToInt(1e300), 1 << 29);
    EXPECT_EQ(TruncToInt(-1e300), -(1 << 29));
    EXPECT_EQ(TruncToInt(std::nan("")), 0);
}

}  // namespace
}  // namespace clickvane
