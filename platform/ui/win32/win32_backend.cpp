/*
 * Connects the window registry to plain Win32. The registry is given a Toolkit that creates,
 * hooks, sizes and draws windows, and system messages come back through one subclass procedure as
 * deliveries to the registry by handle. Each hooked window has a Window record whose address
 * travels as the subclass data, so a record must stay in place while its hook is on and be looked
 * up again after a delivery. Drawing works only during such a paint delivery, on a device context
 * kept in the record. Sizes cross the interface in logical pixels and are scaled here by each
 * window's density.
 */
#include "platform/ui/win32/windows_api.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <cstring>

#include "platform/ui/win32/win32_backend.h"

namespace clickvane::ui {

namespace win32 {

// Converts in two calls: the first, without a buffer, only measures, and the second fills a string
// of that size. The length is passed explicitly, so the text needs no terminator and none is
// counted in the result.
std::wstring Widen(std::string_view utf8) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// The reverse of Widen, with the same measure-then-fill pair of calls. One wide character may need
// several bytes, so the length has to be asked for: a surrogate pair becomes four bytes of UTF-8.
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

// The factor from logical to device pixels: 144 dpi gives 1.5. A null window, or one the system
// reports 0 dpi for, counts as 1.0, so callers can divide by the result.
double ScaleOf(HWND window) {
    // GetDpiForWindow came with Windows 10 1607; older systems stay at 1.0.
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once at run time, because linking to the function directly would keep the program
    // from starting where user32.dll lacks it.
    static const GetDpi getDpi = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi == nullptr || window == nullptr)
        return 1.0;
    const UINT dpi = getDpi(window);
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

// Rounds to the nearest device pixel, halves away from zero: 5 at 1.5 is 7.5 and becomes 8, while
// -5 becomes -8.
int Scaled(int logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

}  // namespace win32

namespace {

// The system tells subclass hooks apart by procedure and this number together, so Attach and
// Detach must pass the same pair.
constexpr UINT_PTR kSubclassId = 0xC11C;
constexpr wchar_t kPlainClass[] = L"ClickvanePlainWindow";

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The class has no background brush, so the white comes from here. For this message wparam
    // carries the device context, and returning 1 says that the erasing is done.
    if (message == WM_ERASEBKGND) {
        RECT area;
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area,
                 static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The static initialiser registers the class on the first call and keeps the answer, a failure
// included. A class that already exists counts as success.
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

}  // namespace

struct Win32Backend::Window : WindowRecord {
    HWND hwnd = nullptr;
    Toolkit* toolkit = nullptr;  // for the subclass procedure, which gets only the record
    // The paint's device context, taken by the first PresentPixels of a
    // WM_PAINT and given back when the chain is done.
    HDC paintDc = nullptr;
    // Filled by BeginPaint and needed again by EndPaint, which runs in a different method; that is
    // why it lives in the record.
    PAINTSTRUCT paint{};
};

// Subclasses every window with a handle, turning its WM_PAINT, WM_SIZE,
// WM_TIMER and WM_DESTROY into messages of the procedure chain.
class Win32Backend::Toolkit : public WindowToolkit {
  public:
    explicit Toolkit(WindowRegistry& windows) : windows_(windows) {}

    static std::unique_ptr<Window> MakeRecord(HWND hwnd) {
        auto window = std::make_unique<Window>();
        window->native = hwnd;
        window->hwnd = hwnd;
        return window;
    }

    // A child starts visible at its parent's top-left corner and takes the parent's density: 200
    // by 100 at 1.5 becomes 300 by 150. A top window starts hidden, where the system puts it, at
    // scale 1.0.
    std::unique_ptr<WindowRecord> Create(WindowRecord* parent, int width, int height) override {
        if (!RegisterPlainClass())
            return nullptr;
        const HWND parentHwnd = parent == nullptr ? nullptr : Of(*parent).hwnd;
        const double scale = parentHwnd != nullptr ? win32::ScaleOf(parentHwnd) : 1.0;
        const DWORD style = parentHwnd != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
        RECT frame{0, 0, win32::Scaled(width, scale), win32::Scaled(height, scale)};
        // Grows the rectangle so that the client area, not the outer frame, gets the size asked
        // for. Left and top can turn negative, so the width below is right minus left.
        if (parentHwnd == nullptr)
            AdjustWindowRectEx(&frame, style, FALSE, 0);
        const int at = parentHwnd != nullptr ? 0 : CW_USEDEFAULT;
        HWND hwnd = CreateWindowExW(0, kPlainClass, L"", style, at, at, frame.right - frame.left,
                                    frame.bottom - frame.top, parentHwnd, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        return hwnd == nullptr ? nullptr : MakeRecord(hwnd);
    }

    // Stores the record's address as the hook's data. If hooking fails, a window marked as owned
    // is destroyed, and one that is not is left standing.
    bool Attach(WindowRecord& record) override {
        Window& window = Of(record);
        window.toolkit = this;
        if (SetWindowSubclass(window.hwnd, Subclass, kSubclassId,
                              reinterpret_cast<DWORD_PTR>(&window))) {
            return true;
        }
        if (window.owned)
            ::DestroyWindow(window.hwnd);
        return false;
    }

    void Detach(WindowRecord& record) override {
        RemoveWindowSubclass(Of(record).hwnd, Subclass, kSubclassId);
    }

    // The system sends WM_DESTROY before DestroyWindow returns, so Route has already delivered the
    // message and called Forget by then. The record must not be used after this call.
    void Destroy(WindowRecord& record) override {
        // WM_DESTROY reaches the procedure as Destroy (children hear theirs
        // from the system as it destroys them).
        ::DestroyWindow(Of(record).hwnd);
    }

    // A client rectangle starts at 0, 0, so right and bottom are its width and height. At scale
    // 1.5, 300 device pixels are reported as 200.
    Size ClientSize(const WindowRecord& record) const override {
        const HWND hwnd = Of(record).hwnd;
        RECT area{};
        GetClientRect(hwnd, &area);
        const double scale = win32::ScaleOf(hwnd);
        return {static_cast<int>(std::lround(area.right / scale)),
                static_cast<int>(std::lround(area.bottom / scale))};
    }

    bool Resize(WindowRecord& record, int width, int height) override {
        const HWND hwnd = Of(record).hwnd;
        const double scale = win32::ScaleOf(hwnd);
        RECT frame{0, 0, win32::Scaled(width, scale), win32::Scaled(height, scale)};
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        const DWORD extended = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
        // The size asked for is the client area's. Only a window that is not a child gets its
        // frame added.
        if ((style & WS_CHILD) == 0)
            AdjustWindowRectEx(&frame, style, FALSE, extended);
        // The two zeros are ignored because of SWP_NOMOVE. When the size changes, WM_SIZE arrives
        // during this call, so the Resize message is delivered before it returns.
        return SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
    }

    bool Invalidate(WindowRecord& record, bool eraseBackground) override {
        return InvalidateRect(Of(record).hwnd, nullptr, eraseBackground ? TRUE : FALSE) != 0;
    }

    bool Present(WindowRecord& record, int x, int y, const PixelImage& image) override {
        Window& window = Of(record);
        // As with the other backends, pixels go onto a window only while it paints.
        if (!window.painting)
            return false;
        // An empty picture succeeds without taking the device context, so a paint that presents
        // nothing else is still handled by Route as one where nobody drew.
        if (image.width == 0 || image.height == 0)
            return true;
        // BeginPaint runs once for each WM_PAINT, since it also clears the update region. Later
        // pictures in the same paint share this context.
        if (window.paintDc == nullptr) {
            window.paintDc = BeginPaint(window.hwnd, &window.paint);
            if (window.paintDc == nullptr)
                return false;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = image.width;
        info.bmiHeader.biHeight = -image.height;  // top-down rows, as ours are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const double scale = win32::ScaleOf(window.hwnd);
        if (scale == 1.0) {
            return SetDIBitsToDevice(window.paintDc, x, y, static_cast<DWORD>(image.width),
                                     static_cast<DWORD>(image.height), 0, 0, 0,
                                     static_cast<UINT>(image.height), image.pixels.data(), &info,
                                     DIB_RGB_COLORS) != 0;
        }
        // On a denser monitor every module stays a sharp square: no smoothing.
        SetStretchBltMode(window.paintDc, COLORONCOLOR);
        // Position and size are scaled alike: a picture 20 pixels wide placed at 10 covers 30
        // device pixels from 15 at scale 1.5.
        return StretchDIBits(window.paintDc, win32::Scaled(x, scale), win32::Scaled(y, scale),
                             win32::Scaled(image.width, scale), win32::Scaled(image.height, scale),
                             0, 0, image.width, image.height, image.pixels.data(), &info,
                             DIB_RGB_COLORS, SRCCOPY) > 0;
    }

    // Without a callback the ticks arrive as WM_TIMER, which Route matches by id. Starting an id
    // that is already running on the window replaces its period.
    bool StartTimer(WindowRecord& record, int timerId, std::uint32_t periodMillis) override {
        return ::SetTimer(Of(record).hwnd, static_cast<UINT_PTR>(timerId), periodMillis, nullptr) !=
               0;
    }

    void StopTimer(WindowRecord& record, int timerId) override {
        KillTimer(Of(record).hwnd, static_cast<UINT_PTR>(timerId));
    }

    bool SetClipboardImage(PixelImage image) override;
    bool OpenWebAddress(const std::string& address) override;

    // The cast is unchecked. It holds because the records made here, for created and adopted
    // windows alike, come from MakeRecord and are of type Window.
    static Window& Of(WindowRecord& window) { return static_cast<Window&>(window); }
    static const Window& Of(const WindowRecord& window) {
        return static_cast<const Window&>(window);
    }

  private:
    static LRESULT CALLBACK Subclass(HWND, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR data) {
        auto* window = reinterpret_cast<Window*>(data);
        return window->toolkit->Route(*window, message, wparam, lparam);
    }

    LRESULT Route(Window& window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The procedure may destroy its own window: after it has run, only the
        // handle tells whether the record is still there.
        const HWND hwnd = window.hwnd;
        const WindowHandle handle = window.handle;
        switch (message) {
            case WM_PAINT: {
                // Present takes a context only when this is null, so each paint has to start with
                // it cleared.
                window.paintDc = nullptr;
                WindowRecord* painted = windows_.DeliverPaint(handle);
                if (painted == nullptr)
                    return 0;
                Window& still = Of(*painted);
                if (still.paintDc != nullptr) {
                    EndPaint(hwnd, &still.paint);
                    still.paintDc = nullptr;
                    return 0;
                }
                // The next procedure can still paint normally here, because BeginPaint has not run
                // and the update region is intact. This test must therefore follow the one for a
                // taken context.
                if (still.paintLeftToDefault)
                    return DefSubclassProc(hwnd, message, wparam, lparam);
                // Nobody drew: the area counts as painted all the same, or the
                // system would ask again at once.
                ValidateRect(hwnd, nullptr);
                return 0;
            }
            case WM_TIMER: {
                const int id = static_cast<int>(wparam);
                // An adopted window may run timers of its own. Ids the record does not list go on
                // to the window's own procedure; listed ones stop here.
                if (window.timers.count(id) == 0)
                    break;
                windows_.Deliver(handle, Message{MessageKind::Timer, id, 0});
                return 0;
            }
            case WM_SIZE: {
                // lparam packs the client size in device pixels, width in the low word and height
                // in the high one. At scale 1.5, 450 is delivered as 300.
                const double scale = win32::ScaleOf(hwnd);
                const int width = static_cast<int>(std::lround(LOWORD(lparam) / scale));
                const int height = static_cast<int>(std::lround(HIWORD(lparam) / scale));
                windows_.Deliver(handle, Message{MessageKind::Resize, width, height});
                // The procedure may have destroyed the window while handling the new size; then
                // nothing is passed on. Otherwise the window's own procedure also gets the
                // message.
                if (windows_.Find(handle) == nullptr)
                    return 0;
                break;
            }
            case WM_DESTROY:
                // The order matters: the message is delivered while the handle can still be found,
                // then the record is given up. The last call uses only the local copies, not the
                // record.
                windows_.Deliver(handle, Message{MessageKind::Destroy, 0, 0});
                windows_.Forget(handle);
                return DefSubclassProc(hwnd, message, wparam, lparam);
            default:
                break;
        }
        return DefSubclassProc(hwnd, message, wparam, lparam);
    }

    WindowRegistry& windows_;
};

// The toolkit is built before the registry base it refers to, so its constructor may only store
// the reference and not call through it.
Win32Backend::Win32Backend() : WindowRegistry(std::make_unique<Toolkit>(*this)) {}

// Gives 0 for null or for a handle that is no longer a window. The window itself is not created
// here, only a record for it.
WindowHandle Win32Backend::AdoptNative(void* native) {
    HWND hwnd = static_cast<HWND>(native);
    if (hwnd == nullptr || !::IsWindow(hwnd))
        return 0;
    return Add(Toolkit::MakeRecord(hwnd));
}

void* Win32Backend::GetNative(WindowHandle handle) const {
    const WindowRecord* window = Find(handle);
    return window == nullptr ? nullptr : Toolkit::Of(*window).hwnd;
}

// Lays out the header followed directly by the pixel rows, without a file header. A picture of 2
// by 2 gives 40 + 16 = 56 bytes; an invalid or empty one gives an empty vector.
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
    // Rows of a DIB must fill whole groups of four bytes. With four bytes to a pixel they do so
    // without padding.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    header.biSizeImage = static_cast<DWORD>(rowBytes * static_cast<std::size_t>(image.height));
    std::vector<std::uint8_t> dib(sizeof header + header.biSizeImage);
    std::memcpy(dib.data(), &header, sizeof header);
    for (int row = 0; row < image.height; ++row) {
        // Turns the rows upside down: with a height of 3, the rows written are 2, 1 and 0 of the
        // source.
        const std::uint32_t* source =
            image.pixels.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width;
        std::memcpy(dib.data() + sizeof header + static_cast<std::size_t>(row) * rowBytes, source,
                    rowBytes);
    }
    return dib;
}

// The bytes are built before the clipboard is opened, so a picture that cannot be converted leaves
// the old contents alone. Each failure after the allocation frees the memory.
bool Win32Backend::Toolkit::SetClipboardImage(PixelImage image) {
    const std::vector<std::uint8_t> dib = MakeClipboardDib(image);
    if (dib.empty())
        return false;
    // The clipboard takes only movable memory, which has to be locked to get an address and
    // unlocked again before it is handed over.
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
        // Also keeps the index below within the address when it is shorter than the prefix.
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
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // letters would be refused as control characters.
        if (static_cast<unsigned char>(c) <= ' ' || c == '"')
            return false;
    }
    return true;
}

// The check comes first because the shell's open verb also starts programs and opens files, not
// just web pages.
bool Win32Backend::Toolkit::OpenWebAddress(const std::string& address) {
    if (!IsWebAddress(address))
        return false;
    const std::wstring wide = win32::Widen(address);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; smaller ones are error codes.
    return result > 32;
}

}  // namespace clickvane::ui
