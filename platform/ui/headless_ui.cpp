/*
 * Keeps every window as a zero-filled pixel array and stands in for a desktop. Calls on a handle
 * go through WindowRegistry to the Toolkit, which changes the window's record and reports Resize
 * and Destroy back through Deliver. Invalidate only sets a mark; pixels change when PaintWindow or
 * PaintInvalidWindows delivers Paint and the procedure answers with Present or the default fill.
 * Toolkit and HeadlessUi share the clipboard and opened-address records, which the Toolkit writes
 * and the accessors read.
 */
#include "platform/ui/headless_ui.h"

#include <algorithm>

namespace clickvane::ui {

namespace {

// Keeps a hostile size from turning into a huge surface allocation.
constexpr int kMaxSide = 16384;

// Pixels lie row by row, with pixel (x, y) at y * width + x. The sides are widened before
// multiplying so that the product is not formed in int.
PixelImage BlankSurface(int width, int height) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return image;
}

}  // namespace

// The parent is kept as a handle, 0 for none, so a record never points at another record. Painting
// clears only invalid; lastErase and invalidateCount outlive it.
struct HeadlessUi::Window : WindowRecord {
    WindowHandle parent = 0;
    PixelImage surface;
    bool invalid = false;
    bool lastErase = false;
    int invalidateCount = 0;
};

// Windows as pixel surfaces; the clipboard and the opener as records on the
// HeadlessUi that owns this.
class HeadlessUi::Toolkit : public WindowToolkit {
  public:
    explicit Toolkit(HeadlessUi& ui) : ui_(ui) {}

    std::unique_ptr<WindowRecord> Create(WindowRecord* parent, int width, int height) override {
        if (width > kMaxSide || height > kMaxSide)
            return nullptr;
        auto window = std::make_unique<Window>();
        window->parent = parent == nullptr ? 0 : parent->handle;
        window->surface = BlankSurface(width, height);
        return window;
    }

    bool Attach(WindowRecord&) override { return true; }
    void Detach(WindowRecord&) override {}

    // The handle is copied first because the loop and the final Deliver work by handle. Each child
    // is looked up again, as destroying one may already have removed another. The window's own
    // Destroy message comes after those of its children.
    void Destroy(WindowRecord& window) override {
        // Children go first, the way a toolkit tears down a tree.
        const WindowHandle handle = window.handle;
        for (WindowHandle child : ui_.Handles()) {
            const Window* record = ui_.Record(child);
            if (record != nullptr && record->parent == handle)
                ui_.DestroyWindow(child);
        }
        ui_.Deliver(handle, Message{MessageKind::Destroy, 0, 0});
    }

    Size ClientSize(const WindowRecord& window) const override {
        const PixelImage& surface = Of(window).surface;
        return {surface.width, surface.height};
    }

    // Keeps the overlapping top left part and leaves new area at zero. Going from 4x3 to 2x5 keeps
    // two columns of three rows, and pixel (1, 2) moves from index 2 * 4 + 1 = 9 to 2 * 2 + 1 = 5.
    // An oversized request changes nothing and sends no message.
    bool Resize(WindowRecord& record, int width, int height) override {
        if (width > kMaxSide || height > kMaxSide)
            return false;
        const PixelImage& old = Of(record).surface;
        PixelImage resized = BlankSurface(width, height);
        for (int y = 0; y < std::min(height, old.height); ++y) {
            for (int x = 0; x < std::min(width, old.width); ++x) {
                resized.pixels[static_cast<std::size_t>(y) * width + x] =
                    old.pixels[static_cast<std::size_t>(y) * old.width + x];
            }
        }
        // The new surface must be in place before Resize is delivered, so that a procedure asking
        // for the client size gets the new one. The reference old sees the new surface from here
        // on.
        Of(record).surface = std::move(resized);
        const WindowHandle handle = record.handle;
        // The procedure may destroy the window while handling this, so the steps from here use the
        // copied handle and not the record.
        ui_.Deliver(handle, Message{MessageKind::Resize, width, height});
        ui_.Invalidate(handle, true);
        return true;
    }

    bool Invalidate(WindowRecord& record, bool eraseBackground) override {
        Window& window = Of(record);
        window.invalid = true;
        window.lastErase = eraseBackground;
        ++window.invalidateCount;
        return true;
    }

    void PaintDefault(WindowRecord& window) override {
        ui_.FillSurface(window.handle, kDefaultWindowColour);
    }

    // Clips the image to the surface and copies what is left. With x = -2, an image 5 wide and a
    // surface 4 wide, columns 0 to 2 are written from image columns 2 to 4. An image wholly
    // outside leaves the loops empty and still counts as success. The image must hold width *
    // height pixels.
    bool Present(WindowRecord& window, int x, int y, const PixelImage& image) override {
        PixelImage& s = Of(window).surface;
        // Work in 64 bits: x + image.width may not fit an int for hostile values.
        const std::int64_t left = std::max<std::int64_t>(0, x);
        const std::int64_t top = std::max<std::int64_t>(0, y);
        const std::int64_t right = std::min<std::int64_t>(s.width, std::int64_t{x} + image.width);
        const std::int64_t bottom =
            std::min<std::int64_t>(s.height, std::int64_t{y} + image.height);
        for (std::int64_t row = top; row < bottom; ++row) {
            for (std::int64_t col = left; col < right; ++col) {
                s.pixels[static_cast<std::size_t>(row * s.width + col)] =
                    image.pixels[static_cast<std::size_t>((row - y) * image.width + (col - x))];
            }
        }
        return true;
    }

    // Nothing ticks by itself: the registry keeps the periods, FireTimer ticks.
    bool StartTimer(WindowRecord&, int, std::uint32_t) override { return true; }
    void StopTimer(WindowRecord&, int) override {}

    // A refusal while busy leaves the previously recorded image in place.
    bool SetClipboardImage(PixelImage image) override {
        if (ui_.clipboardBusy_)
            return false;
        ui_.clipboard_ = std::move(image);
        return true;
    }

    bool OpenWebAddress(const std::string& address) override {
        ui_.openedAddresses_.push_back(address);
        return true;
    }

  private:
    // The cast needs the record to be a Window, which is the type Create makes.
    static Window& Of(WindowRecord& window) { return static_cast<Window&>(window); }
    static const Window& Of(const WindowRecord& window) {
        return static_cast<const Window&>(window);
    }

    HeadlessUi& ui_;
};

// The Toolkit receives *this before the members of HeadlessUi are constructed, so its constructor
// may only store the reference.
HeadlessUi::HeadlessUi() : WindowRegistry(std::make_unique<Toolkit>(*this)) {}

// A null from Find stays null through the cast, so callers test the result for an unknown handle.
HeadlessUi::Window* HeadlessUi::Record(WindowHandle window) const {
    return static_cast<Window*>(Find(window));
}

bool HeadlessUi::PaintWindow(WindowHandle handle) {
    Window* window = Record(handle);
    if (window == nullptr)
        return false;
    // Cleared before painting, so that an Invalidate made by the procedure during Paint survives
    // for the next round. The record is not touched after DeliverPaint, since the procedure may
    // destroy its window.
    window->invalid = false;
    DeliverPaint(handle);
    return true;
}

int HeadlessUi::PaintInvalidWindows() {
    // The windows invalid now; what their painting invalidates waits for the
    // next call.
    std::vector<WindowHandle> invalid;
    for (WindowHandle handle : Handles()) {
        if (IsInvalid(handle))
            invalid.push_back(handle);
    }
    int painted = 0;
    // A window destroyed by an earlier paint in this loop makes PaintWindow return false and is
    // not counted: with three collected and the third destroyed by the first, the result is 2.
    for (WindowHandle handle : invalid) painted += PaintWindow(handle) ? 1 : 0;
    return painted;
}

bool HeadlessUi::IsInvalid(WindowHandle handle) const {
    const Window* window = Record(handle);
    return window != nullptr && window->invalid;
}

bool HeadlessUi::LastInvalidateErased(WindowHandle handle) const {
    const Window* window = Record(handle);
    return window != nullptr && window->lastErase;
}

int HeadlessUi::InvalidateCount(WindowHandle handle) const {
    const Window* window = Record(handle);
    return window == nullptr ? 0 : window->invalidateCount;
}

// The pointer leads into the window's record, so it must not be kept past the window's
// destruction. A resize replaces the image behind it.
const PixelImage* HeadlessUi::Surface(WindowHandle handle) const {
    const Window* window = Record(handle);
    return window == nullptr ? nullptr : &window->surface;
}

// Writes the pixels directly, without a Paint message and without changing the invalid mark.
bool HeadlessUi::FillSurface(WindowHandle handle, std::uint32_t colour) {
    Window* window = Record(handle);
    if (window == nullptr)
        return false;
    std::fill(window->surface.pixels.begin(), window->surface.pixels.end(), colour);
    return true;
}

std::vector<std::string> HeadlessUi::PropertyNames(WindowHandle handle) const {
    std::vector<std::string> names;
    if (const Window* window = Record(handle)) {
        for (const auto& [name, value] : window->properties) names.push_back(name);
    }
    return names;
}

// The period only shows that the timer is running; no time has to pass, and each call delivers one
// tick with the timer id as the first message value.
bool HeadlessUi::FireTimer(WindowHandle handle, int timerId) {
    if (!TimerPeriod(handle, timerId).has_value())
        return false;
    Deliver(handle, Message{MessageKind::Timer, timerId, 0});
    return true;
}

}  // namespace clickvane::ui
