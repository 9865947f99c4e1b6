/*
 * Checks the BMP writer, the format converter and the scaling loader against each other and
 * against values worked out by hand. Bitmaps come from text art or colour blocks, are encoded with
 * BitmapToBmp, and the bytes then go through ConvertPicture or PictureToBitmap. Bad input is
 * expected to give an empty vector or an empty bitmap.
 */
#include "gfx/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/bmp.h"
#include "tests/gfx/test_util.h"

namespace clickvane {
namespace {

using gfx_test::Blocks;
using gfx_test::FromArt;
using gfx_test::ToArt;
using Art = std::vector<std::string>;

int32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is made unsigned before its shift, because 128 or more moved up 24 bits does
    // not fit a signed int. The caller must keep at + 3 inside the vector, since operator[] does
    // not check.
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(PictureTest, BitmapToBmpOfASymbolSizedBitmap) {
    const std::vector<uint8_t> bmp = BitmapToBmp(Bitmap(37, 37, 0xFFFFFF));
    // 54 header bytes plus four for each of the 1369 pixels make 5530. An ASSERT, because the
    // reads below index into the header.
    ASSERT_EQ(bmp.size(), 54u + 37 * 37 * 4);
    EXPECT_EQ(bmp[0], 0x42);
    EXPECT_EQ(bmp[1], 0x4D);
    EXPECT_EQ(Le32At(bmp, 18), 37);
    EXPECT_EQ(Le32At(bmp, 22), 37);
    EXPECT_EQ(Le32At(bmp, 10), 54);
    EXPECT_EQ(Le32At(bmp, 2), static_cast<int32_t>(bmp.size()));
    EXPECT_TRUE(BitmapToBmp(Bitmap()).empty());
}

TEST(PictureTest, ConvertPictureTakesFormatsOneToFive) {
    const Bitmap picture = Blocks(20, 10);
    const std::vector<uint8_t> bmp = BitmapToBmp(picture);
    struct Case {
        int format;
        PictureFormat expected;
    };
    for (const Case& c :
         {Case{1, PictureFormat::Bmp}, Case{2, PictureFormat::Jpeg}, Case{3, PictureFormat::Gif},
          Case{4, PictureFormat::Tiff}, Case{5, PictureFormat::Png}}) {
        SCOPED_TRACE(c.format);
        const std::vector<uint8_t> out = ConvertPicture(bmp, c.format);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(DetectPictureFormat(out), c.expected);
        // The file the format's encoder writes for the decoded picture (the
        // codec tests read each of those back).
        EXPECT_EQ(out, EncodePicture(picture, c.expected));
        // JPEG is lossy, so its pixels need not equal the source.
        if (c.expected != PictureFormat::Jpeg) {
            EXPECT_EQ(DecodePicture(out), picture);
        }
    }
    // Converting back and forth between the lossless formats changes nothing.
    EXPECT_EQ(ConvertPicture(ConvertPicture(ConvertPicture(bmp, 5), 4), 1), bmp);
    for (int format : {0, 6, -1, 1000}) EXPECT_TRUE(ConvertPicture(bmp, format).empty()) << format;
    EXPECT_TRUE(ConvertPicture({}, 5).empty());
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_TRUE(ConvertPicture(text, 1).empty());
}

TEST(PictureTest, PictureToBitmapKeepsOrSetsEachDimension) {
    const Bitmap quad = FromArt({"RG", "BY"});
    const std::vector<uint8_t> png = ConvertPicture(BitmapToBmp(quad), 5);
    struct Case {
        int width, height;
        Art expected;
    };
    // Zero keeps the source size, so 4 x 0 doubles the columns and leaves two rows. Where two
    // pixels shrink to one, the second is expected: 1 x 1 gives the bottom right.
    const Case cases[] = {
        {0, 0, {"RG", "BY"}},
        {4, 4, {"RRGG", "RRGG", "BBYY", "BBYY"}},
        {4, 0, {"RRGG", "BBYY"}},
        {0, 1, {"BY"}},
        {1, 1, {"Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(ToArt(PictureToBitmap(png, c.width, c.height)), c.expected);
    }
    const Bitmap big = PictureToBitmap(BitmapToBmp(Blocks(250, 250)), 230, 230);
    EXPECT_EQ(big.Width(), 230);
    EXPECT_EQ(big.Height(), 230);
    EXPECT_EQ(PictureToBitmap(BitmapToBmp(Blocks(250, 250))), Blocks(250, 250));
}

TEST(PictureTest, PictureToBitmapGivesNoneForBadInput) {
    const std::vector<uint8_t> bmp = BitmapToBmp(Blocks(3, 3));
    EXPECT_TRUE(PictureToBitmap({}, 0, 0).IsEmpty());
    EXPECT_TRUE(PictureToBitmap(bmp, -1, 0).IsEmpty());
    EXPECT_TRUE(PictureToBitmap(bmp, 0, -1).IsEmpty());
    EXPECT_TRUE(PictureToBitmap(bmp, kMaxBitmapSide + 1, 1).IsEmpty());
    // A 3 x 3 picture takes 54 + 36 = 90 bytes, so the cut at 60 leaves a whole header and six
    // bytes of pixels.
    const std::vector<uint8_t> truncated(bmp.begin(), bmp.begin() + 60);
    EXPECT_TRUE(PictureToBitmap(truncated, 0, 0).IsEmpty());
    const std::vector<uint8_t> zeros(100, 0);
    EXPECT_TRUE(PictureToBitmap(zeros, 0, 0).IsEmpty());
}

}  // namespace
}  // namespace clickvane
