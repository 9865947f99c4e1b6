/*
 * Writes symbols as picture files, picture bytes and clipboard images, then reads them back to
 * compare pixels, sizes and scanned text. The file tests share a fixture that encodes a 37 by 37
 * symbol without margins; tests that need a border, a logo or other colours encode again on the
 * same object before they save. Expected pixels come from the symbol bitmap, from the fill, or
 * from the same picture built by another route. The clipboard tests need a headless backend
 * installed before the first copy and removed only after the QrCode is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "gfx/picture.h"
#include "platform/ui/headless_ui.h"
#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"
#include "tests/qr/present/present_test_util.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;
using testutil::Nearest;

// Serves as the encoded text and again as the text the scanner must return.
constexpr const char* kAppAddress = "http://192.168.1.5:8000";

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that can't be opened reads as an
    // empty vector, so a comparison against it fails instead of crashing.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PictureFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Version 5 has 17 + 4 * 5 = 37 modules a side, and the four zeros switch the margins off.
        // The literal 37, 74, 111 and 370 in the tests rest on this. Mask -1 leaves the choice of
        // mask to the encoder.
        ASSERT_TRUE(qr_.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt,
                               std::nullopt, 0, 0, 0, 0));
        // A fatal failure in SetUp keeps the test body from running, so no test writes to an empty
        // path.
        ASSERT_FALSE(dir_.path().empty());
    }

    std::string Path(const std::string& name) const { return dir_.Path(name); }

    testsupport::ScratchDir dir_{"qr-picture-files"};
    QrCode qr_;
};

TEST_F(PictureFileTest, EveryFormatWritesAReadablePictureOfTheSymbol) {
    // The format numbers are the ones SaveToFile takes; the other columns are what two separate
    // readers should recognise in the result.
    struct Case {
        int16_t format;
        const char* file;
        const char* identifyFormat;
        PictureFormat detected;
        bool exact;  // lossless
    } cases[] = {
        {0, "q.bmp", "BMP3", PictureFormat::Bmp, true},  // BMP with a 40-byte header
        {1, "q.jpg", "JPEG", PictureFormat::Jpeg, false},
        {2, "q.gif", "GIF", PictureFormat::Gif, true},
        {3, "q.tif", "TIFF", PictureFormat::Tiff, true},
        {4, "q.png", "PNG", PictureFormat::Png, true},
    };
    const Bitmap* symbol = qr_.GetSymbolBitmap();
    ASSERT_NE(symbol, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without size: one pixel per module. With size 74: two per module.
        for (std::optional<int32_t> size : {std::optional<int32_t>{}, std::optional<int32_t>{74}}) {
            const int side = size.value_or(37);
            // The side goes into the name, so the two sizes land in different files, such as
            // 37q.png and 74q.png.
            const std::string path = Path(std::to_string(side) + c.file);
            ASSERT_TRUE(qr_.SaveToFile(path, size, c.format));
            const std::vector<uint8_t> bytes = ReadFile(path);
            // Detection works from the bytes alone, so a wrong encoder can't hide behind the right
            // file extension.
            EXPECT_EQ(DetectPictureFormat(bytes), c.detected);
            Bitmap back = DecodePicture(bytes);
            ASSERT_EQ(back.Width(), side);
            ASSERT_EQ(back.Height(), side);
            int wrong = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    // Nearest picks the module under the centre of the pixel. At side 74, x = 1
                    // gives 3 * 37 / 148 = 0 and x = 2 gives 5 * 37 / 148 = 1, so pixels 0 and 1
                    // show module 0. At side 37 it returns x itself.
                    const Colour want =
                        symbol->GetPixel(Nearest(x, 37, side), Nearest(y, 37, side));
                    // The low byte tested below is the red channel. One channel is enough for the
                    // JPEG check because the symbol is pure black and white.
                    const Colour got = back.GetPixel(x, y);
                    // JPEG: black stays dark and white stays light.
                    const bool ok =
                        c.exact ? got == want : ((got & 0xFF) < 0x80) == ((want & 0xFF) < 0x80);
                    // Mismatches are counted rather than asserted, so a broken format gives one
                    // failure per picture instead of up to 74 * 74 = 5476.
                    wrong += ok ? 0 : 1;
                }
            }
            EXPECT_EQ(wrong, 0);
            // An independent reader agrees on format and size.
            const std::string identified =
                testutil::RunCommand("identify -format '%m %w %h' '" + path + "' 2>/dev/null");
            // The expected line looks like "PNG 74 74". Error output is discarded, so if identify
            // can't run the string is empty and the check fails.
            EXPECT_EQ(identified, std::string(c.identifyFormat) + " " + std::to_string(side) + " " +
                                      std::to_string(side));
        }
    }
}

// A PNG of the symbol alone is written from the symbol bitmap without the
// stretched picture in between; it is the very file the stretched bitmap
// gives, in the file and as bytes, and a fill still takes the full path.
TEST_F(PictureFileTest, PngOfThePlainSymbolIsThePngOfItsPicture) {
    const Bitmap fill(90, 80, 0x3366CC);
    // The span handed to SaveToFile doesn't own its bytes, so this vector has to outlive the loop.
    const std::vector<uint8_t> fillBmp = BitmapToBmp(fill);
    // The sizes cover the ways a symbol can be stretched: one pixel per module, exactly two, 100 /
    // 37 = 2.7 with uneven modules, and 20, where some modules get no pixel at all.
    struct Case {
        const char* name;
        std::optional<int32_t> size;
        bool withFill;
    } cases[] = {
        {"own size", std::nullopt, false}, {"twice", 74, false},
        {"fractional", 100, false},        {"smaller", 20, false},
        {"with fill", 74, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Left empty, the optional means no fill at all, which is different from a fill with no
        // bytes.
        std::optional<std::span<const uint8_t>> fillArg;
        if (c.withFill)
            fillArg = std::span<const uint8_t>(fillBmp);
        // This is the long route: build the whole stretched bitmap, then encode it. The braces
        // hold fill, fill width, fill height, x offset, y offset and noise.
        const std::vector<uint8_t> expected =
            EncodePng(qr_.BuildPictureBitmap(c.size, {fillArg, {}, {}, {}, {}, {}}));
        // Without this check two failed encodings would compare equal below.
        ASSERT_FALSE(expected.empty());
        const std::string path = Path(std::string(c.name) + ".png");
        ASSERT_TRUE(qr_.SaveToFile(path, c.size, 4, fillArg));
        EXPECT_EQ(ReadFile(path), expected);
        EXPECT_EQ(qr_.GetPictureData(c.size, 4, fillArg), expected);
    }
    // A size of 0 is not treated like an omitted size here: it fails instead of falling back to
    // one pixel per module.
    EXPECT_FALSE(qr_.SaveToFile(Path("none.png"), 0, 4));
}

TEST_F(PictureFileTest, A370PngOfTheApplicationSymbolScans) {
    const std::string path = Path("app.png");
    ASSERT_TRUE(qr_.SaveToFile(path, 370, 4));
    Bitmap back = DecodePng(ReadFile(path));
    ASSERT_EQ(back.Width(), 370);
    // 10 pixels per module exactly: no smoothing, every pixel black or white.
    for (uint32_t p : back.Pixels()) {
        // A single grey pixel would mean the stretch had blended neighbouring modules. The
        // comparison works on raw stored pixels, where black and white read the same in either
        // channel order.
        ASSERT_TRUE(p == 0 || p == 0xFFFFFF);
    }
    EXPECT_EQ(testutil::Scan(path), kAppAddress);
}

TEST_F(PictureFileTest, FillColoursShowThroughDarkModulesAndStillScan) {
    // A symbol with a light border, so that the scanner finds its quiet zone.
    ASSERT_TRUE(qr_.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt, std::nullopt,
                           4, 4, 4, 4));
    // Gradient keeps red and green at or below 127 and blue below 64, so the scanner still sees
    // these pixels as dark.
    const Bitmap fill = testutil::Gradient(450, 450);
    const std::vector<uint8_t> fillPng = EncodePng(fill);
    const std::string path = Path("filled.png");
    // 45 modules at 9 pixels over a 450 x 450 fill (given at its own size).
    ASSERT_TRUE(qr_.SaveToFile(path, 405, 4, std::span<const uint8_t>(fillPng), 450, 450));
    Bitmap back = DecodePng(ReadFile(path));
    // The picture takes the size of the fill, not the 405 asked for the symbol.
    ASSERT_EQ(back.Width(), 450);
    ASSERT_EQ(back.Height(), 450);
    // Symbol corner at (450 - 405) / 2 - 1 = 21.5 -> 21.
    const Bitmap* symbol = qr_.GetSymbolBitmap();
    // Guards the loop against proving nothing: if no module were dark, no fill pixel would have
    // been compared inside the symbol.
    int darkShowingFill = 0;
    for (int y = 21; y < 21 + 405; ++y) {
        for (int x = 21; x < 21 + 405; ++x) {
            // Takes the pixel back to its module: x = 30 gives (30 - 21) / 9 = 1, and the last x,
            // 425, gives 44, the last of 37 + 4 + 4 modules.
            const Colour module = symbol->GetPixel((x - 21) / 9, (y - 21) / 9);
            const Colour want = module == 0 ? fill.GetPixel(x, y) : 0xFFFFFFu;
            ASSERT_EQ(back.GetPixel(x, y), want) << x << "," << y;
            darkShowingFill += module == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(darkShowingFill, 0);
    // The corner lies outside the symbol, where the fill must come through unchanged.
    EXPECT_EQ(back.GetPixel(0, 0), fill.GetPixel(0, 0));
    EXPECT_EQ(testutil::Scan(path), kAppAddress);
}

TEST_F(PictureFileTest, NoiseAndLogoStillScan) {
    // Level H carries the logo; the one-module border is where the noise may
    // reach into the symbol (it only ever paints light there).
    const std::vector<uint8_t> logo = EncodePng(Bitmap(40, 40, 0x0000C0));
    ASSERT_TRUE(qr_.Encode(kAppAddress, false, 5, 4, -1, std::nullopt, std::nullopt,
                           std::span<const uint8_t>(logo), 1, 1, 1, 1));
    const std::vector<uint8_t> fillPng = testutil::GradientPng(500, 500);
    const std::string path = Path("noisy.png");
    // The symbol is 37 + 1 + 1 = 39 modules wide, so 390 gives 10 pixels per module. The two
    // omitted values are the offsets and the last argument turns the noise on.
    ASSERT_TRUE(qr_.SaveToFile(path, 390, 4, std::span<const uint8_t>(fillPng), 500, 500,
                               std::nullopt, std::nullopt, true));
    Bitmap back = DecodePng(ReadFile(path));
    ASSERT_EQ(back.Width(), 500);
    // The logo sits in the middle: (500 - 40) / 2 = 230.
    EXPECT_EQ(back.GetPixel(230, 230), 0x0000C0u);
    // The logo covers 40 pixels from 230, so 269 is its last column and row.
    EXPECT_EQ(back.GetPixel(269, 269), 0x0000C0u);
    // One step outside the logo. Neither white nor the gradient, whose red stops at 127, can equal
    // a red of 0xC0 = 192.
    EXPECT_NE(back.GetPixel(229, 229), 0x0000C0u);
    // Noise tiles turned parts of the surrounding fill white.
    int whiteOutside = 0;
    // The symbol is 390 high in a picture of 500, so it starts more than 50 rows down and this
    // strip holds only fill and noise. The gradient contains no white, so any white found here was
    // painted by the noise.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 500; ++x) {
            whiteOutside += back.GetPixel(x, y) == 0xFFFFFFu ? 1 : 0;
        }
    }
    EXPECT_GT(whiteOutside, 0);
    EXPECT_EQ(testutil::Scan(path), kAppAddress);
}

TEST_F(PictureFileTest, PictureEqualsTheChainOfBmpPictureSteps) {
    // SaveToFile's picture, step by step on BMP bytes: stretch, compose over
    // the fill stretched to its size, lay the logo on top.
    const std::vector<uint8_t> logo = EncodePng(testutil::Gradient(11, 7));
    // The margins differ by side but add up to 4 in both directions, so the symbol is 41 by 41 and
    // stretching it to a square keeps its modules square.
    ASSERT_TRUE(qr_.Encode(kAppAddress, false, 5, 4, -1, 0x402000, 0xF0FFFF,
                           std::span<const uint8_t>(logo), 2, 1, 3, 2));
    const std::vector<uint8_t> fillPng = testutil::GradientPng(123, 97);
    // No size here is a multiple of 41, so every case has uneven modules. The cases also vary the
    // offsets, one of them negative, and the last leaves the fill at its own 123 by 97.
    struct Case {
        int32_t size;
        std::optional<int32_t> fw, fh;
        int32_t ox, oy;
        bool noise;
    } cases[] = {
        {200, 260, 240, 0, 0, false},
        {129, 150, 150, -9, 4, true},
        {80, std::nullopt, std::nullopt, 3, 3, true},
    };
    const std::vector<uint8_t> logoBmp = ConvertPicture(qr_.GetLogoPicture(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<uint8_t> fillBmp = ConvertPicture(fillPng, 1);
        const std::vector<uint8_t> fill =
            ScaleImage(fillBmp, c.fw.value_or(123), c.fh.value_or(97));
        std::vector<uint8_t> expected = ScaleImage(qr_.GetSymbolImage(), c.size, c.size);
        // The noise bytes are random and replaced by each successful Encode. Both sides of the
        // comparison must therefore use the bytes of one Encode, and no call to it may come
        // between them.
        expected =
            ComposeSymbolPicture(fill, expected, qr_.GetLightColour(), c.ox, c.oy, c.noise,
                                 qr_.GetNoiseBytes(), qr_.GetSymbolWidth(), qr_.GetSymbolHeight());
        // The logo goes on last, so neither fill nor noise can cover it, and it moves with the
        // same offsets as the symbol.
        expected = OverlayLogo(expected, logoBmp, c.ox, c.oy);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(qr_.BuildPicture(
                      c.size, {std::span<const uint8_t>(fillPng), c.fw, c.fh, c.ox, c.oy, c.noise}),
                  expected);
    }
    // Without a fill the logo is centred with no offsets.
    std::vector<uint8_t> plain =
        OverlayLogo(ScaleImage(qr_.GetSymbolImage(), 90, 90), logoBmp, 0, 0);
    // The offsets of 5 and the noise flag are passed on purpose: without a fill they must have no
    // effect.
    EXPECT_EQ(qr_.BuildPicture(90, {std::nullopt, std::nullopt, std::nullopt, 5, 5, true}), plain);
    // With no size the result is the bare symbol image; fill, offsets, noise and logo are all
    // ignored.
    EXPECT_EQ(
        qr_.BuildPicture(std::nullopt, {std::span<const uint8_t>(fillPng), 10, 10, 5, 5, true}),
        qr_.GetSymbolImage());
}

TEST_F(PictureFileTest, FailuresLeaveNoFile) {
    struct Case {
        const char* name;
        std::optional<int32_t> size;
        int16_t format;
    } cases[] = {
        {"format 5 has no encoder", std::nullopt, 5},
        {"format -1", std::nullopt, -1},
        {"size 0", 0, 4},
        {"negative size", -10, 4},
        {"size beyond the limits", 100000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one name, which works because none of them may create the file.
        const std::string path = Path("fail.out");
        EXPECT_FALSE(qr_.SaveToFile(path, c.size, c.format));
        EXPECT_FALSE(fs::exists(path));
    }
    // Missing folders are not created; the save reports failure.
    EXPECT_FALSE(qr_.SaveToFile(Path("no/such/dir/q.png"), std::nullopt, 4));
    // An object that never encoded anything has no symbol to save, even with a valid size and
    // format.
    QrCode empty;
    EXPECT_FALSE(empty.SaveToFile(Path("empty.png"), 100, 4));
    EXPECT_FALSE(fs::exists(Path("empty.png")));
}

TEST_F(PictureFileTest, HostileFillPicturesAreLeftOut) {
    const std::vector<uint8_t> png = testutil::GradientPng(30, 30);
    // Half of the file keeps the PNG signature but loses its end, so it looks like a PNG and can't
    // be decoded in full.
    std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + png.size() / 2);
    std::vector<uint8_t> hugeBmp = BitmapToBmp(Bitmap(4, 4, 0));
    // BMP stores its width at offset 18 and its height at 22, low byte first, so 00 00 01 00 reads
    // as 65536. The pixel data is still that of a 4 by 4 picture.
    hugeBmp[18] = 0x00;
    hugeBmp[19] = 0x00;
    hugeBmp[20] = 0x01;  // width 65536
    hugeBmp[22] = 0x00;
    hugeBmp[23] = 0x00;
    hugeBmp[24] = 0x01;  // height 65536
    // A JPEG start and the JFIF tag with nothing after them: enough to be recognised by its first
    // bytes, but no picture.
    const std::vector<uint8_t> random = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    const std::vector<uint8_t> plain = BitmapToBmp(Bitmap(74, 74, 0x00FF00));
    for (const auto& fill : {truncatedPng, hugeBmp, random}) {
        // The symbol alone, as without a fill.
        EXPECT_EQ(qr_.BuildPicture(74, {std::span<const uint8_t>(fill), 74, 74, 0, 0, true}),
                  qr_.BuildPicture(74, {}));
    }
    // A readable fill at a size that makes no picture: nothing.
    EXPECT_TRUE(
        qr_.BuildPicture(74, {std::span<const uint8_t>(plain), 0, 74, 0, 0, false}).empty());
    EXPECT_FALSE(qr_.SaveToFile(Path("x.png"), 74, 4, std::span<const uint8_t>(plain), -1, 5));
}

class ClipboardTest : public ::testing::Test {
  protected:
    // The backend is in place before the QrCode is used, and each test gets its own, so the
    // clipboard starts out empty.
    void SetUp() override {
        ui::InstallBackend(&ui_);
        ASSERT_TRUE(qr_->Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt,
                                std::nullopt, 0, 0, 0, 0));
    }
    void TearDown() override {
        // The QrCode has to go while the backend is still installed, which is why it is held by
        // pointer: a plain member would be destroyed only after TearDown.
        qr_.reset();
        ui::InstallBackend(nullptr);
    }
    ui::HeadlessUi ui_;
    std::unique_ptr<QrCode> qr_ = std::make_unique<QrCode>();
};

TEST_F(ClipboardTest, BusyClipboardRefusesAndKeepsItsContent) {
    ui_.SetClipboardBusy(true);
    EXPECT_FALSE(qr_->CopyToClipboard());
    EXPECT_FALSE(qr_->CopyToClipboard(100));
    // The clipboard was empty before the two refused copies, so a value here would mean that one
    // of them had written something.
    EXPECT_FALSE(ui_.ClipboardImage().has_value());
    ui_.SetClipboardBusy(false);
    // The refusals leave nothing behind in the QrCode; the same object copies as soon as the
    // clipboard is free.
    EXPECT_TRUE(qr_->CopyToClipboard());
}

TEST_F(ClipboardTest, SymbolAtItsOwnSizeOrStretched) {
    ASSERT_TRUE(qr_->CopyToClipboard());
    ASSERT_TRUE(ui_.ClipboardImage().has_value());
    const Bitmap* symbol = qr_->GetSymbolBitmap();
    EXPECT_EQ(ui_.ClipboardImage()->width, 37);
    // The four-iterator form also compares lengths, so an image with pixels missing or left over
    // fails too.
    EXPECT_TRUE(std::equal(symbol->Pixels().begin(), symbol->Pixels().end(),
                           ui_.ClipboardImage()->pixels.begin(),
                           ui_.ClipboardImage()->pixels.end()));

    ASSERT_TRUE(qr_->CopyToClipboard(111));
    const ui::PixelImage& image = *ui_.ClipboardImage();
    ASSERT_EQ(image.width, 111);
    ASSERT_EQ(image.height, 111);
    for (int y = 0; y < 111; ++y) {
        for (int x = 0; x < 111; ++x) {
            // Rows follow each other from the top without padding. At 111 / 37 = 3 pixels per
            // module, x = 5 belongs to module 1. PixelToColour is needed because GetPixel returns
            // a Colour, not the stored pixel.
            ASSERT_EQ(PixelToColour(image.pixels[static_cast<size_t>(y) * 111 + x]),
                      symbol->GetPixel(x / 3, y / 3));
        }
    }
}

TEST_F(ClipboardTest, WithFillTheClipboardGetsTheFillSize) {
    const std::vector<uint8_t> fillPng = testutil::GradientPng(90, 60);
    // The picture comes out at the requested fill size, 120 by 80, not at the PNG's own 90 by 60
    // or the symbol's 37.
    ASSERT_TRUE(qr_->CopyToClipboard(37, std::span<const uint8_t>(fillPng), 120, 80));
    EXPECT_EQ(ui_.ClipboardImage()->width, 120);
    EXPECT_EQ(ui_.ClipboardImage()->height, 80);
}

TEST_F(ClipboardTest, NoSymbolOrEmptyPictureFails) {
    EXPECT_FALSE(qr_->CopyToClipboard(0));
    EXPECT_FALSE(ui_.ClipboardImage().has_value());
    // Version 41 is out of range, and the failed Encode drops the symbol from SetUp. The size 0
    // check has to come first, while there is still a symbol, so that it fails for its size alone.
    ASSERT_FALSE(qr_->Encode("x", std::nullopt, 41));
    EXPECT_FALSE(qr_->CopyToClipboard());
    EXPECT_FALSE(ui_.ClipboardImage().has_value());
}

}  // namespace
}  // namespace clickvane
