// QrCode's window renderer: taking a window over, its settings as window
// properties, and the replacement procedure that paints them.
#include <algorithm>
#include <array>
#include <string_view>

#include "gfx/bmp.h"
#include "gfx/picture.h"
#include "qr/present/qr_code.h"
#include "qr/present/symbol_picture.h"
#include "qr/present/window_painter.h"

namespace clickvane {

namespace {

// Property names are random-looking so that they never collide with what the
// window's owner stores.
constexpr std::string_view kPreviousProcedure = "PRKIXQOCCV4YSX3JPH7G";
constexpr std::string_view kSymbolBitmap = "PR1IC1QICCP6N9MN1LI6";
constexpr std::string_view kSymbolWidth = "PR822EU1EP3D2E21AY4I";
constexpr std::string_view kSymbolHeight = "PR91C26HCQ2GLE9EP63I";
constexpr std::string_view kPlacement = "PRQLH68PGXW2H901ZDAI";
constexpr std::string_view kLogoBitmap = "PRF2GDSH3IU42DA3ZDF7";
constexpr std::string_view kLogoWidth = "PR3MSXTJZ77VN91VWC0H";
constexpr std::string_view kLogoHeight = "PRIDF4F0AUI3AYLIO1P4";
constexpr std::string_view kLightColour = "PR12Y20JIKVJ2T0XL3JZ";
constexpr std::string_view kBackground = "PRQAGD6XR4AG28HCHMMO";
constexpr std::string_view kSymbolSize = "PRZ7Q6G14II72KVSOUJ2";
constexpr std::string_view kFillBitmap = "PR8T4FF3DGEGFF2NSN1M";
constexpr std::string_view kFillWidth = "PREGIFYPYX03BMVIRRQZ";
constexpr std::string_view kFillHeight = "PRCG3UX74XW55BZGKCGF";
constexpr std::string_view kXOffset = "PRD3GPFZGD12JEZU6482";
constexpr std::string_view kYOffset = "PRU3T2AG54CPD693YTR5";
constexpr std::string_view kNoiseData = "PRZ7TU1QD9GXSOI4N6M0";
constexpr std::string_view kNoiseLength = "PRPVIVDWAKIQ5KYAUAJ8";
constexpr std::string_view kNoiseFlag = "PRZXRJGEG2MWS7Z960DT";

// Detaching walks this list, so a new key has to be added here too. The fill keys are written only
// when a fill is given: one left behind would make a later showing without a fill read an old
// bitmap address.
constexpr std::array kAllKeys = {kPreviousProcedure, kSymbolBitmap, kSymbolWidth, kSymbolHeight,
                                 kPlacement,         kLogoBitmap,   kLogoWidth,   kLogoHeight,
                                 kLightColour,       kBackground,   kSymbolSize,  kFillBitmap,
                                 kFillWidth,         kFillHeight,   kXOffset,     kYOffset,
                                 kNoiseData,         kNoiseLength,  kNoiseFlag};

// The fallback covers only a missing property. A stored 0 comes back as 0, so a black light colour
// is not turned into the white fallback.
std::intptr_t PropertyOr(ui::WindowHandle window, std::string_view key, std::intptr_t fallback) {
    return ui::GetProperty(window, key).value_or(fallback);
}

// The values read this way were stored from 32-bit integers, so narrowing gives them back
// unchanged, negative offsets included. A missing property reads as 0.
int32_t PropertyInt(ui::WindowHandle window, std::string_view key) {
    return static_cast<int32_t>(PropertyOr(window, key, 0));
}

ui::WindowProcedure PreviousProcedure(ui::WindowHandle window) {
    return reinterpret_cast<ui::WindowProcedure>(PropertyOr(window, kPreviousProcedure, 0));
}

// This is a plain function without access to the QrCode object, so everything it paints with comes
// from the window's properties. Messages other than Paint go on to the previous procedure, and so
// does Paint when the stored symbol address is 0, which is the case when the window was attached
// without a symbol.
std::intptr_t SymbolWindowProcedure(ui::WindowHandle window, const ui::Message& message) {
    const std::intptr_t symbol = PropertyOr(window, kSymbolBitmap, 0);
    if (message.kind != ui::MessageKind::Paint || symbol == 0) {
        return ui::CallWindowProcedure(PreviousProcedure(window), window, message);
    }

    WindowPaintSettings s;
    s.symbol = reinterpret_cast<const Bitmap*>(symbol);
    s.symbolWidth = PropertyInt(window, kSymbolWidth);
    s.symbolHeight = PropertyInt(window, kSymbolHeight);
    s.placement = PropertyInt(window, kPlacement);
    s.logo = reinterpret_cast<const Bitmap*>(PropertyOr(window, kLogoBitmap, 0));
    s.logoWidth = PropertyInt(window, kLogoWidth);
    s.logoHeight = PropertyInt(window, kLogoHeight);
    s.lightColour = static_cast<Colour>(PropertyOr(window, kLightColour, 0xFFFFFF));
    // The detour through intptr_t keeps kNoBackground intact: casting back to Colour gives
    // 0xFFFFFFFF again whether the pointer size is 32 or 64 bits.
    s.background = static_cast<Colour>(PropertyOr(window, kBackground, 0xFFFFFF));
    s.size = PropertyInt(window, kSymbolSize);
    // The presence of this property, not its value, marks a fill. The size, offset and noise keys
    // are written together with it and are read only here.
    if (std::optional<std::intptr_t> fill = ui::GetProperty(window, kFillBitmap)) {
        s.hasFill = true;
        s.fill = reinterpret_cast<const Bitmap*>(*fill);
        s.fillWidth = PropertyInt(window, kFillWidth);
        s.fillHeight = PropertyInt(window, kFillHeight);
        s.xOffset = PropertyInt(window, kXOffset);
        s.yOffset = PropertyInt(window, kYOffset);
        s.noise = PropertyOr(window, kNoiseFlag, 0) != 0;
        if (s.noise) {
            const auto* data = reinterpret_cast<const uint8_t*>(PropertyOr(window, kNoiseData, 0));
            const auto length = static_cast<size_t>(PropertyOr(window, kNoiseLength, 0));
            // An empty noise vector may store a null address; the span then keeps its empty
            // default.
            if (data != nullptr) {
                s.noiseBytes = std::span<const uint8_t>(data, length);
            }
        }
    }

    // The size is asked for on each paint, so the layout follows a window that has been resized.
    const ui::Size client = ui::GetClientSize(window);
    // A back buffer keeps the window from showing half-drawn states; a fresh
    // one is black, which is what shows where nothing is drawn and the
    // background is left unfilled.
    Bitmap back(client.width, client.height);
    if (back.IsEmpty()) {
        return 0;
    }
    PaintSymbolWindow(back, s);
    ui::PixelImage image;
    image.width = back.Width();
    image.height = back.Height();
    image.pixels.assign(back.Pixels().begin(), back.Pixels().end());
    ui::PresentPixels(window, 0, 0, image);
    // The paint ends here: the previous procedure does not see it, so nothing it would draw can
    // cover the symbol.
    return 0;
}

}  // namespace

bool QrCode::ShowOnWindow(ui::WindowHandle window, std::optional<int32_t> placement,
                          std::optional<Colour> background, std::optional<int32_t> size,
                          std::optional<std::span<const uint8_t>> fillPicture,
                          std::optional<int32_t> fillWidth, std::optional<int32_t> fillHeight,
                          std::optional<int32_t> xOffset, std::optional<int32_t> yOffset,
                          std::optional<bool> noise) {
    const int32_t place = placement.value_or(0);
    // Both checks come before anything is changed, so a refused call leaves an earlier showing on
    // this window as it was.
    if (!ui::IsWindow(window) || place < 0 || place > kMaxPlacement) {
        return false;
    }
    // Detaching first matters for a window this object already shows. Otherwise the swap below
    // would return SymbolWindowProcedure as the previous procedure, and each forwarded message
    // would call itself without end. It also clears the old fill keys and keeps the window from
    // being listed twice.
    RemoveFromWindow(window);

    ui::WindowProcedure previous = ui::SetWindowProcedure(window, &SymbolWindowProcedure);
    ui::SetProperty(window, kPreviousProcedure, reinterpret_cast<std::intptr_t>(previous));

    // The properties hold bare addresses, and this record owns what they point to. Map entries do
    // not move when others are added or removed, so the address of the record's noise bytes stays
    // good until the entry is erased.
    AttachedWindow& record = attachments_[window];
    record = AttachedWindow{};
    record.symbolBitmap = symbolBitmap_;
    record.logoBitmap = logoBitmap_;
    ui::SetProperty(window, kSymbolBitmap, reinterpret_cast<std::intptr_t>(symbolBitmap_.get()));
    ui::SetProperty(window, kSymbolWidth, ReadBmpInt32(symbolImage_, kBmpWidthOffset));
    ui::SetProperty(window, kSymbolHeight, ReadBmpInt32(symbolImage_, kBmpHeightOffset));
    ui::SetProperty(window, kPlacement, place);
    ui::SetProperty(window, kLogoBitmap, reinterpret_cast<std::intptr_t>(logoBitmap_.get()));
    ui::SetProperty(window, kLogoWidth, logoWidth_);
    ui::SetProperty(window, kLogoHeight, logoHeight_);
    ui::SetProperty(window, kLightColour, static_cast<std::intptr_t>(lightColour_));
    ui::SetProperty(window, kBackground, static_cast<std::intptr_t>(background.value_or(0xFFFFFF)));
    ui::SetProperty(window, kSymbolSize, size.value_or(0));

    // Without a fill, or with one that cannot be converted, none of the fill keys is written. The
    // symbol is then shown plain and the call still succeeds.
    if (fillPicture.has_value() && !fillPicture->empty()) {
        std::vector<uint8_t> picture = ConvertPicture(*fillPicture, PictureFormat::Bmp);
        if (!picture.empty()) {
            attachPicture_ = std::move(picture);
            attachBitmap_ = std::make_shared<const Bitmap>(
                PictureToBitmap(attachPicture_, fillWidth.value_or(0), fillHeight.value_or(0)));
            int32_t fw = 0;
            int32_t fh = 0;
            // With both sizes omitted, a 300 x 200 picture records 300 and 200 from its BMP
            // header. With only a width of 150 given, 150 and 0 are recorded.
            if (!fillWidth.has_value()) {
                fw = ReadBmpInt32(attachPicture_, kBmpWidthOffset);
                fh = ReadBmpInt32(attachPicture_, kBmpHeightOffset);
            } else {
                fw = *fillWidth;
                fh = fillHeight.value_or(0);
            }
            record.fillBitmap = attachBitmap_;
            // The bytes are copied before their address is stored below; assigning to this vector
            // afterwards could move them and leave the property pointing at freed memory.
            record.noiseBytes = noiseBytes_;
            ui::SetProperty(window, kFillBitmap,
                            reinterpret_cast<std::intptr_t>(attachBitmap_.get()));
            ui::SetProperty(window, kFillWidth, fw);
            ui::SetProperty(window, kFillHeight, fh);
            ui::SetProperty(window, kXOffset, xOffset.value_or(0));
            ui::SetProperty(window, kYOffset, yOffset.value_or(0));
            ui::SetProperty(window, kNoiseData,
                            reinterpret_cast<std::intptr_t>(record.noiseBytes.data()));
            ui::SetProperty(window, kNoiseLength,
                            static_cast<std::intptr_t>(record.noiseBytes.size()));
            ui::SetProperty(window, kNoiseFlag, noise.value_or(false) ? 1 : 0);
        }
    }

    attachedWindows_.push_back(window);
    ui::Invalidate(window, true);
    return true;
}

// The order is procedure, properties, record. Once the old procedure is back, no paint reads the
// properties, and the bitmaps are released only after the addresses pointing to them are gone.
bool QrCode::RemoveFromWindow(ui::WindowHandle window) {
    if (!ui::IsWindow(window)) {
        return false;
    }
    if (std::optional<std::intptr_t> previous = ui::GetProperty(window, kPreviousProcedure)) {
        auto procedure = reinterpret_cast<ui::WindowProcedure>(*previous);
        // A null previous procedure cannot be installed, so the default one takes its place.
        ui::SetWindowProcedure(window,
                               procedure != nullptr ? procedure : &ui::DefaultWindowProcedure);
    }
    ui::Invalidate(window, true);
    auto it = std::find(attachedWindows_.begin(), attachedWindows_.end(), window);
    // A window this object has not attached has no record here to drop, and that still counts as
    // success.
    if (it == attachedWindows_.end()) {
        return true;
    }
    for (std::string_view key : kAllKeys) {
        ui::RemoveProperty(window, key);
    }
    attachedWindows_.erase(it);
    attachments_.erase(window);
    return true;
}

}  // namespace clickvane
