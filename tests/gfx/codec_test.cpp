/*
 * Round-trip tests of the picture encoders and decoders: a picture is encoded in memory, decoded
 * again and compared. Where gfx_test::kForeignReader is set, the encoded bytes also go to a file
 * in a temporary directory for ImageMagick to read. The kFormats table drives the tests that loop
 * over the formats. The kVariants table runs the other way, with ImageMagick writing and our
 * decoders reading. Without the foreign reader the in-memory checks still run and the variant
 * tests are skipped.
 */
#include "gfx/codec/codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gfx/bmp.h"
#include "tests/gfx/test_util.h"

namespace clickvane {
namespace {

using gfx_test::Blocks;
using gfx_test::Gradient;
using gfx_test::Identify;
using gfx_test::ImageMagickPixels;
using gfx_test::MaxChannelDifference;
using gfx_test::Quote;
using gfx_test::RunCommand;
using gfx_test::TempDir;
using gfx_test::WriteFile;

// One row per format that EncodePicture can write; the loops over kFormats put name into the
// failure trace.
struct FormatCase {
    const char* name;
    PictureFormat format;
    // Compared with the first word of Identify's answer, so it must be spelled as ImageMagick
    // reports it, for example BMP3 for a BMP file.
    const char* imageMagickName;
    const char* extension;
    bool lossless;  // for a picture of at most 256 colours
};

// Ico is absent because EncodePicture returns nothing for it, which
// EncodersRefuseWhatTheyCannotWrite checks.
const FormatCase kFormats[] = {
    {"bmp", PictureFormat::Bmp, "BMP3", "bmp", true},
    {"png", PictureFormat::Png, "PNG", "png", true},
    {"tiff", PictureFormat::Tiff, "TIFF", "tif", true},
    {"gif", PictureFormat::Gif, "GIF", "gif", true},
    {"jpeg", PictureFormat::Jpeg, "JPEG", "jpg", false},
};

TEST(CodecTest, EveryFormatReadsBackWithOurDecoderAndWithImageMagick) {
    // Fatal, so that a machine without ImageMagick fails the test instead of passing with half of
    // the checks left out.
    if (gfx_test::kForeignReader) {
        ASSERT_TRUE(gfx_test::HaveImageMagick()) << "ImageMagick (identify, convert) is needed";
    }
    TempDir dir;
    // Odd sizes catch row padding and strip mistakes.
    const Bitmap picture = Blocks(37, 23);
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> bytes = EncodePicture(picture, f.format);
        ASSERT_FALSE(bytes.empty());
        // DecodePicture gets only the bytes, so the format has to be recognisable from the content
        // alone.
        EXPECT_EQ(DetectPictureFormat(bytes), f.format);

        const Bitmap ours = DecodePicture(bytes);
        ASSERT_EQ(ours.Width(), 37);
        ASSERT_EQ(ours.Height(), 23);
        // JPEG's fidelity is checked on a smooth picture below; saturated 3-pixel
        // blocks are its worst case and only show here that both readers agree.
        if (f.lossless) {
            EXPECT_EQ(ours, picture);
        }
        if (!gfx_test::kForeignReader)
            continue;

        const auto file = dir / (std::string("picture.") + f.extension);
        ASSERT_TRUE(WriteFile(file, bytes));
        // For the PNG row, Identify has to answer "PNG 37 23".
        EXPECT_EQ(Identify(file), std::string(f.imageMagickName) + " 37 23");
        const Bitmap theirs = ImageMagickPixels(file, 37, 23);
        ASSERT_FALSE(theirs.IsEmpty());
        // The same file read by an independent reader gives the same pixels (JPEG
        // decoders may differ by rounding).
        EXPECT_LE(MaxChannelDifference(ours, theirs), f.lossless ? 0 : 2);
    }
}

// Paints a picture with a known number of colours and reads the bit depth and colour type straight
// from the file. The counts sit on both sides of each step: 2 and 3, 4 and 5, 16 and 17, 256 and
// 257.
TEST(CodecTest, PngTakesTheSmallestPaletteThatHoldsTheColours) {
    struct Case {
        int colours;
        int depth;       // IHDR bit depth
        int colourType;  // 3 palette, 2 RGB
    };
    // 17 colours would fit in 5 bits, but PNG palette indices have 1, 2, 4 or 8, so the depth
    // jumps from 4 to 8. 257 colours no longer fit a palette, and the picture becomes RGB.
    const Case cases[] = {{1, 1, 3},  {2, 1, 3},  {3, 2, 3},   {4, 2, 3},  {5, 4, 3},
                          {16, 4, 3}, {17, 8, 3}, {256, 8, 3}, {257, 8, 2}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        // 37 pixels per row: the last byte of a packed row is partly padding.
        Bitmap picture(37, 23);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                // The 37 * 23 = 851 pixels run through all indices even in the case of 257, so no
                // colour is left out.
                const uint32_t index = static_cast<uint32_t>(y * 37 + x) % c.colours;
                // Different indices below 257 give different colours, so the picture holds exactly
                // c.colours of them. Index 1 gives 0x010307 + 0x123456 = 0x13375D, index 3 gives
                // 0x030915.
                picture.Row(y)[x] = (index * 0x010307u + 0x123456u * (index % 3)) & 0x00FFFFFFu;
            }
        }
        const std::vector<uint8_t> bytes = EncodePng(picture);
        // Guards the two reads below. The 8-byte signature, the chunk's length and type (4 bytes
        // each) and the width and height (4 bytes each) put the bit depth at offset 24 and the
        // colour type at 25.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], c.depth);
        EXPECT_EQ(bytes[25], c.colourType);
        EXPECT_EQ(DecodePng(bytes), picture);
        if (!gfx_test::kForeignReader)
            continue;
        const auto file = dir / ("colours" + std::to_string(c.colours) + ".png");
        ASSERT_TRUE(WriteFile(file, bytes));
        EXPECT_EQ(MaxChannelDifference(ImageMagickPixels(file, 37, 23), picture), 0);
    }
}

// EncodePngStretched must give the very file that ResizeBitmap followed by EncodePng gives, so
// callers can swap one path for the other.
TEST(CodecTest, PngOfAStretchIsTheFileOfTheStretchedBitmap) {
    // Few colours (palette of 1, 2 or 8 bits) and many (RGB), stretched up by
    // whole and fractional factors, down, and differently on each axis.
    Bitmap twoColours(5, 4, 0xFFFFFF);
    twoColours.SetPixel(1, 2, 0x000000);
    twoColours.SetPixel(4, 0, 0x000000);
    // 5 x 4 to 55 x 44 is a whole factor of 11, to 37 x 23 it is 7.4 across and 5.75 down. The
    // blocks grow by 10 across but by about 4.8 down, which catches a mix-up of the axes.
    struct Case {
        const char* name;
        Bitmap source;
        int width;
        int height;
    } cases[] = {
        {"two colours x11", twoColours, 55, 44},     {"two colours fractional", twoColours, 37, 23},
        {"blocks up", Blocks(37, 23), 370, 111},     {"blocks down", Blocks(37, 23), 10, 7},
        {"many colours", Gradient(80, 60), 123, 45}, {"one pixel", Bitmap(1, 1, 0x336699), 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap stretched = ResizeBitmap(c.source, c.width, c.height);
        const std::vector<uint8_t> bytes = EncodePngStretched(c.source, c.width, c.height);
        EXPECT_EQ(DecodePng(bytes), stretched);
        // Stricter than the comparison of pixels: equal pixels could still come from a different
        // palette order, row filter or compression.
        EXPECT_EQ(bytes, EncodePng(stretched));
    }
    // A side of zero, a negative side and a side one past the limit are refused with an empty
    // result. The other side of the last case is 1, so it tests the length of a side and not the
    // number of pixels.
    for (const auto& [width, height] : {std::pair{0, 5}, {5, -1}, {kMaxBitmapSide + 1, 1}}) {
        EXPECT_TRUE(EncodePngStretched(twoColours, width, height).empty())
            << width << "x" << height;
    }
    EXPECT_TRUE(EncodePngStretched(Bitmap(), 10, 10).empty());
}

// Encodes the same picture twice and compares the bytes, which would differ if leftover buffer
// content got into the file.
TEST(CodecTest, EncodingIsDeterministic) {
    const Bitmap picture = Gradient(64, 48);
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(EncodePicture(picture, f.format), EncodePicture(picture, f.format));
    }
}

// With more than 256 colours a palette no longer suffices. BMP, PNG and TIFF must still return
// each pixel unchanged, while GIF has to reduce the colours and is judged by bounds.
TEST(CodecTest, ManyColoursSurviveLosslessFormatsAndGifQuantisesThem) {
    const Bitmap picture = Gradient(80, 60);
    std::set<uint32_t> colours(picture.Pixels().begin(), picture.Pixels().end());
    // Guards the test itself: with 256 colours or fewer GIF could keep them all, and the bounds
    // below would say nothing about quantising.
    ASSERT_GT(colours.size(), 256u);
    for (PictureFormat format : {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Tiff}) {
        EXPECT_EQ(DecodePicture(EncodePicture(picture, format)), picture);
    }
    const Bitmap gif = DecodeGif(EncodeGif(picture));
    ASSERT_EQ(gif.Width(), 80);
    ASSERT_EQ(gif.Height(), 60);
    std::set<uint32_t> gifColours(gif.Pixels().begin(), gif.Pixels().end());
    EXPECT_LE(gifColours.size(), 256u);
    EXPECT_GT(gifColours.size(), 32u);  // a real palette, not a handful of colours
    // giflib's median cut works on 5 bits per channel; no pixel strays far.
    EXPECT_LE(MaxChannelDifference(gif, picture), 48);
    // A bound on the mean beside the one on the maximum, which alone would let the whole picture
    // be off by 48.
    EXPECT_LE(gfx_test::MeanChannelDifferenceCenti(gif, picture), 800);
    const Bitmap jpeg = DecodeJpeg(EncodeJpeg(picture));
    EXPECT_LE(MaxChannelDifference(jpeg, picture),
              12);  // a smooth picture keeps close at quality 75
}

// An encoder reports refusal by returning an empty vector, so callers have to test for that before
// they write a file.
TEST(CodecTest, EncodersRefuseWhatTheyCannotWrite) {
    const Bitmap none;
    for (const FormatCase& f : kFormats)
        EXPECT_TRUE(EncodePicture(none, f.format).empty()) << f.name;
    EXPECT_TRUE(EncodePicture(Blocks(4, 4), PictureFormat::Ico).empty());
    EXPECT_TRUE(EncodePicture(Blocks(4, 4), PictureFormat::Unknown).empty());
    // The edge of the quality range: 101 is refused and 100 is still accepted, while 0 is refused
    // at the lower end.
    EXPECT_TRUE(EncodeJpeg(Blocks(4, 4), 0).empty());
    EXPECT_TRUE(EncodeJpeg(Blocks(4, 4), 101).empty());
    EXPECT_FALSE(EncodeJpeg(Blocks(4, 4), 100).empty());
}

// Checks the bytes themselves, because a round trip would not notice a mistake that encoder and
// decoder share.
TEST(CodecTest, BmpHasTheFixedLayout) {
    Bitmap b(3, 2);
    // Pixel values are 0x00BBGGRR, with red in the low byte.
    b.SetPixel(0, 0, 0x0000FF);  // top-left red
    b.SetPixel(2, 1, 0xFF0000);  // bottom-right blue
    const std::vector<uint8_t> bmp = EncodeBmp(b);
    // 14 bytes of file header, 40 of information header and 4 per pixel make 54 + 24 = 78. At 32
    // bits a row is a multiple of 4 bytes by itself and needs no padding.
    ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
    // Reads a little-endian number. The bytes are promoted to int, so the result compares with
    // plain int literals without a sign warning.
    auto le32 = [&](size_t at) {
        return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24;
    };
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(2), 54 + 24);  // file size
    EXPECT_EQ(le32(6), 0);        // reserved
    EXPECT_EQ(le32(10), 54);      // pixel offset
    EXPECT_EQ(le32(14), 40);      // information header size
    EXPECT_EQ(le32(kBmpWidthOffset), 3);
    // The height is positive, which in a BMP means that the bottom row comes first.
    EXPECT_EQ(le32(kBmpHeightOffset), 2);
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);   // planes
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 32);  // bits per pixel
    EXPECT_EQ(le32(30), 0);                 // no compression
    EXPECT_EQ(le32(34), 24);                // image size
    // Bottom-up: the first stored row is the bottom one, blue last.
    const std::vector<uint8_t> bottomRow = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0};
    const std::vector<uint8_t> topRow = {0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A row takes 3 * 4 = 12 bytes, so the bottom row fills 54 to 65 and the top row 66 to 77. A
    // pixel is stored as blue, green, red, 0, which puts red in the third byte.
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.begin() + 66), bottomRow);
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 66, bmp.end()), topRow);
}

// Pictures written by ImageMagick in many variants of each format, read by our
// decoders and compared with ImageMagick's own reading of the same file.
struct VariantCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    bool gradient;          // the many-colour picture, else the flat blocks
    // Goes into the command line without quotes, so that one string can carry several options.
    const char* arguments;  // between input and output
    const char* output;     // ImageMagick's output: format prefix and file name
    int tolerance;
};

class ForeignVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ForeignVariantTest, DecodesLikeImageMagickReadsIt) {
    if (!gfx_test::kForeignReader)
        GTEST_SKIP() << "ImageMagick writes the variants; not under Wine";
    ASSERT_TRUE(gfx_test::HaveImageMagick());
    const VariantCase& c = GetParam();
    TempDir dir;
    const auto input = dir / "input.bmp";
    // 33 x 21 leaves a partly used last byte at 1 and 4 bits per pixel, and partly filled tiles at
    // 16 x 16.
    ASSERT_TRUE(WriteFile(input, EncodeBmp(c.gradient ? Gradient(33, 21) : Blocks(33, 21))));
    const std::string output = c.output;
    // "bmp3:out.bmp" splits after the colon: the prefix "bmp3:" picks the writer and "out.bmp" is
    // placed in the temporary directory. The prefix then goes in front of the full path.
    const size_t colon = output.find(':');
    const auto file = dir / output.substr(colon + 1);
    ASSERT_TRUE(RunCommand("convert " + Quote(input) + " " + c.arguments + " " +
                           Quote(output.substr(0, colon + 1) + file.string())))
        << "ImageMagick could not write the variant";
    const Bitmap ours = DecodePicture(gfx_test::ReadFile(file));
    ASSERT_FALSE(ours.IsEmpty());
    // Our size is passed on instead of 33 x 21 because the icon variants are resized.
    const Bitmap theirs = ImageMagickPixels(file, ours.Width(), ours.Height());
    ASSERT_FALSE(theirs.IsEmpty())
        << "sizes differ: ours " << ours.Width() << " x " << ours.Height();
    EXPECT_LE(MaxChannelDifference(ours, theirs), c.tolerance);
}

// A tolerance above 0 stands at the JPEG, partly transparent, RGB565 and 16-bit TIFF variants. The
// "!" in the resize arguments makes ImageMagick ignore the aspect ratio, so 33 x 21 becomes
// exactly 32 x 32.
const VariantCase kVariants[] = {
    {"png_rgb", true, "", "png24:out.png", 0},
    {"png_palette", false, "", "png8:out.png", 0},
    {"png_grey", true, "-colorspace gray", "png:out.png", 0},
    {"png_16bit", true, "-depth 16", "png48:out.png", 0},
    {"png_interlaced", true, "-interlace PNG", "png24:out.png", 0},
    {"png_half_transparent", true, "-alpha set -channel A -evaluate set 50% +channel",
     "png32:out.png", 1},
    {"png_palette_transparent_colour", false, "-transparent red", "png8:out.png", 0},
    {"bmp_24bit", true, "", "bmp3:out.bmp", 0},
    {"bmp_8bit_palette", false, "-type palette", "bmp3:out.bmp", 0},
    {"bmp_8bit_rle", false, "-type palette -compress RLE", "bmp3:out.bmp", 0},
    {"bmp_4bit_palette", false, "-colors 8 -type palette", "bmp3:out.bmp", 0},
    {"bmp_1bit", true, "-threshold 50% -type bilevel", "bmp3:out.bmp", 0},
    // 5 and 6 bits scale up to 8 with rounding that differs by one between readers.
    {"bmp_16bit_565", true, "-define bmp:subtype=RGB565", "bmp:out.bmp", 1},
    {"bmp_core_header", false, "", "bmp2:out.bmp", 0},
    {"bmp_v5_alpha", true, "-alpha set -channel A -evaluate set 60% +channel", "bmp:out.bmp", 1},
    {"jpeg_baseline", true, "-quality 90", "jpg:out.jpg", 2},
    {"jpeg_progressive", true, "-interlace JPEG", "jpg:out.jpg", 2},
    {"jpeg_grey", true, "-colorspace gray", "jpg:out.jpg", 2},
    {"gif", false, "", "gif:out.gif", 0},
    {"gif_interlaced", false, "-interlace GIF", "gif:out.gif", 0},
    {"gif_transparent", false, "-transparent blue", "gif:out.gif", 0},
    {"tiff_uncompressed", true, "-compress none", "tiff:out.tif", 0},
    {"tiff_zip", true, "-compress zip", "tiff:out.tif", 0},
    {"tiff_tiled", true, "-define tiff:tile-geometry=16x16", "tiff:out.tif", 0},
    {"tiff_16bit", true, "-depth 16", "tiff:out.tif", 1},
    {"tiff_grey", true, "-colorspace gray", "tiff:out.tif", 0},
    {"tiff_palette", false, "-type palette", "tiff:out.tif", 0},
    {"tiff_alpha", true, "-alpha set -channel A -evaluate set 25% +channel", "tiff:out.tif", 1},
    {"ico", false, "-resize 32x32!", "ico:out.ico", 0},
    {"ico_transparent", false, "-resize 16x16! -transparent red", "ico:out.ico", 0},
};

// Names each test after its variant, for example ".../png_rgb" in place of a number, so that a
// filter can pick one and reordering the table renames nothing.
INSTANTIATE_TEST_SUITE_P(Variants, ForeignVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace clickvane
