/*
 * Encodes texts with QrCode and compares what the object reports with the matrix held by its
 * encoder. A helper walks the bitmap pixel by pixel, so most tests need only state the margins and
 * colours they expect. A failed Encode removes the object's symbol and bitmap, but the encoder
 * inside keeps its last good matrix, so the tests ask the two separately. The getters for level
 * and mask return what was requested, while the encoder's own accessors return what was used.
 */
#include "qr/present/qr_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "qr/present/symbol_picture.h"
#include "tests/qr/present/present_test_util.h"

namespace clickvane {
namespace {

using testutil::Dark;
using testutil::kBlack;
using testutil::kWhite;

constexpr const char* kAppAddress = "http://192.168.1.5:8000";

// The bitmap must be the matrix, one pixel per module, with the margins in the
// light colour around it.
void ExpectBitmapMatchesMatrix(const QrCode& qr, int left, int top, int right, int bottom,
                               Colour dark, Colour light) {
    // The margins are given here as left, top, right, bottom, while Encode takes left, bottom,
    // top, right. A fatal failure in this helper ends the helper, not the test that called it.
    const QrEncoder& encoder = qr.GetEncoder();
    const int size = encoder.symbolSize();
    const Bitmap* bitmap = qr.GetSymbolBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->Width(), size + left + right);
    ASSERT_EQ(bitmap->Height(), size + top + bottom);
    for (int y = 0; y < bitmap->Height(); ++y) {
        for (int x = 0; x < bitmap->Width(); ++x) {
            // In the top or left margin these become negative, and beyond the symbol they reach
            // size or more.
            const int row = y - top;
            const int column = x - left;
            const bool inSymbol = row >= 0 && row < size && column >= 0 && column < size;
            // The inSymbol test comes first so that Dark is never asked about a margin pixel,
            // which would index outside the matrix.
            const Colour expected = inSymbol && Dark(encoder, row, column) ? dark : light;
            ASSERT_EQ(bitmap->GetPixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(QrCodeEncode, ApplicationCallGives37By37AtLevelQWithoutMargins) {
    QrCode qr;
    ASSERT_TRUE(qr.Encode(kAppAddress, false, 5, 3, -1, std::nullopt, std::nullopt, std::nullopt, 0,
                          0, 0, 0));
    EXPECT_TRUE(qr.HasSymbol());
    EXPECT_EQ(qr.GetEncoder().symbolVersion(), 5);
    EXPECT_EQ(qr.GetEncoder().symbolLevel(), 3);
    // The call passed -1, so this is the mask the encoder picked for itself.
    EXPECT_EQ(qr.GetEncoder().symbolMask(), 0);
    EXPECT_EQ(qr.GetSymbolWidth(), 37);
    EXPECT_EQ(qr.GetSymbolHeight(), 37);
    EXPECT_EQ(qr.GetText(), kAppAddress);
    EXPECT_EQ(qr.GetVersion(), 5);
    EXPECT_EQ(qr.GetErrorCorrectionLevel(), 3);
    ExpectBitmapMatchesMatrix(qr, 0, 0, 0, 0, kBlack, kWhite);

    // The picture bytes: file header, 40-byte info header, pixels at 54.
    const std::vector<uint8_t> image = qr.GetSymbolImage();
    ASSERT_GT(image.size(), 54u);
    EXPECT_EQ(image[0], 'B');
    EXPECT_EQ(image[1], 'M');
    // Offset 10 of the file header tells where the pixels start: 14 bytes of file header plus 40
    // of info header.
    EXPECT_EQ(ReadBmpInt32(image, 10), 54);
    // 10 noise bits per pixel.
    EXPECT_EQ(qr.GetNoiseBytes().size(), 37u * 37u * 10u / 8u);
}

TEST(QrCodeEncode, OmittedArgumentsTakeTheirDefaults) {
    QrCode qr;
    ASSERT_TRUE(qr.Encode("HELLO WORLD"));
    const QrEncoder& e = qr.GetEncoder();
    EXPECT_EQ(e.symbolLevel(), 2);
    EXPECT_EQ(e.symbolMask(), 0);
    EXPECT_EQ(e.symbolVersion(), 1);
    // Version 1 has 21 modules, and the default margin adds one on each side.
    EXPECT_EQ(qr.GetSymbolWidth(), 21 + 2);
    // The getter repeats the request, -1 for automatic, although the encoder above reports the
    // mask it chose.
    EXPECT_EQ(qr.GetMask(), -1);
    EXPECT_EQ(qr.GetDarkColour(), kBlack);
    EXPECT_EQ(qr.GetLightColour(), kWhite);
    EXPECT_FALSE(qr.GetUseLocalCodePage());
    for (int32_t margin :
         {qr.GetLeftMargin(), qr.GetTopMargin(), qr.GetRightMargin(), qr.GetBottomMargin()}) {
        EXPECT_EQ(margin, 1);
    }
    ExpectBitmapMatchesMatrix(qr, 1, 1, 1, 1, kBlack, kWhite);
}

TEST(QrCodeEncode, LevelZeroIsAcceptedAsM) {
    QrCode qr;
    ASSERT_TRUE(qr.Encode("A", std::nullopt, std::nullopt, 0));
    EXPECT_EQ(qr.GetEncoder().symbolLevel(), 2);
    // The object reports the 0 it was given, while the encoder reports the 2 it worked with.
    EXPECT_EQ(qr.GetErrorCorrectionLevel(), 0);
}

TEST(QrCodeEncode, ArgumentsOutOfRangeFailAndDropThePreviousSymbol) {
    struct Case {
        const char* name;
        // Each case puts one of the three out of range and omits the others, so the failure has a
        // single possible cause.
        std::optional<int16_t> version, level, mask;
    } cases[] = {
        {"version 41", 41, std::nullopt, std::nullopt},
        {"version -1", -1, std::nullopt, std::nullopt},
        {"level 5", std::nullopt, 5, std::nullopt},
        {"level -1", std::nullopt, -1, std::nullopt},
        {"mask 8", std::nullopt, std::nullopt, 8},
        {"mask -2", std::nullopt, std::nullopt, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QrCode qr;
        // A good symbol has to exist first, or there would be nothing to drop.
        ASSERT_TRUE(qr.Encode("previous"));
        ASSERT_TRUE(qr.HasSymbol());
        EXPECT_FALSE(qr.Encode("next", std::nullopt, c.version, c.level, c.mask));
        EXPECT_FALSE(qr.HasSymbol());
        EXPECT_EQ(qr.GetSymbolBitmap(), nullptr);
        EXPECT_TRUE(qr.GetSymbolImage().empty());
        // The width falls back to 0 instead of keeping the old value.
        EXPECT_EQ(qr.GetSymbolWidth(), 0);
        // The encoder still holds the last good symbol for whoever asks it.
        EXPECT_EQ(qr.GetEncoder().symbolSize(), 21);
    }
}

TEST(QrCodeEncode, DataTooLongForTheVersionFails) {
    QrCode qr;
    // A version that is given is fixed and not raised to make the text fit. Version 1 holds at
    // most 17 bytes, at the lowest level.
    EXPECT_FALSE(qr.Encode(std::string(100, 'x'), std::nullopt, 1));
    EXPECT_FALSE(qr.HasSymbol());
    // With no version given the encoder may go up to 40, but even that holds fewer than 3000
    // bytes.
    EXPECT_FALSE(qr.Encode(std::string(8000, 'x')));
    EXPECT_FALSE(qr.HasSymbol());
}

TEST(QrCodeEncode, EmptyTextIsVersion1) {
    QrCode qr;
    // Empty text is valid input and gives a normal symbol, 21 + 2 = 23 wide.
    ASSERT_TRUE(qr.Encode(""));
    EXPECT_EQ(qr.GetEncoder().symbolVersion(), 1);
    EXPECT_EQ(qr.GetSymbolWidth(), 23);
}

TEST(QrCodeEncode, MarginsComeLeftBottomTopRight) {
    QrCode qr;
    // left 2, bottom 3, top 1, right 0
    ASSERT_TRUE(qr.Encode("margins", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, 2, 3, 1, 0));
    const int size = qr.GetEncoder().symbolSize();
    EXPECT_EQ(qr.GetSymbolWidth(), size + 2);
    // Top 1 and bottom 3 add 4 rows, while left 2 and right 0 add 2 columns.
    EXPECT_EQ(qr.GetSymbolHeight(), size + 4);
    EXPECT_EQ(qr.GetLeftMargin(), 2);
    EXPECT_EQ(qr.GetBottomMargin(), 3);
    EXPECT_EQ(qr.GetTopMargin(), 1);
    EXPECT_EQ(qr.GetRightMargin(), 0);
    ExpectBitmapMatchesMatrix(qr, 2, 1, 0, 3, kBlack, kWhite);
    // The symbol's top-left module (a finder corner, dark) is pixel (2, 1).
    EXPECT_EQ(qr.GetSymbolBitmap()->GetPixel(2, 1), kBlack);
    EXPECT_EQ(qr.GetSymbolBitmap()->GetPixel(1, 1), kWhite);
    // GetModule takes row before column, counts from 1 and includes the margins, so row 2, column
    // 3 is the pixel at x = 2, y = 1.
    EXPECT_EQ(qr.GetEncoder().GetModule(2, 3, false), 1);
}

TEST(QrCodeEncode, NegativeMarginsThatLeaveNoPictureFail) {
    QrCode qr;
    // Negative margins cut into the symbol: 21 - 30 leaves a width of -9.
    EXPECT_FALSE(qr.Encode("x", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, -30, 0, 0, 0));
    EXPECT_FALSE(qr.HasSymbol());
}

TEST(QrCodeEncode, ColoursReachTheBitmap) {
    QrCode qr;
    // Red differs from its mirror image, blue, so swapped channels would be noticed.
    const Colour red = 0x0000FF;  // 0x00BBGGRR
    const Colour pale = 0xE0FFE0;
    ASSERT_TRUE(
        qr.Encode("colours", std::nullopt, std::nullopt, std::nullopt, std::nullopt, red, pale));
    EXPECT_EQ(qr.GetDarkColour(), red);
    EXPECT_EQ(qr.GetLightColour(), pale);
    ExpectBitmapMatchesMatrix(qr, 1, 1, 1, 1, red, pale);
}

TEST(QrCodeEncode, LocalCodePageBytesAreEncodedAsGiven) {
    QrCode qr;
    // One byte that is not valid UTF-8: with the local code page it is kept
    // as one byte of byte mode.
    ASSERT_TRUE(qr.Encode("\xE9", true));
    EXPECT_TRUE(qr.GetUseLocalCodePage());
    ASSERT_EQ(qr.GetEncoder().segments().size(), 1u);
    EXPECT_EQ(qr.GetEncoder().segments()[0].mode, kModeByte);
    // A count of 1 rules out a conversion to UTF-8, which would need more than one byte for this
    // character.
    EXPECT_EQ(qr.GetEncoder().segments()[0].count, 1);
}

// UTF-8 text whose byte pairs look like Shift JIS must not turn into kanji
// segments, which a scanner would read back as other characters.
TEST(QrCodeEncode, Utf8TextNeverTakesKanjiMode) {
    // Four characters of three bytes each. Read in pairs, the 12 bytes also form six valid
    // two-byte Shift JIS codes, which is what makes the text a trap.
    const std::string text = "\xE6\x96\x87\xE6\x9C\xAC\xE6\x96\x87\xE6\x9C\xAC";
    QrCode qr;
    ASSERT_TRUE(qr.Encode(text));
    ASSERT_EQ(qr.GetEncoder().segments().size(), 1u);
    EXPECT_EQ(qr.GetEncoder().segments()[0].mode, kModeByte);
    // The same bytes passed as local code page text do become kanji, so it is the flag that
    // decides and not the content.
    ASSERT_TRUE(qr.Encode(text, true));
    ASSERT_EQ(qr.GetEncoder().segments().size(), 1u);
    EXPECT_EQ(qr.GetEncoder().segments()[0].mode, kModeKanji);
}

TEST(QrCodeEncode, LogoIsReadAndAnUnreadableOneKeepsThePrevious) {
    QrCode qr;
    // Nine by five, both odd, so centring in an even picture has to round.
    const std::vector<uint8_t> logo = EncodePng(Bitmap(9, 5, 0x0000FF));
    ASSERT_TRUE(qr.Encode("logo", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::span<const uint8_t>(logo)));
    EXPECT_EQ(qr.GetLogoPicture(), logo);
    // The logo is drawn by the renderer, not into the symbol bitmap.
    ExpectBitmapMatchesMatrix(qr, 1, 1, 1, 1, kBlack, kWhite);
    // A saved picture with size shows it centred.
    const std::vector<uint8_t> picture = qr.BuildPicture(50, {});
    Bitmap shown = DecodeBmp(picture);
    ASSERT_EQ(shown.Width(), 50);
    // The logo starts at column 20 and at row 22, from (50 - 5) / 2 = 22.5, so it covers columns
    // 20 to 28 and rows 22 to 26. This pixel lies well inside.
    EXPECT_EQ(shown.GetPixel(25, 24), 0x0000FFu);
    EXPECT_EQ(shown.GetPixel(20, 22), 0x0000FFu);  // (50 - 9) / 2 = 20.5 -> 20
    EXPECT_NE(shown.GetPixel(19, 22), 0x0000FFu);

    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    // An unreadable logo doesn't make Encode fail.
    ASSERT_TRUE(qr.Encode("logo", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::span<const uint8_t>(garbage)));
    // The raw bytes and the decoded logo part ways here: the getter returns the new bytes, while
    // the picture below is still drawn with the earlier logo.
    EXPECT_EQ(qr.GetLogoPicture(), garbage);
    Bitmap still = DecodeBmp(qr.BuildPicture(50, {}));
    EXPECT_EQ(still.GetPixel(25, 24), 0x0000FFu);
}

// A symbol an encoder already made, taken over with its version, level,
// mask and margins, gives what Encode of the same settings gives.
TEST(QrCodeAdoptSymbol, TakesTheEncodersSymbolAsEncodeWouldMakeIt) {
    QrEncoder encoder;
    const std::string text = kAppAddress;
    // The span points into text, which therefore has to outlive the call that reads it.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    // Margins: left 2, top 1, right 0, bottom 3.
    ASSERT_TRUE(
        encoder.BuildSymbol(bytes, 5, kEccLevelQ, 6, std::nullopt, std::nullopt, 2, 1, 0, 3));
    const Colour red = 0x0000FF;
    const Colour pale = 0xE0FFE0;
    const std::vector<uint8_t> logo = EncodePng(Bitmap(9, 5, 0x00FF00));
    QrCode adopted;
    ASSERT_TRUE(adopted.AdoptSymbol(encoder, red, pale, std::span<const uint8_t>(logo)));
    QrCode encoded;
    // The bytes go in unchanged because the code page flag is true, as BuildSymbol took them. The
    // margins are the same four values in another order: BuildSymbol takes left, top, right,
    // bottom, and Encode left, bottom, top, right.
    ASSERT_TRUE(encoded.Encode(text, true, 5, kEccLevelQ, 6, red, pale,
                               std::span<const uint8_t>(logo), 2, 3, 1, 0));
    EXPECT_EQ(adopted.GetEncoder().symbolMatrix(), encoded.GetEncoder().symbolMatrix());
    EXPECT_EQ(adopted.GetSymbolImage(), encoded.GetSymbolImage());
    // Mask, margins and logo must arrive in the getters too, though AdoptSymbol got them through
    // the encoder or as bytes and not as Encode arguments.
    EXPECT_EQ(adopted.GetMask(), 6);
    EXPECT_EQ(adopted.GetLeftMargin(), 2);
    EXPECT_EQ(adopted.GetBottomMargin(), 3);
    EXPECT_EQ(adopted.GetLogoPicture(), logo);
    // Sizes only: the noise is random, so the contents of two objects differ.
    EXPECT_EQ(adopted.GetNoiseBytes().size(), encoded.GetNoiseBytes().size());
    ExpectBitmapMatchesMatrix(adopted, 2, 1, 0, 3, red, pale);
    // No fill is given, so the differing noise can't affect the comparison.
    EXPECT_EQ(DecodeBmp(adopted.BuildPicture(60, {})), DecodeBmp(encoded.BuildPicture(60, {})));

    // An encoder without a symbol leaves the object without one.
    EXPECT_FALSE(adopted.AdoptSymbol(QrEncoder()));
    // The symbol adopted earlier is gone as well, just as after a failed Encode.
    EXPECT_FALSE(adopted.HasSymbol());
}

TEST(QrCodeEncode, NoiseBytesAreRefilledByEverySuccess) {
    QrCode qr;
    ASSERT_TRUE(qr.Encode("one", std::nullopt, 2));
    const std::vector<uint8_t> first = qr.GetNoiseBytes();
    // Version 2 is 25 modules wide, 27 with the default margins, so 7290 bits give 911 whole
    // bytes.
    EXPECT_EQ(first.size(), 27u * 27u * 10u / 8u);
    ASSERT_TRUE(qr.Encode("one", std::nullopt, 2));
    // 911 random bytes repeating exactly would mean they were not refilled.
    EXPECT_NE(qr.GetNoiseBytes(), first);
    ASSERT_FALSE(qr.Encode("one", std::nullopt, 41));
    // The failed call dropped the symbol but not the noise, which keeps its size.
    EXPECT_EQ(qr.GetNoiseBytes().size(), first.size());
}

TEST(QrCodeEncode, CopiesAreIndependent) {
    QrCode a;
    ASSERT_TRUE(a.Encode("first"));
    QrCode b(a);
    // The text is too long for version 1, so the copy gets a larger symbol. If the two shared a
    // bitmap or encoder, the checks on the first object would see it.
    ASSERT_TRUE(b.Encode("second, longer text that needs a bigger symbol"));
    EXPECT_EQ(a.GetText(), "first");
    EXPECT_EQ(a.GetSymbolWidth(), 23);
    EXPECT_GT(b.GetSymbolWidth(), 23);
    // Here the target already holds a smaller symbol, which the assignment must replace
    // completely.
    a = b;
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.GetSymbolImage(), b.GetSymbolImage());
}

}  // namespace
}  // namespace clickvane
