/*
 * Forwards the window calls of ui.h to one current backend, held in the file-wide pointer
 * installed. While that pointer is null, a headless backend built in here answers instead.
 * SendMessage looks up a window's procedure through the backend and runs it, CallWindowProcedure
 * runs a saved one, and a chain that ends in DefaultWindowProcedure comes back to the backend's
 * DefaultProcedure. The choice of backend is made anew in each call, so a newly installed one
 * takes effect at once.
 */
#include "platform/ui/ui.h"

#include "platform/ui/headless_ui.h"

namespace clickvane::ui {

namespace {

// Built on the first call and kept to the end of the program, so it is there even when a static
// initialiser elsewhere asks for a window.
HeadlessUi& BuiltInBackend() {
    static HeadlessUi backend;
    return backend;
}

UiBackend* installed = nullptr;

}  // namespace

// The previous backend is read before the pointer changes. The result is never nullptr: with
// nothing installed it is the built-in one, so a caller can pass it back later to restore what was
// there.
UiBackend* InstallBackend(UiBackend* backend) {
    UiBackend* previous = &CurrentBackend();
    installed = backend;
    return previous;
}

UiBackend& CurrentBackend() {
    return installed != nullptr ? *installed : BuiltInBackend();
}

WindowHandle CreateWindow(WindowHandle parent, int width, int height) {
    return CurrentBackend().CreateWindow(parent, width, height);
}
bool DestroyWindow(WindowHandle window) {
    return CurrentBackend().DestroyWindow(window);
}
bool IsWindow(WindowHandle window) {
    return CurrentBackend().IsWindow(window);
}
Size GetClientSize(WindowHandle window) {
    return CurrentBackend().GetClientSize(window);
}
bool SetClientSize(WindowHandle window, int width, int height) {
    return CurrentBackend().SetClientSize(window, width, height);
}
bool SetProperty(WindowHandle window, std::string_view name, std::intptr_t value) {
    return CurrentBackend().SetProperty(window, name, value);
}
std::optional<std::intptr_t> GetProperty(WindowHandle window, std::string_view name) {
    return CurrentBackend().GetProperty(window, name);
}
std::optional<std::intptr_t> RemoveProperty(WindowHandle window, std::string_view name) {
    return CurrentBackend().RemoveProperty(window, name);
}
WindowProcedure GetWindowProcedure(WindowHandle window) {
    return CurrentBackend().GetWindowProcedure(window);
}
WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure) {
    return CurrentBackend().SetWindowProcedure(window, procedure);
}
bool Invalidate(WindowHandle window, bool eraseBackground) {
    return CurrentBackend().Invalidate(window, eraseBackground);
}
bool PresentPixels(WindowHandle window, int x, int y, const PixelImage& image) {
    return CurrentBackend().PresentPixels(window, x, y, image);
}
bool SetTimer(WindowHandle window, int timerId, std::uint32_t periodMillis) {
    return CurrentBackend().SetTimer(window, timerId, periodMillis);
}
bool SetClipboardImage(PixelImage image) {
    return CurrentBackend().SetClipboardImage(std::move(image));
}
bool OpenWebAddress(const std::string& address) {
    return CurrentBackend().OpenWebAddress(address);
}

// The procedure is looked up for each message, so a replacement made while one is handled counts
// from the next.
std::intptr_t SendMessage(WindowHandle window, const Message& message) {
    WindowProcedure procedure = GetWindowProcedure(window);
    if (procedure == nullptr) {
        return 0;
    }
    return procedure(window, message);
}

std::intptr_t CallWindowProcedure(WindowProcedure procedure, WindowHandle window,
                                  const Message& message) {
    if (procedure == nullptr) {
        return DefaultWindowProcedure(window, message);
    }
    return procedure(window, message);
}

std::intptr_t DefaultWindowProcedure(WindowHandle window, const Message& message) {
    return CurrentBackend().DefaultProcedure(window, message);
}

}  // namespace clickvane::ui
