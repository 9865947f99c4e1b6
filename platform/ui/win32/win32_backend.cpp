#include "platform/ui/win32/windows_api.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <cstring>

#include "platform/ui/win32/win32_backend.h"

namespace clickvane::ui {

namespace win32 {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

double ScaleOf(HWND window) {
    // GetDpiForWindow came with Windows 10 1607; older systems stay at 1.0.
    using GetDpi = UINT(WINAPI*)(HWND);
    static const GetDpi getDpi = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi == nullptr || window == nullptr)
        return 1.0;
    const UINT dpi = getDpi(window);
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

int Scaled(int logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

}  // namespace win32

namespace {

constexpr UINT_PTR kSubclassId = 0xC11C;
constexpr wchar_t kPlainClass[] = L"ClickvanePlainWindow";

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ERASEBKGND) {
        RECT area;
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area,
                 static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterPlainClass() {
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = PlainProcedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = kPlainClass;
        return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

HWND AsHwnd(void* native) {
    return static_cast<HWND>(native);
}

}  // namespace

struct Win32Backend::Window {
    WindowHandle handle = 0;
    HWND hwnd = nullptr;
    Win32Backend* backend = nullptr;
    WindowProcedure procedure = DefaultWindowProcedure;
    std::map<std::string, std::intptr_t, std::less<>> properties;
    std::map<int, std::uint32_t> timers;  // timer id -> period
    // Set while the procedure chain handles a WM_PAINT of this window.
    bool inPaint = false;
    bool defaultPaint = false;
    HDC paintDc = nullptr;
    PAINTSTRUCT paint{};
};

namespace {

LRESULT CALLBACK SubclassProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR data) {
    auto* window = reinterpret_cast<Win32Backend::Window*>(data);
    return static_cast<LRESULT>(window->backend->Route(*window, message, wparam, lparam));
    (void)hwnd;
}

}  // namespace

Win32Backend::Win32Backend() = default;

Win32Backend::~Win32Backend() {
    // Windows outlive the backend only as plain windows: no procedure runs for
    // them any more.
    for (auto& [handle, window] : windows_) {
        for (auto& [id, period] : window->timers)
            KillTimer(window->hwnd, static_cast<UINT_PTR>(id));
        RemoveWindowSubclass(window->hwnd, SubclassProcedure, kSubclassId);
    }
}

Win32Backend::Window* Win32Backend::Find(WindowHandle window) const {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.get();
}

void Win32Backend::Forget(WindowHandle handle) {
    auto found = windows_.find(handle);
    if (found == windows_.end())
        return;
    Window& window = *found->second;
    for (auto& [id, period] : window.timers) KillTimer(window.hwnd, static_cast<UINT_PTR>(id));
    RemoveWindowSubclass(window.hwnd, SubclassProcedure, kSubclassId);
    handles_.erase(window.hwnd);
    windows_.erase(found);
}

std::intptr_t Win32Backend::Route(Window& window, unsigned message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
    const HWND hwnd = window.hwnd;
    const WindowHandle handle = window.handle;
    switch (message) {
        case WM_PAINT: {
            window.inPaint = true;
            window.defaultPaint = false;
            window.paintDc = nullptr;
            window.procedure(handle, Message{MessageKind::Paint, 0, 0});
            // The procedure may have destroyed its own window while painting.
            Window* still = Find(handle);
            if (still == nullptr)
                return 0;
            still->inPaint = false;
            if (still->paintDc != nullptr) {
                EndPaint(hwnd, &still->paint);
                still->paintDc = nullptr;
                return 0;
            }
            if (still->defaultPaint)
                return DefSubclassProc(hwnd, message, wparam, lparam);
            // Nobody drew: the area counts as painted all the same, or the
            // system would ask again at once.
            ValidateRect(hwnd, nullptr);
            return 0;
        }
        case WM_TIMER: {
            const int id = static_cast<int>(wparam);
            if (window.timers.count(id) == 0)
                break;
            window.procedure(handle, Message{MessageKind::Timer, id, 0});
            return 0;
        }
        case WM_SIZE: {
            const double scale = win32::ScaleOf(hwnd);
            const int width = static_cast<int>(std::lround(LOWORD(lparam) / scale));
            const int height = static_cast<int>(std::lround(HIWORD(lparam) / scale));
            window.procedure(handle, Message{MessageKind::Resize, width, height});
            if (Find(handle) == nullptr)
                return 0;
            break;
        }
        case WM_DESTROY:
            window.procedure(handle, Message{MessageKind::Destroy, 0, 0});
            if (Find(handle) != nullptr)
                Forget(handle);
            return DefSubclassProc(hwnd, message, wparam, lparam);
        default:
            break;
    }
    return DefSubclassProc(hwnd, message, wparam, lparam);
}

WindowHandle Win32Backend::AdoptNative(void* native) {
    HWND hwnd = AsHwnd(native);
    if (hwnd == nullptr || !::IsWindow(hwnd))
        return 0;
    auto known = handles_.find(native);
    if (known != handles_.end())
        return known->second;
    // Handles count up from an odd base so that they are never 0, never look
    // like small integers of other kinds, and are not reused within a run.
    const WindowHandle handle = nextHandle_;
    nextHandle_ += 2;
    auto window = std::make_unique<Window>();
    window->handle = handle;
    window->hwnd = hwnd;
    window->backend = this;
    if (!SetWindowSubclass(hwnd, SubclassProcedure, kSubclassId,
                           reinterpret_cast<DWORD_PTR>(window.get()))) {
        return 0;
    }
    handles_[native] = handle;
    windows_[handle] = std::move(window);
    return handle;
}

void* Win32Backend::GetNative(WindowHandle window) const {
    Window* found = Find(window);
    return found == nullptr ? nullptr : found->hwnd;
}

std::size_t Win32Backend::WindowCount() const {
    return windows_.size();
}

std::optional<std::uint32_t> Win32Backend::TimerPeriod(WindowHandle handle, int timerId) const {
    Window* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->timers.find(timerId);
    if (found == window->timers.end())
        return std::nullopt;
    return found->second;
}

WindowHandle Win32Backend::CreateWindow(WindowHandle parent, int width, int height) {
    if (width < 0 || height < 0 || !RegisterPlainClass())
        return 0;
    HWND parentHwnd = nullptr;
    if (parent != 0) {
        parentHwnd = AsHwnd(GetNative(parent));
        if (parentHwnd == nullptr)
            return 0;
    }
    const double scale = parentHwnd != nullptr ? win32::ScaleOf(parentHwnd) : 1.0;
    const DWORD style = parentHwnd != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
    RECT frame{0, 0, win32::Scaled(width, scale), win32::Scaled(height, scale)};
    if (parentHwnd == nullptr)
        AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND hwnd = CreateWindowExW(0, kPlainClass, L"", style, parentHwnd ? 0 : CW_USEDEFAULT,
                                parentHwnd ? 0 : CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, parentHwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr)
        return 0;
    const WindowHandle handle = AdoptNative(hwnd);
    if (handle == 0)
        ::DestroyWindow(hwnd);
    return handle;
}

bool Win32Backend::DestroyWindow(WindowHandle handle) {
    Window* window = Find(handle);
    if (window == nullptr)
        return false;
    // WM_DESTROY reaches the procedure as Destroy (children first hear theirs
    // from the system as it destroys them).
    ::DestroyWindow(window->hwnd);
    if (Find(handle) != nullptr)
        Forget(handle);
    return true;
}

bool Win32Backend::IsWindow(WindowHandle window) const {
    return Find(window) != nullptr;
}

Size Win32Backend::GetClientSize(WindowHandle handle) const {
    Window* window = Find(handle);
    if (window == nullptr)
        return {};
    RECT area{};
    GetClientRect(window->hwnd, &area);
    const double scale = win32::ScaleOf(window->hwnd);
    return {static_cast<int>(std::lround(area.right / scale)),
            static_cast<int>(std::lround(area.bottom / scale))};
}

bool Win32Backend::SetClientSize(WindowHandle handle, int width, int height) {
    Window* window = Find(handle);
    if (window == nullptr || width < 0 || height < 0)
        return false;
    const double scale = win32::ScaleOf(window->hwnd);
    RECT frame{0, 0, win32::Scaled(width, scale), win32::Scaled(height, scale)};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window->hwnd, GWL_STYLE));
    const DWORD extended = static_cast<DWORD>(GetWindowLongPtrW(window->hwnd, GWL_EXSTYLE));
    if ((style & WS_CHILD) == 0)
        AdjustWindowRectEx(&frame, style, FALSE, extended);
    return SetWindowPos(window->hwnd, nullptr, 0, 0, frame.right - frame.left,
                        frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

bool Win32Backend::SetProperty(WindowHandle handle, std::string_view name, std::intptr_t value) {
    Window* window = Find(handle);
    if (window == nullptr || name.empty())
        return false;
    window->properties.insert_or_assign(std::string(name), value);
    return true;
}

std::optional<std::intptr_t> Win32Backend::GetProperty(WindowHandle handle,
                                                       std::string_view name) const {
    Window* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->properties.find(name);
    if (found == window->properties.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::intptr_t> Win32Backend::RemoveProperty(WindowHandle handle,
                                                          std::string_view name) {
    Window* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->properties.find(name);
    if (found == window->properties.end())
        return std::nullopt;
    const std::intptr_t value = found->second;
    window->properties.erase(found);
    return value;
}

WindowProcedure Win32Backend::GetWindowProcedure(WindowHandle handle) const {
    Window* window = Find(handle);
    return window == nullptr ? nullptr : window->procedure;
}

WindowProcedure Win32Backend::SetWindowProcedure(WindowHandle handle, WindowProcedure procedure) {
    Window* window = Find(handle);
    if (window == nullptr || procedure == nullptr)
        return nullptr;
    WindowProcedure previous = window->procedure;
    window->procedure = procedure;
    return previous;
}

std::intptr_t Win32Backend::DefaultProcedure(WindowHandle handle, const Message& message) {
    Window* window = Find(handle);
    if (window != nullptr && message.kind == MessageKind::Paint && window->inPaint) {
        window->defaultPaint = true;
    }
    return 0;
}

bool Win32Backend::Invalidate(WindowHandle handle, bool eraseBackground) {
    Window* window = Find(handle);
    if (window == nullptr)
        return false;
    return InvalidateRect(window->hwnd, nullptr, eraseBackground ? TRUE : FALSE) != 0;
}

bool Win32Backend::PresentPixels(WindowHandle handle, int x, int y, const PixelImage& image) {
    Window* window = Find(handle);
    // As with the other backends, pixels go onto a window only while it paints.
    if (window == nullptr || !window->inPaint || !image.IsValid())
        return false;
    if (image.width == 0 || image.height == 0)
        return true;
    if (window->paintDc == nullptr) {
        window->paintDc = BeginPaint(window->hwnd, &window->paint);
        if (window->paintDc == nullptr)
            return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top-down rows, as ours are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const double scale = win32::ScaleOf(window->hwnd);
    if (scale == 1.0) {
        return SetDIBitsToDevice(window->paintDc, x, y, static_cast<DWORD>(image.width),
                                 static_cast<DWORD>(image.height), 0, 0, 0,
                                 static_cast<UINT>(image.height), image.pixels.data(), &info,
                                 DIB_RGB_COLORS) != 0;
    }
    // On a denser monitor every module stays a sharp square: no smoothing.
    SetStretchBltMode(window->paintDc, COLORONCOLOR);
    return StretchDIBits(window->paintDc, win32::Scaled(x, scale), win32::Scaled(y, scale),
                         win32::Scaled(image.width, scale), win32::Scaled(image.height, scale), 0,
                         0, image.width, image.height, image.pixels.data(), &info, DIB_RGB_COLORS,
                         SRCCOPY) > 0;
}

bool Win32Backend::SetTimer(WindowHandle handle, int timerId, std::uint32_t periodMillis) {
    Window* window = Find(handle);
    if (window == nullptr)
        return false;
    auto running = window->timers.find(timerId);
    if (running != window->timers.end()) {
        KillTimer(window->hwnd, static_cast<UINT_PTR>(timerId));
        window->timers.erase(running);
    }
    if (periodMillis == 0)
        return true;
    if (::SetTimer(window->hwnd, static_cast<UINT_PTR>(timerId), periodMillis, nullptr) == 0) {
        return false;
    }
    window->timers[timerId] = periodMillis;
    return true;
}

std::vector<std::uint8_t> MakeClipboardDib(const PixelImage& image) {
    if (!image.IsValid() || image.width == 0 || image.height == 0)
        return {};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = image.width;
    header.biHeight = image.height;  // bottom-up: what every reader of CF_DIB expects
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    header.biSizeImage = static_cast<DWORD>(rowBytes * static_cast<std::size_t>(image.height));
    std::vector<std::uint8_t> dib(sizeof header + header.biSizeImage);
    std::memcpy(dib.data(), &header, sizeof header);
    for (int row = 0; row < image.height; ++row) {
        const std::uint32_t* source =
            image.pixels.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width;
        std::memcpy(dib.data() + sizeof header + static_cast<std::size_t>(row) * rowBytes, source,
                    rowBytes);
    }
    return dib;
}

bool Win32Backend::SetClipboardImage(PixelImage image) {
    const std::vector<std::uint8_t> dib = MakeClipboardDib(image);
    if (dib.empty())
        return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    if (memory == nullptr)
        return false;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, dib.data(), dib.size());
    GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment; that is a plain
    // failure, as the interface says.
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(CF_DIB, memory) != nullptr;
    CloseClipboard();
    if (!taken)
        GlobalFree(memory);  // the clipboard owns it only once taken
    return taken;
}

bool IsWebAddress(std::string_view address) {
    auto startsWith = [&](std::string_view prefix) {
        if (address.size() <= prefix.size())
            return false;
        for (std::size_t k = 0; k < prefix.size(); ++k) {
            char c = address[k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[k])
                return false;
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://"))
        return false;
    for (char c : address) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '"')
            return false;
    }
    return true;
}

bool Win32Backend::OpenWebAddress(const std::string& address) {
    if (!IsWebAddress(address))
        return false;
    const std::wstring wide = win32::Widen(address);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace clickvane::ui
