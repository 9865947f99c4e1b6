/*
 * Turns integer window handles into calls on a native toolkit. Calls that name a window first
 * resolve it through Find, refuse an unknown one with a neutral result, check their arguments and
 * then hand the native part to the toolkit. Two maps carry the state: one owns the records by
 * handle, the other finds a handle by native pointer, and Add and Forget change them together.
 * Events come back through Deliver and DeliverPaint into the record's procedure, which may destroy
 * its own window, so a record pointer must not be used after such a call without a fresh Find.
 */
#include "platform/ui/window_registry.h"

namespace clickvane::ui {

namespace {

// The value under key, or nothing.
template <typename Map, typename Key>
std::optional<typename Map::mapped_type> Lookup(const Map& map, const Key& key) {
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

WindowRegistry::WindowRegistry(std::unique_ptr<WindowToolkit> toolkit)
    : toolkit_(std::move(toolkit)) {}

WindowRegistry::~WindowRegistry() {
    // Runs in the destructor body because Forget still needs the toolkit and both maps, which are
    // destroyed after it.
    ForgetAll();
}

WindowRecord* WindowRegistry::Find(WindowHandle window) const {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.get();
}

WindowHandle WindowRegistry::HandleOf(const void* native) const {
    return native == nullptr ? 0 : Lookup(natives_, native).value_or(0);
}

std::vector<WindowHandle> WindowRegistry::Handles() const {
    std::vector<WindowHandle> handles;
    handles.reserve(windows_.size());
    for (const auto& [handle, window] : windows_) handles.push_back(handle);
    return handles;
}

std::size_t WindowRegistry::WindowCount() const {
    return windows_.size();
}

WindowHandle WindowRegistry::Add(std::unique_ptr<WindowRecord> record) {
    if (record == nullptr)
        return 0;
    if (WindowHandle known = HandleOf(record->native))
        return known;
    const WindowHandle handle = nextHandle_;
    // Steps of two from 0x10001 keep the numbers odd: 0x10001, 0x10003, 0x10005. A number is spent
    // even if attaching fails below.
    nextHandle_ += 2;
    record->handle = handle;
    // The reference stays good after the move, since the owning pointer changes hands and the
    // record itself stays where it is.
    WindowRecord& window = *record;
    // Registered before the toolkit attaches it: attaching may already bring
    // events (a child shown at once), and they must find the window.
    windows_[handle] = std::move(record);
    if (window.native != nullptr)
        natives_[window.native] = handle;
    if (!toolkit_->Attach(window)) {
        // The native entry goes first, because erasing the handle frees the record that window
        // refers to.
        natives_.erase(window.native);
        windows_.erase(handle);
        return 0;
    }
    return handle;
}

void WindowRegistry::Forget(WindowHandle handle) {
    auto found = windows_.find(handle);
    if (found == windows_.end())
        return;
    WindowRecord& window = *found->second;
    // Timers stop while the record is still attached, and the record is erased last because window
    // refers into it. A second Forget of the same handle finds nothing and returns, which
    // DestroyWindow relies on.
    for (const auto& [timerId, period] : window.timers) toolkit_->StopTimer(window, timerId);
    window.timers.clear();
    toolkit_->Detach(window);
    if (window.native != nullptr)
        natives_.erase(window.native);
    windows_.erase(found);
}

void WindowRegistry::ForgetAll() {
    // Handles returns a copy, so Forget can erase from the map during the loop.
    for (WindowHandle handle : Handles()) Forget(handle);
}

std::intptr_t WindowRegistry::Deliver(WindowHandle handle, const Message& message) {
    WindowRecord* window = Find(handle);
    return window == nullptr ? 0 : window->procedure(handle, message);
}

WindowRecord* WindowRegistry::DeliverPaint(WindowHandle handle) {
    WindowRecord* window = Find(handle);
    if (window == nullptr)
        return nullptr;
    window->painting = true;
    window->paintLeftToDefault = false;
    window->procedure(handle, Message{MessageKind::Paint, 0, 0});
    window = Find(handle);
    if (window != nullptr)
        window->painting = false;
    return window;
}

WindowHandle WindowRegistry::CreateWindow(WindowHandle parent, int width, int height) {
    WindowRecord* parentWindow = nullptr;
    if (parent != 0 && (parentWindow = Find(parent)) == nullptr)
        return 0;
    if (width < 0 || height < 0)
        return 0;
    std::unique_ptr<WindowRecord> window = toolkit_->Create(parentWindow, width, height);
    if (window == nullptr)
        return 0;
    // Set before Add, so that the toolkit already sees the ownership when it attaches the window.
    window->owned = true;
    return Add(std::move(window));
}

bool WindowRegistry::DestroyWindow(WindowHandle handle) {
    WindowRecord* window = Find(handle);
    if (window == nullptr)
        return false;
    // After this call the record may be gone, so the code below goes by the handle and not by the
    // pointer.
    toolkit_->Destroy(*window);
    Forget(handle);  // when the toolkit's teardown has not done so already
    return true;
}

bool WindowRegistry::IsWindow(WindowHandle window) const {
    return Find(window) != nullptr;
}

Size WindowRegistry::GetClientSize(WindowHandle handle) const {
    const WindowRecord* window = Find(handle);
    return window == nullptr ? Size{} : toolkit_->ClientSize(*window);
}

bool WindowRegistry::SetClientSize(WindowHandle handle, int width, int height) {
    WindowRecord* window = Find(handle);
    if (window == nullptr || width < 0 || height < 0)
        return false;
    return toolkit_->Resize(*window, width, height);
}

bool WindowRegistry::SetProperty(WindowHandle handle, std::string_view name, std::intptr_t value) {
    WindowRecord* window = Find(handle);
    if (window == nullptr || name.empty())
        return false;
    window->properties.insert_or_assign(std::string(name), value);
    return true;
}

std::optional<std::intptr_t> WindowRegistry::GetProperty(WindowHandle handle,
                                                         std::string_view name) const {
    const WindowRecord* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    return Lookup(window->properties, name);
}

std::optional<std::intptr_t> WindowRegistry::RemoveProperty(WindowHandle handle,
                                                            std::string_view name) {
    WindowRecord* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->properties.find(name);
    if (found == window->properties.end())
        return std::nullopt;
    const std::intptr_t value = found->second;
    window->properties.erase(found);
    return value;
}

std::optional<std::uint32_t> WindowRegistry::TimerPeriod(WindowHandle handle, int timerId) const {
    const WindowRecord* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    return Lookup(window->timers, timerId);
}

WindowProcedure WindowRegistry::GetWindowProcedure(WindowHandle handle) const {
    const WindowRecord* window = Find(handle);
    return window == nullptr ? nullptr : window->procedure;
}

WindowProcedure WindowRegistry::SetWindowProcedure(WindowHandle handle, WindowProcedure procedure) {
    WindowRecord* window = Find(handle);
    // A null procedure is refused, which lets Deliver and DeliverPaint call the stored one without
    // a check. The previous procedure is returned so that the caller can chain to it or put it
    // back.
    if (window == nullptr || procedure == nullptr)
        return nullptr;
    WindowProcedure previous = window->procedure;
    window->procedure = procedure;
    return previous;
}

std::intptr_t WindowRegistry::DefaultProcedure(WindowHandle handle, const Message& message) {
    WindowRecord* window = Find(handle);
    // Paint is the one message with a default action; the others just give 0. A Paint that arrives
    // outside DeliverPaint still reaches PaintDefault but leaves no note in the record.
    if (window != nullptr && message.kind == MessageKind::Paint) {
        if (window->painting)
            window->paintLeftToDefault = true;
        toolkit_->PaintDefault(*window);
    }
    return 0;
}

bool WindowRegistry::Invalidate(WindowHandle handle, bool eraseBackground) {
    WindowRecord* window = Find(handle);
    return window != nullptr && toolkit_->Invalidate(*window, eraseBackground);
}

bool WindowRegistry::PresentPixels(WindowHandle handle, int x, int y, const PixelImage& image) {
    WindowRecord* window = Find(handle);
    if (window == nullptr || !image.IsValid())
        return false;
    return toolkit_->Present(*window, x, y, image);
}

bool WindowRegistry::SetTimer(WindowHandle handle, int timerId, std::uint32_t periodMillis) {
    WindowRecord* window = Find(handle);
    if (window == nullptr)
        return false;
    // A new period restarts the timer.
    if (window->timers.erase(timerId) > 0)
        toolkit_->StopTimer(*window, timerId);
    // An old timer of this id has already been stopped here, so period 0 means stop, and it
    // succeeds even when none was running.
    if (periodMillis == 0)
        return true;
    if (!toolkit_->StartTimer(*window, timerId, periodMillis))
        return false;
    // Noted after a successful start, so the map lists running timers alone. If the start fails,
    // an earlier timer with this id stays stopped: changing 50 ms to 100 ms can end with none.
    window->timers[timerId] = periodMillis;
    return true;
}

bool WindowRegistry::SetClipboardImage(PixelImage image) {
    return image.IsValid() && toolkit_->SetClipboardImage(std::move(image));
}

bool WindowRegistry::OpenWebAddress(const std::string& address) {
    return !address.empty() && toolkit_->OpenWebAddress(address);
}

}  // namespace clickvane::ui
