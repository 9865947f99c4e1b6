/*
 * Holds the life of a symbol: it is built from text or adopted from a ready encoder, then drawn
 * and kept in two forms, a shared bitmap and BMP bytes. Encode and AdoptSymbol both drop the old
 * symbol first, store the settings, load the logo and end in FinishSymbol, which draws the picture
 * and makes the noise bytes. The size getters read the BMP header, so they follow the last
 * finished symbol and not the settings. Copies take over the symbol and settings but not the
 * windows it is shown on.
 */
#include "qr/present/qr_code.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "gfx/bmp.h"
#include "gfx/picture.h"
#include "qr/present/locale_text.h"
#include "qr/present/symbol_picture.h"

namespace clickvane {

namespace {

// Applied to each of the four sides separately, whenever Encode gets no value for that side.
constexpr int32_t kDefaultMargin = 1;
constexpr int16_t kDefaultLevel = 2;
constexpr int16_t kDefaultMask = -1;
constexpr Colour kDefaultLightColour = 0xFFFFFF;
// Noise bytes per symbol pixel, as a fraction: 10 bits for every pixel.
constexpr int64_t kNoiseBitsPerPixel = 10;

}  // namespace

Bitmap MakeSymbolBitmap(const QrEncoder& encoder, Colour darkColour, Colour lightColour) {
    const int32_t size = encoder.symbolSize();
    // Summed in 64 bits so that large margins cannot overflow before the size check. The narrowing
    // casts below rely on that check having passed.
    const int64_t width = int64_t{size} + encoder.leftMargin() + encoder.rightMargin();
    const int64_t height = int64_t{size} + encoder.topMargin() + encoder.bottomMargin();
    if (size <= 0 || !IsAcceptableBitmapSize(width, height)) {
        return Bitmap();
    }
    // The bitmap starts out filled with the light colour, so the margins need no drawing of their
    // own.
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height), lightColour);
    // The matrix rows are size + 3 bytes, which is exactly the padded row of an
    // 8-bit picture size pixels wide, so the matrix is drawn as it is stored.
    std::array<Colour, 256> table{};
    // Matrix bytes serve as indexes into this table: 0 is drawn light and 1 dark.
    table[0] = lightColour;
    table[1] = darkColour;
    IndexedBits bits;
    bits.width = size;
    // By the convention of Windows bitmaps a negative height means that the rows are stored from
    // the top down; a positive one would turn the symbol upside down.
    bits.height = -size;
    bits.bits = encoder.symbolMatrix();
    bits.colourTable = table;
    // Source and target are both size by size, so each module becomes exactly one pixel, shifted
    // by the left and top margins.
    if (!StretchIndexedBits(bitmap, encoder.leftMargin(), encoder.topMargin(), size, size, bits, 0,
                            0, size, size)) {
        return Bitmap();
    }
    return bitmap;
}

QrCode::QrCode() {
    // The generator only supplies the noise bytes of FinishSymbol. Seeding by the clock lets
    // separate objects start with different noise.
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
}

// The window lists are missing here on purpose of the rule that a copy is shown nowhere. The
// generator is copied with its state, so both objects draw the same noise next if they encode
// symbols of equal size. A new member has to be added both here and in operator=.
QrCode::QrCode(const QrCode& other)
    : encoder_(other.encoder_),
      symbolBitmap_(other.symbolBitmap_),
      symbolImage_(other.symbolImage_),
      logoBitmap_(other.logoBitmap_),
      logoWidth_(other.logoWidth_),
      logoHeight_(other.logoHeight_),
      text_(other.text_),
      useLocalCodePage_(other.useLocalCodePage_),
      version_(other.version_),
      errorCorrectionLevel_(other.errorCorrectionLevel_),
      mask_(other.mask_),
      darkColour_(other.darkColour_),
      lightColour_(other.lightColour_),
      logoPicture_(other.logoPicture_),
      leftMargin_(other.leftMargin_),
      bottomMargin_(other.bottomMargin_),
      topMargin_(other.topMargin_),
      rightMargin_(other.rightMargin_),
      logoImage_(other.logoImage_),
      attachBitmap_(other.attachBitmap_),
      attachPicture_(other.attachPicture_),
      noiseBytes_(other.noiseBytes_),
      random_(other.random_) {}

QrCode& QrCode::operator=(const QrCode& other) {
    // Without this test a self-assignment would take the object off its own windows.
    if (this == &other) {
        return *this;
    }
    // The windows shown by this object are given back first: a copy never
    // shares windows.
    std::vector<ui::WindowHandle> windows = attachedWindows_;
    // The loop runs over a copy of the list, so it stays valid even if removing a window changes
    // attachedWindows_.
    for (ui::WindowHandle window : windows) {
        RemoveFromWindow(window);
    }
    attachedWindows_.clear();
    attachments_.clear();
    encoder_ = other.encoder_;
    symbolBitmap_ = other.symbolBitmap_;
    symbolImage_ = other.symbolImage_;
    logoBitmap_ = other.logoBitmap_;
    logoWidth_ = other.logoWidth_;
    logoHeight_ = other.logoHeight_;
    text_ = other.text_;
    useLocalCodePage_ = other.useLocalCodePage_;
    version_ = other.version_;
    errorCorrectionLevel_ = other.errorCorrectionLevel_;
    mask_ = other.mask_;
    darkColour_ = other.darkColour_;
    lightColour_ = other.lightColour_;
    logoPicture_ = other.logoPicture_;
    leftMargin_ = other.leftMargin_;
    bottomMargin_ = other.bottomMargin_;
    topMargin_ = other.topMargin_;
    rightMargin_ = other.rightMargin_;
    logoImage_ = other.logoImage_;
    attachBitmap_ = other.attachBitmap_;
    attachPicture_ = other.attachPicture_;
    noiseBytes_ = other.noiseBytes_;
    random_ = other.random_;
    return *this;
}

QrCode::~QrCode() {
    // A window must not keep pointers into records that die with this object.
    std::vector<ui::WindowHandle> windows = attachedWindows_;
    for (ui::WindowHandle window : windows) {
        RemoveFromWindow(window);
    }
}

// Works in stages: check the numbers, store the settings, load the logo, convert the text, build
// the matrix, draw it. A failure in a later stage returns false with the new settings already
// stored.
bool QrCode::Encode(const std::string& text, std::optional<bool> useLocalCodePage,
                    std::optional<int16_t> version, std::optional<int16_t> errorCorrectionLevel,
                    std::optional<int16_t> mask, std::optional<Colour> darkColour,
                    std::optional<Colour> lightColour,
                    std::optional<std::span<const uint8_t>> logoPicture,
                    std::optional<int32_t> leftMargin, std::optional<int32_t> bottomMargin,
                    std::optional<int32_t> topMargin, std::optional<int32_t> rightMargin) {
    // Discarded before any check: a failed call leaves no symbol.
    symbolBitmap_.reset();
    symbolImage_.clear();

    const int16_t v = version.value_or(0);
    const int16_t level = errorCorrectionLevel.value_or(kDefaultLevel);
    const int16_t m = mask.value_or(kDefaultMask);
    // Checked before the settings are touched, so a call refused here keeps the earlier settings
    // although the symbol is gone.
    if (v < 0 || v > QrEncoder::kMaxVersion || level < 0 || level > 4 || m < -1 || m > 7) {
        return false;
    }

    text_ = text;
    useLocalCodePage_ = useLocalCodePage.value_or(false);
    version_ = v;
    errorCorrectionLevel_ = level;
    mask_ = m;
    darkColour_ = darkColour.value_or(0);
    lightColour_ = lightColour.value_or(kDefaultLightColour);
    logoPicture_.clear();
    if (logoPicture.has_value()) {
        logoPicture_.assign(logoPicture->begin(), logoPicture->end());
    }
    leftMargin_ = leftMargin.value_or(kDefaultMargin);
    bottomMargin_ = bottomMargin.value_or(kDefaultMargin);
    topMargin_ = topMargin.value_or(kDefaultMargin);
    rightMargin_ = rightMargin.value_or(kDefaultMargin);

    // Must follow the copy into logoPicture_, because LoadLogo converts that member and uses its
    // argument only to see whether a logo was given.
    LoadLogo(logoPicture);

    std::string bytes;
    if (useLocalCodePage_) {
        // With this flag the bytes go to the encoder exactly as the caller supplied them.
        bytes = text_;
    } else {
        std::optional<std::string> utf8 = LocaleTextToUtf8(text_);
        if (!utf8.has_value()) {
            return false;
        }
        bytes = std::move(*utf8);
    }

    // Kanji mode is for Shift JIS bytes; converted text is UTF-8.
    encoder_.SetKanjiMode(useLocalCodePage_);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The margins are passed as left, top, right, bottom, whereas Encode takes them as left,
    // bottom, top, right; mixing up the two orders would move the symbol within its picture.
    if (!encoder_.BuildSymbol(std::span<const uint8_t>(data, bytes.size()), version_,
                              errorCorrectionLevel_, mask_, darkColour_, lightColour_, leftMargin_,
                              topMargin_, rightMargin_, bottomMargin_)) {
        return false;
    }
    return FinishSymbol();
}

bool QrCode::AdoptSymbol(const QrEncoder& encoder, std::optional<Colour> darkColour,
                         std::optional<Colour> lightColour,
                         std::optional<std::span<const uint8_t>> logoPicture) {
    symbolBitmap_.reset();
    symbolImage_.clear();
    // An encoder without a symbol is refused before anything is copied; the old picture has been
    // dropped by then, but the settings stay.
    if (encoder.symbolSize() <= 0) {
        return false;
    }
    encoder_ = encoder;
    // The encoder hands over a finished matrix and not its source text, so the text is emptied.
    // Version, level, mask and margins are read back from the encoder to match what will be drawn.
    text_.clear();
    useLocalCodePage_ = true;
    version_ = static_cast<int16_t>(encoder.symbolVersion());
    errorCorrectionLevel_ = static_cast<int16_t>(encoder.symbolLevel());
    mask_ = static_cast<int16_t>(encoder.symbolMask());
    darkColour_ = darkColour.value_or(0);
    lightColour_ = lightColour.value_or(kDefaultLightColour);
    leftMargin_ = encoder.leftMargin();
    bottomMargin_ = encoder.bottomMargin();
    topMargin_ = encoder.topMargin();
    rightMargin_ = encoder.rightMargin();
    logoPicture_.clear();
    if (logoPicture.has_value()) {
        logoPicture_.assign(logoPicture->begin(), logoPicture->end());
    }
    LoadLogo(logoPicture);
    return FinishSymbol();
}

void QrCode::LoadLogo(std::optional<std::span<const uint8_t>> logoPicture) {
    // An unreadable logo leaves the previous logo members as they were.
    if (!logoPicture.has_value()) {
        return;
    }
    // Converting to BMP first lets the size be read at fixed header offsets, whatever format the
    // logo came in.
    std::vector<uint8_t> image = ConvertPicture(logoPicture_, PictureFormat::Bmp);
    if (!image.empty()) {
        logoImage_ = std::move(image);
        logoWidth_ = ReadBmpInt32(logoImage_, kBmpWidthOffset);
        logoHeight_ = ReadBmpInt32(logoImage_, kBmpHeightOffset);
        Bitmap logo = PictureToBitmap(logoImage_, logoWidth_, logoHeight_);
        // If no bitmap can be made, the pointer becomes null while the image bytes and sizes
        // already describe the new logo.
        logoBitmap_ = logo.IsEmpty() ? nullptr : std::make_shared<const Bitmap>(std::move(logo));
    }
}

// Shared last step of Encode and AdoptSymbol. It needs encoder_ and both colours to be set, and
// returns true only once bitmap, BMP bytes and noise are all in place.
bool QrCode::FinishSymbol() {
    Bitmap bitmap = MakeSymbolBitmap(encoder_, darkColour_, lightColour_);
    if (bitmap.IsEmpty()) {
        return false;
    }
    symbolBitmap_ = std::make_shared<const Bitmap>(std::move(bitmap));
    symbolImage_ = BitmapToBmp(*symbolBitmap_);
    if (symbolImage_.empty()) {
        return false;
    }
    const int64_t width = ReadBmpInt32(symbolImage_, kBmpWidthOffset);
    const int64_t height = ReadBmpInt32(symbolImage_, kBmpHeightOffset);
    // For a picture of 23 by 23 pixels this is 529 * 10 / 8 = 661 bytes, rounded down. The product
    // is formed in 64 bits, and a negative one becomes 0.
    const int64_t count = std::max<int64_t>(0, width * height * kNoiseBitsPerPixel / 8);
    noiseBytes_.resize(static_cast<size_t>(count));
    // The distribution uses int because the standard does not allow it for byte-sized types; the
    // range 0 to 255 makes the cast below lossless.
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : noiseBytes_) {
        b = static_cast<uint8_t>(byte(random_));
    }
    return true;
}

int32_t QrCode::GetSymbolWidth() const {
    // A discarded symbol leaves the image empty, so the size is reported as 0 without reading a
    // header that is not there. GridOf relies on this.
    return symbolImage_.size() < 27 ? 0 : ReadBmpInt32(symbolImage_, kBmpWidthOffset);
}

int32_t QrCode::GetSymbolHeight() const {
    return symbolImage_.size() < 27 ? 0 : ReadBmpInt32(symbolImage_, kBmpHeightOffset);
}

bool QrCode::IsShownOnWindow(ui::WindowHandle window) const {
    return std::find(attachedWindows_.begin(), attachedWindows_.end(), window) !=
           attachedWindows_.end();
}

}  // namespace clickvane
