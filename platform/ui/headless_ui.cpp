#include "platform/ui/headless_ui.h"

#include <algorithm>

namespace clickvane::ui {

namespace {

// Keeps a hostile size from turning into a huge surface allocation.
constexpr int kMaxSide = 16384;

bool SizeAcceptable(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide;
}

PixelImage BlankSurface(int width, int height) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return image;
}

}  // namespace

HeadlessUi::Window* HeadlessUi::Find(WindowHandle window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessUi::Window* HeadlessUi::Find(WindowHandle window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

WindowHandle HeadlessUi::CreateWindow(WindowHandle parent, int width, int height) {
    if ((parent != 0 && Find(parent) == nullptr) || !SizeAcceptable(width, height)) {
        return 0;
    }
    WindowHandle handle = nextHandle_;
    nextHandle_ += 4;
    Window& w = windows_[handle];
    w.parent = parent;
    w.surface = BlankSurface(width, height);
    w.procedure = &DefaultWindowProcedure;
    return handle;
}

bool HeadlessUi::DestroyWindow(WindowHandle window) {
    if (Find(window) == nullptr) {
        return false;
    }
    // Children go first, the way a toolkit tears down a tree.
    std::vector<WindowHandle> children;
    for (const auto& [handle, w] : windows_) {
        if (w.parent == window) {
            children.push_back(handle);
        }
    }
    for (WindowHandle child : children) {
        DestroyWindow(child);
    }
    SendMessage(window, Message{MessageKind::Destroy, 0, 0});
    windows_.erase(window);
    return true;
}

bool HeadlessUi::IsWindow(WindowHandle window) const {
    return Find(window) != nullptr;
}

Size HeadlessUi::GetClientSize(WindowHandle window) const {
    const Window* w = Find(window);
    return w == nullptr ? Size{} : Size{w->surface.width, w->surface.height};
}

bool HeadlessUi::SetClientSize(WindowHandle window, int width, int height) {
    Window* w = Find(window);
    if (w == nullptr || !SizeAcceptable(width, height)) {
        return false;
    }
    PixelImage resized = BlankSurface(width, height);
    for (int y = 0; y < std::min(height, w->surface.height); ++y) {
        for (int x = 0; x < std::min(width, w->surface.width); ++x) {
            resized.pixels[static_cast<std::size_t>(y) * width + x] =
                w->surface.pixels[static_cast<std::size_t>(y) * w->surface.width + x];
        }
    }
    w->surface = std::move(resized);
    SendMessage(window, Message{MessageKind::Resize, width, height});
    Invalidate(window, true);
    return true;
}

bool HeadlessUi::SetProperty(WindowHandle window, std::string_view name, std::intptr_t value) {
    Window* w = Find(window);
    if (w == nullptr || name.empty()) {
        return false;
    }
    w->properties.insert_or_assign(std::string(name), value);
    return true;
}

std::optional<std::intptr_t> HeadlessUi::GetProperty(WindowHandle window,
                                                     std::string_view name) const {
    const Window* w = Find(window);
    if (w == nullptr) {
        return std::nullopt;
    }
    auto it = w->properties.find(name);
    if (it == w->properties.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::intptr_t> HeadlessUi::RemoveProperty(WindowHandle window,
                                                        std::string_view name) {
    Window* w = Find(window);
    if (w == nullptr) {
        return std::nullopt;
    }
    auto it = w->properties.find(name);
    if (it == w->properties.end()) {
        return std::nullopt;
    }
    std::intptr_t value = it->second;
    w->properties.erase(it);
    return value;
}

WindowProcedure HeadlessUi::GetWindowProcedure(WindowHandle window) const {
    const Window* w = Find(window);
    return w == nullptr ? nullptr : w->procedure;
}

WindowProcedure HeadlessUi::SetWindowProcedure(WindowHandle window, WindowProcedure procedure) {
    Window* w = Find(window);
    if (w == nullptr || procedure == nullptr) {
        return nullptr;
    }
    WindowProcedure previous = w->procedure;
    w->procedure = procedure;
    return previous;
}

std::intptr_t HeadlessUi::DefaultProcedure(WindowHandle window, const Message& message) {
    if (message.kind == MessageKind::Paint) {
        FillSurface(window, kDefaultWindowColour);
    }
    return 0;
}

bool HeadlessUi::Invalidate(WindowHandle window, bool eraseBackground) {
    Window* w = Find(window);
    if (w == nullptr) {
        return false;
    }
    w->invalid = true;
    w->lastErase = eraseBackground;
    ++w->invalidateCount;
    return true;
}

bool HeadlessUi::PresentPixels(WindowHandle window, int x, int y, const PixelImage& image) {
    Window* w = Find(window);
    if (w == nullptr || !image.IsValid()) {
        return false;
    }
    PixelImage& s = w->surface;
    // Work in 64 bits: x + image.width may not fit an int for hostile values.
    const std::int64_t left = std::max<std::int64_t>(0, x);
    const std::int64_t top = std::max<std::int64_t>(0, y);
    const std::int64_t right = std::min<std::int64_t>(s.width, std::int64_t{x} + image.width);
    const std::int64_t bottom = std::min<std::int64_t>(s.height, std::int64_t{y} + image.height);
    for (std::int64_t row = top; row < bottom; ++row) {
        for (std::int64_t col = left; col < right; ++col) {
            s.pixels[static_cast<std::size_t>(row * s.width + col)] =
                image.pixels[static_cast<std::size_t>((row - y) * image.width + (col - x))];
        }
    }
    return true;
}

bool HeadlessUi::SetTimer(WindowHandle window, int timerId, std::uint32_t periodMillis) {
    Window* w = Find(window);
    if (w == nullptr) {
        return false;
    }
    if (periodMillis == 0) {
        w->timers.erase(timerId);
    } else {
        w->timers[timerId] = periodMillis;
    }
    return true;
}

bool HeadlessUi::SetClipboardImage(PixelImage image) {
    if (clipboardBusy_ || !image.IsValid()) {
        return false;
    }
    clipboard_ = std::move(image);
    return true;
}

bool HeadlessUi::OpenWebAddress(const std::string& address) {
    if (address.empty()) {
        return false;
    }
    openedAddresses_.push_back(address);
    return true;
}

bool HeadlessUi::PaintWindow(WindowHandle window) {
    Window* w = Find(window);
    if (w == nullptr) {
        return false;
    }
    w->invalid = false;
    SendMessage(window, Message{MessageKind::Paint, 0, 0});
    return true;
}

int HeadlessUi::PaintInvalidWindows() {
    std::vector<WindowHandle> invalid;
    for (const auto& [handle, w] : windows_) {
        if (w.invalid) {
            invalid.push_back(handle);
        }
    }
    int painted = 0;
    for (WindowHandle handle : invalid) {
        painted += PaintWindow(handle) ? 1 : 0;
    }
    return painted;
}

bool HeadlessUi::IsInvalid(WindowHandle window) const {
    const Window* w = Find(window);
    return w != nullptr && w->invalid;
}

bool HeadlessUi::LastInvalidateErased(WindowHandle window) const {
    const Window* w = Find(window);
    return w != nullptr && w->lastErase;
}

int HeadlessUi::InvalidateCount(WindowHandle window) const {
    const Window* w = Find(window);
    return w == nullptr ? 0 : w->invalidateCount;
}

const PixelImage* HeadlessUi::Surface(WindowHandle window) const {
    const Window* w = Find(window);
    return w == nullptr ? nullptr : &w->surface;
}

bool HeadlessUi::FillSurface(WindowHandle window, std::uint32_t colour) {
    Window* w = Find(window);
    if (w == nullptr) {
        return false;
    }
    std::fill(w->surface.pixels.begin(), w->surface.pixels.end(), colour);
    return true;
}

std::vector<std::string> HeadlessUi::PropertyNames(WindowHandle window) const {
    std::vector<std::string> names;
    if (const Window* w = Find(window)) {
        for (const auto& [name, value] : w->properties) {
            names.push_back(name);
        }
    }
    return names;
}

std::optional<std::uint32_t> HeadlessUi::TimerPeriod(WindowHandle window, int timerId) const {
    const Window* w = Find(window);
    if (w == nullptr) {
        return std::nullopt;
    }
    auto it = w->timers.find(timerId);
    if (it == w->timers.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool HeadlessUi::FireTimer(WindowHandle window, int timerId) {
    if (!TimerPeriod(window, timerId).has_value()) {
        return false;
    }
    SendMessage(window, Message{MessageKind::Timer, timerId, 0});
    return true;
}

}  // namespace clickvane::ui
