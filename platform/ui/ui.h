// platform/ui: the window services the components ask of the desktop, behind
// one small interface with three backends (an in-memory headless one here, a
// Qt one in platform/ui/qt for Linux, a Win32 one in platform/ui/win32).
//
// It offers: windows identified by integer handles (0 and every handle that was
// never created or has been destroyed are "not a window"); named integer
// properties per window; a per-window procedure that receives every message and
// may be replaced, the replacement keeping the previous one to chain to;
// invalidation (a paint message follows); the client size; copying finished
// pixels onto a window while it paints; timers whose period 0 means stopped; a
// clipboard that takes a picture and can be busy; opening a web address.
//
// It does not draw: callers compose their pixels (gfx/) and hand over the
// finished picture. No controls, layouts, fonts or dialogs live here; the
// application builds those on its toolkit directly. All calls belong on the
// user-interface thread; nothing here locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane::ui {

// A window handle; valid ones are never 0 and are not reused within a run.
using WindowHandle = std::intptr_t;

enum class MessageKind : std::uint32_t {
    Paint = 1,    // the window must be drawn now (after Invalidate or exposure)
    Timer = 2,    // wparam = timer id
    Resize = 3,   // wparam = new client width, lparam = new client height
    Destroy = 4,  // the window is about to go away; its properties still exist
    User = 0x400  // first kind free for callers' own messages
};

struct Message {
    MessageKind kind = MessageKind::Paint;
    std::intptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// A plain routine with no context pointer: a procedure finds its own state in
// the properties of the window it is called for.
using WindowProcedure = std::intptr_t (*)(WindowHandle window, const Message& message);

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Top-down rows of 32-bit pixels, each 0x00RRGGBB (so B, G, R, X in memory on
// the little-endian machines we run on). pixels.size() == width * height.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool IsValid() const {
        return width >= 0 && height >= 0 &&
               pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

// What a backend implements: HeadlessUi (tests), QtBackend (Linux) and
// Win32Backend (Windows). Callers use the free functions below, which go to
// the installed backend.
class UiBackend {
  public:
    virtual ~UiBackend() = default;

    // parent 0 = a top-level window. Result 0 when the parent is not a window or
    // a size is negative.
    virtual WindowHandle CreateWindow(WindowHandle parent, int width, int height) = 0;
    // Sends Destroy through the procedure, then forgets the window and its
    // properties and timers. False when the handle is not a window.
    virtual bool DestroyWindow(WindowHandle window) = 0;
    virtual bool IsWindow(WindowHandle window) const = 0;

    // {0, 0} for a handle that is not a window.
    virtual Size GetClientSize(WindowHandle window) const = 0;
    virtual bool SetClientSize(WindowHandle window, int width, int height) = 0;

    // A property name is any non-empty text. Setting overwrites. False / empty
    // for a handle that is not a window or a name that is not set.
    virtual bool SetProperty(WindowHandle window, std::string_view name, std::intptr_t value) = 0;
    virtual std::optional<std::intptr_t> GetProperty(WindowHandle window,
                                                     std::string_view name) const = 0;
    // Returns the removed value.
    virtual std::optional<std::intptr_t> RemoveProperty(WindowHandle window,
                                                        std::string_view name) = 0;

    // nullptr for a handle that is not a window.
    virtual WindowProcedure GetWindowProcedure(WindowHandle window) const = 0;
    // Installs procedure and returns the one it replaces; nullptr (and no
    // change) when the handle is not a window or procedure is nullptr.
    virtual WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure) = 0;

    // What a window does with a message nobody handled: the backend's own
    // drawing of an empty window on Paint, nothing otherwise. Result 0.
    virtual std::intptr_t DefaultProcedure(WindowHandle window, const Message& message) = 0;

    // Marks the whole client area for repainting; a Paint message follows from
    // the event loop (headless: when the test asks for it).
    virtual bool Invalidate(WindowHandle window, bool eraseBackground) = 0;

    // Copies image onto the client area with its top-left corner at (x, y),
    // clipped to the client area. Meant to be called while handling Paint.
    virtual bool PresentPixels(WindowHandle window, int x, int y, const PixelImage& image) = 0;

    // Starts, restarts (new period) or, with periodMillis 0, stops timer
    // timerId of the window. Each tick is a Timer message with wparam = timerId.
    virtual bool SetTimer(WindowHandle window, int timerId, std::uint32_t periodMillis) = 0;

    // Hands the picture to the clipboard, which owns it from then on. False
    // when the clipboard cannot be opened (another program holds it) or the
    // image is malformed.
    virtual bool SetClipboardImage(PixelImage image) = 0;

    // Opens the address with the desktop's default handler.
    virtual bool OpenWebAddress(const std::string& address) = 0;
};

// Installs the backend used by the free functions; nullptr reinstalls the
// built-in headless backend. The caller keeps ownership and must keep it alive
// while installed. Returns the previous one.
UiBackend* InstallBackend(UiBackend* backend);
UiBackend& CurrentBackend();

WindowHandle CreateWindow(WindowHandle parent, int width, int height);
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
Size GetClientSize(WindowHandle window);
bool SetClientSize(WindowHandle window, int width, int height);
bool SetProperty(WindowHandle window, std::string_view name, std::intptr_t value);
std::optional<std::intptr_t> GetProperty(WindowHandle window, std::string_view name);
std::optional<std::intptr_t> RemoveProperty(WindowHandle window, std::string_view name);
WindowProcedure GetWindowProcedure(WindowHandle window);
WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure);
bool Invalidate(WindowHandle window, bool eraseBackground);
bool PresentPixels(WindowHandle window, int x, int y, const PixelImage& image);
bool SetTimer(WindowHandle window, int timerId, std::uint32_t periodMillis);
bool SetClipboardImage(PixelImage image);
bool OpenWebAddress(const std::string& address);

// Delivers message to the window's current procedure and returns its result;
// 0 when the handle is not a window.
std::intptr_t SendMessage(WindowHandle window, const Message& message);

// Calls a procedure saved from SetWindowProcedure; nullptr goes to
// DefaultWindowProcedure. This is how a replacement chains to the one it
// replaced.
std::intptr_t CallWindowProcedure(WindowProcedure procedure, WindowHandle window,
                                  const Message& message);

// The procedure every window starts with: the installed backend's
// DefaultProcedure.
std::intptr_t DefaultWindowProcedure(WindowHandle window, const Message& message);

}  // namespace clickvane::ui
