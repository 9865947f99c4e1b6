// qr/present: the QrCode object, the face of the QR components towards the
// application and the command-line tool.
//
// QrCode turns a text into a symbol (through QrEncoder), keeps it as a bitmap
// at one pixel per module with its margins (symbolBitmap) and as BMP file bytes
// (symbolImage), shows it in any platform/ui window by taking over the
// window's procedure, writes it to picture files and the clipboard, exports it
// as text, vector and HTML forms, and builds the standard payload texts that
// phone scanners act on.
//
// It does not scan symbols, does not decide what a window looks like around
// the symbol, and keeps no lock: every call belongs on the user-interface
// thread. Pictures travel as BMP file bytes (width at byte offset 18, height at
// 22); colours are 0x00BBGGRR.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/codec/codec.h"
#include "platform/ui/ui.h"
#include "qr/encode/qr_encoder.h"
#include "qr/present/payload.h"

namespace clickvane {

// Background colour value that tells ShowOnWindow not to fill the background.
inline constexpr Colour kNoBackground = 0xFFFFFFFFu;

// Largest placement number ShowOnWindow accepts (0 fit, 1 stretch, 2..10 anchors).
inline constexpr int32_t kMaxPlacement = 10;

// A fill picture under the symbol and how it lies, as the picture operations
// take it (their trailing arguments, in the same order and meaning).
struct PictureFill {
    std::optional<std::span<const uint8_t>> picture;
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    std::optional<int32_t> xOffset;
    std::optional<int32_t> yOffset;
    std::optional<bool> noise;
};

// The picture format numbers of SaveToFile and GetPictureData.
enum QrPictureFormat : int16_t {
    kPictureBmp = 0,
    kPictureJpeg = 1,
    kPictureGif = 2,
    kPictureTiff = 3,
    kPicturePng = 4,
};

// The codec's format for one of those numbers; Unknown for any other number.
PictureFormat CodecFormatOf(int16_t qrPictureFormat);

class QrCode {
  public:
    QrCode();
    // Copies share nothing with the original's windows: a copy starts detached.
    QrCode(const QrCode& other);
    QrCode& operator=(const QrCode& other);
    // Gives every window this object still shows back to its previous procedure.
    ~QrCode();

    // Encodes text into a new symbol. Every argument after text may be omitted:
    // useLocalCodePage false (the text is turned into UTF-8 from the locale's
    // encoding), version 0 (smallest that fits), level 2 (M; 0 also means M),
    // mask -1 (pattern 0), dark 0 (black), light 0xFFFFFF (white), no logo,
    // margins 1 module each. Note the margin order: left, bottom, top, right.
    // The previous symbol is discarded first, so a false result leaves none.
    bool Encode(const std::string& text, std::optional<bool> useLocalCodePage = std::nullopt,
                std::optional<int16_t> version = std::nullopt,
                std::optional<int16_t> errorCorrectionLevel = std::nullopt,
                std::optional<int16_t> mask = std::nullopt,
                std::optional<Colour> darkColour = std::nullopt,
                std::optional<Colour> lightColour = std::nullopt,
                std::optional<std::span<const uint8_t>> logoPicture = std::nullopt,
                std::optional<int32_t> leftMargin = std::nullopt,
                std::optional<int32_t> bottomMargin = std::nullopt,
                std::optional<int32_t> topMargin = std::nullopt,
                std::optional<int32_t> rightMargin = std::nullopt);

    // Takes the symbol that encoder has already made, with its version,
    // level, mask and margins, instead of encoding a text again; the colours
    // and the logo mean what they mean to Encode. The previous symbol is
    // discarded first; false, leaving none, when encoder holds no symbol.
    bool AdoptSymbol(const QrEncoder& encoder, std::optional<Colour> darkColour = std::nullopt,
                     std::optional<Colour> lightColour = std::nullopt,
                     std::optional<std::span<const uint8_t>> logoPicture = std::nullopt);

    // --- the symbol and the window renderer ---

    // Width / height of symbolImage in pixels (modules with margins); 0 without one.
    int32_t GetSymbolWidth() const;
    int32_t GetSymbolHeight() const;
    std::vector<uint8_t> GetSymbolImage() const { return symbolImage_; }

    // Takes the window over and paints the symbol into it on every paint.
    // placement 0 fit keeping the aspect, 1 stretch, 2..10 fixed size at an
    // anchor (centre, top-left, top-centre, top-right, right-centre,
    // bottom-right, bottom-centre, bottom-left, left-centre); background
    // kNoBackground leaves the background unfilled; size 0 = the symbol's own
    // width for the anchored placements. With a fill picture the dark modules
    // show the fill; fillWidth / fillHeight prepare it at that size (0 or
    // omitted = its own); the offsets move the symbol against the fill; noise
    // scatters light tiles over the fill around the symbol. False when the
    // handle is not a window or the placement is outside 0..10.
    bool ShowOnWindow(ui::WindowHandle window, std::optional<int32_t> placement = std::nullopt,
                      std::optional<Colour> background = std::nullopt,
                      std::optional<int32_t> size = std::nullopt,
                      std::optional<std::span<const uint8_t>> fillPicture = std::nullopt,
                      std::optional<int32_t> fillWidth = std::nullopt,
                      std::optional<int32_t> fillHeight = std::nullopt,
                      std::optional<int32_t> xOffset = std::nullopt,
                      std::optional<int32_t> yOffset = std::nullopt,
                      std::optional<bool> noise = std::nullopt);
    // Gives the window its previous procedure back. False only for a handle
    // that is not a window.
    bool RemoveFromWindow(ui::WindowHandle window);

    // The symbol bitmap, still owned by this object; nullptr without a symbol.
    const Bitmap* GetSymbolBitmap() const { return symbolBitmap_.get(); }

    // Writes the symbol as format 0 BMP (default), 1 JPEG, 2 GIF, 3 TIFF or
    // 4 PNG. Without size: one pixel per module, nothing composed. With size:
    // stretched to size x size, composed over the fill picture (stretched to
    // fillWidth x fillHeight, omitted = its own size) and with the logo.
    bool SaveToFile(const std::string& fileName, std::optional<int32_t> size = std::nullopt,
                    std::optional<int16_t> format = std::nullopt,
                    std::optional<std::span<const uint8_t>> fillPicture = std::nullopt,
                    std::optional<int32_t> fillWidth = std::nullopt,
                    std::optional<int32_t> fillHeight = std::nullopt,
                    std::optional<int32_t> xOffset = std::nullopt,
                    std::optional<int32_t> yOffset = std::nullopt,
                    std::optional<bool> noise = std::nullopt);

    bool HasSymbol() const { return symbolBitmap_ != nullptr && !symbolImage_.empty(); }
    bool IsShownOnWindow(ui::WindowHandle window) const;

    // Puts the symbol (built as SaveToFile builds it) on the clipboard; false
    // without a symbol, for an empty picture or when the clipboard is busy.
    bool CopyToClipboard(std::optional<int32_t> size = std::nullopt,
                         std::optional<std::span<const uint8_t>> fillPicture = std::nullopt,
                         std::optional<int32_t> fillWidth = std::nullopt,
                         std::optional<int32_t> fillHeight = std::nullopt,
                         std::optional<int32_t> xOffset = std::nullopt,
                         std::optional<int32_t> yOffset = std::nullopt,
                         std::optional<bool> noise = std::nullopt);

    const std::string& GetText() const { return text_; }
    bool GetUseLocalCodePage() const { return useLocalCodePage_; }
    int16_t GetErrorCorrectionLevel() const { return errorCorrectionLevel_; }
    int16_t GetVersion() const { return version_; }
    Colour GetDarkColour() const { return darkColour_; }
    Colour GetLightColour() const { return lightColour_; }
    std::vector<uint8_t> GetLogoPicture() const { return logoPicture_; }

    // --- text, vector and picture exports (qr/present/export_*.cpp) ---

    // One character per module, rows separated by CR LF; empty without a symbol.
    std::string GetSymbolText(bool darkMark) const;
    // format 0 PostScript, 1 EPS, 2 SVG, 3 WMF, 4 EMF; width and height matter
    // for SVG only. Empty without a symbol or for another format.
    std::vector<uint8_t> GetVectorData(int16_t format, std::optional<int32_t> width = std::nullopt,
                                       std::optional<int32_t> height = std::nullopt) const;
    bool SaveVectorFile(const std::string& fileName, int16_t format,
                        std::optional<int32_t> width = std::nullopt,
                        std::optional<int32_t> height = std::nullopt) const;
    int32_t GetLeftMargin() const { return leftMargin_; }
    int32_t GetBottomMargin() const { return bottomMargin_; }
    int32_t GetTopMargin() const { return topMargin_; }
    int32_t GetRightMargin() const { return rightMargin_; }
    // The picture SaveToFile would write, as bytes (format 0..4 as there).
    std::vector<uint8_t> GetPictureData(
        std::optional<int32_t> size, int16_t format,
        std::optional<std::span<const uint8_t>> fillPicture = std::nullopt,
        std::optional<int32_t> fillWidth = std::nullopt,
        std::optional<int32_t> fillHeight = std::nullopt,
        std::optional<int32_t> xOffset = std::nullopt,
        std::optional<int32_t> yOffset = std::nullopt,
        std::optional<bool> noise = std::nullopt) const;
    std::string GetHtml(int32_t width, int32_t height) const;

    // --- payload builders (qr/present/payload.*) ---
    // Texts for Encode; none touches the symbol. Omitted optional arguments
    // leave their part out, an empty one writes it empty.

    std::string BuildMailto(const std::string& address) const;
    std::string BuildSmtp(const std::string& address,
                          const std::optional<std::string>& subject = std::nullopt,
                          const std::optional<std::string>& body = std::nullopt) const;
    std::string BuildTel(const std::string& number) const;
    std::string BuildSmsto(const std::string& number,
                           const std::optional<std::string>& message = std::nullopt) const;
    std::string BuildMmsto(const std::string& number,
                           const std::optional<std::string>& message = std::nullopt) const;
    std::string BuildGeo(const std::string& latitude, const std::string& longitude,
                         const std::optional<std::string>& altitude = std::nullopt) const;
    std::string BuildGoogleMapsLink(const std::string& latitude, const std::string& longitude,
                                    const std::string& label) const;
    std::string BuildBingMapsLink(const std::string& latitude, const std::string& longitude) const;
    std::string BuildMarketDetails(const std::string& packageName) const;
    std::string BuildMarketSearch(const std::string& query) const;
    std::string BuildItunesApp(int32_t applicationNumber) const;
    std::string BuildUrlto(const std::string& text) const;
    std::string BuildFoursquareVenue(const std::string& venueId) const;
    std::string BuildBookmark(const std::string& title, const std::string& address) const;
    std::string BuildWifi(const std::string& networkName, std::optional<bool> wep = std::nullopt,
                          const std::optional<std::string>& key = std::nullopt,
                          std::optional<bool> hidden = std::nullopt) const;
    std::string BuildYoutube(const std::string& videoId) const;
    std::string BuildFacebookProfile(const std::string& profile) const;
    std::string BuildTwitterProfile(const std::string& user) const;
    std::string BuildTwitterStatus(const std::string& statusText) const;
    std::string BuildEvent(const std::string& summary, const DateTime& start, const DateTime& end,
                           const std::optional<std::string>& location = std::nullopt,
                           const std::optional<std::string>& description = std::nullopt) const;
    std::string BuildBbm(const std::string& first, const std::string& second,
                         const std::string& third) const;
    std::string BuildMecard(const std::string& familyName, const std::string& givenName,
                            const std::optional<std::string>& email = std::nullopt,
                            const std::optional<std::string>& telephone = std::nullopt,
                            const std::optional<std::string>& videoTelephone = std::nullopt,
                            const std::optional<std::string>& secondWebAddress = std::nullopt,
                            const std::optional<std::string>& webAddress = std::nullopt,
                            const std::optional<DateTime>& birthday = std::nullopt) const;
    // The optional vCard fields travel in one record, in the order they are
    // written (see payload::VcardFields).
    std::string BuildVcard(const std::string& familyName, const std::string& givenName,
                           bool company, const payload::VcardFields& fields = {}) const;

    // --- beyond the operations above: what the exports and tests share ---

    // The symbol picture as SaveToFile and CopyToClipboard build it, as BMP
    // bytes: symbolImage when size is omitted, else stretched to size x size
    // (size 0 or less yields empty bytes), composed over the fill and with the
    // logo. A fill that cannot be read is left out. Empty without a symbol or
    // when a step yields nothing. (GetPictureData passes no size for size 0.)
    std::vector<uint8_t> BuildPicture(std::optional<int32_t> size, const PictureFill& fill) const;
    // The same picture as a bitmap (the symbol bitmap itself without size),
    // for callers that encode it themselves; the empty bitmap on failure.
    Bitmap BuildPictureBitmap(std::optional<int32_t> size, const PictureFill& fill) const;

    const QrEncoder& GetEncoder() const { return encoder_; }
    int16_t GetMask() const { return mask_; }
    const std::vector<uint8_t>& GetNoiseBytes() const { return noiseBytes_; }
    // Replaces the random noise bytes so that tests can predict every tile.
    void SetNoiseBytesForTesting(std::vector<uint8_t> bytes) { noiseBytes_ = std::move(bytes); }

  private:
    // What a window shows stays alive while it is attached, even when a later
    // Encode or ShowOnWindow replaces the object's own members; the window's
    // properties point into this record.
    struct AttachedWindow {
        std::shared_ptr<const Bitmap> symbolBitmap;
        std::shared_ptr<const Bitmap> logoBitmap;
        std::shared_ptr<const Bitmap> fillBitmap;
        std::vector<uint8_t> noiseBytes;
    };

    // Converts and keeps a logo; an unreadable one leaves the logo members.
    void LoadLogo(std::optional<std::span<const uint8_t>> logoPicture);
    // The bitmap, BMP bytes and noise of the encoder's symbol.
    bool FinishSymbol();
    // The PNG of the symbol alone (no usable fill, no logo), stretched to
    // size x size when a size is given, written from the symbol bitmap
    // without making the stretched picture; empty when the picture has more
    // than the symbol or a size that cannot be made.
    std::vector<uint8_t> PlainSymbolPng(std::optional<int32_t> size,
                                        std::optional<std::span<const uint8_t>> fillPicture) const;

    QrEncoder encoder_;
    std::shared_ptr<const Bitmap> symbolBitmap_;
    std::vector<uint8_t> symbolImage_;
    std::vector<ui::WindowHandle> attachedWindows_;
    std::shared_ptr<const Bitmap> logoBitmap_;
    int32_t logoWidth_ = 0;
    int32_t logoHeight_ = 0;
    std::string text_;
    bool useLocalCodePage_ = false;
    int16_t version_ = 0;
    int16_t errorCorrectionLevel_ = 2;
    int16_t mask_ = -1;
    Colour darkColour_ = 0;
    Colour lightColour_ = 0xFFFFFF;
    std::vector<uint8_t> logoPicture_;
    int32_t leftMargin_ = 0;
    int32_t bottomMargin_ = 0;
    int32_t topMargin_ = 0;
    int32_t rightMargin_ = 0;
    std::vector<uint8_t> logoImage_;
    std::shared_ptr<const Bitmap> attachBitmap_;
    std::vector<uint8_t> attachPicture_;
    std::vector<uint8_t> noiseBytes_;

    std::map<ui::WindowHandle, AttachedWindow> attachments_;
    std::mt19937 random_;
};

}  // namespace clickvane
