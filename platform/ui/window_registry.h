// The window bookkeeping every backend of platform/ui shares, with no toolkit
// in it: the records behind the integer handles (which native window each one
// stands for, its named properties, its procedure chain, its running timers,
// whether it is painting), the numbering of handles, and the checks every call
// makes before a toolkit sees it.
//
// WindowRegistry implements the whole of UiBackend on that bookkeeping and
// hands only the native part of each call to its WindowToolkit. HeadlessUi
// (pixel surfaces in memory), QtBackend (QWidgets) and Win32Backend (HWNDs)
// are each a registry with a toolkit of their own, defined in their .cpp.
// Nothing here locks: like the rest of platform/ui it runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

namespace clickvane::ui {

// One window as the registry knows it. A toolkit keeps its native state in a
// record type of its own derived from this one.
struct WindowRecord {
    virtual ~WindowRecord() = default;

    WindowHandle handle = 0;
    // What the toolkit knows the window by (a QWidget*, an HWND), so that a
    // native window adopted twice keeps one handle; nullptr for none.
    const void* native = nullptr;
    // Made by CreateWindow, so ended by the backend; adopted ones are not.
    bool owned = false;
    WindowProcedure procedure = DefaultWindowProcedure;
    std::map<std::string, std::intptr_t, std::less<>> properties;
    // The running timers: timer id -> period in milliseconds.
    std::map<int, std::uint32_t> timers;
    // True while the procedure chain handles a Paint sent by DeliverPaint;
    // paintLeftToDefault tells afterwards whether that Paint reached
    // DefaultProcedure, so the toolkit lets the window draw itself.
    bool painting = false;
    bool paintLeftToDefault = false;
};

// The native half of a backend. When the registry calls one of these it has
// found the window and checked the arguments: sizes are not negative, images
// are well-formed, texts are not empty.
class WindowToolkit {
  public:
    virtual ~WindowToolkit() = default;

    // A native window of that client size, as a record of the toolkit's own
    // type; nullptr when it cannot be made. parent is nullptr for a top-level
    // window.
    virtual std::unique_ptr<WindowRecord> Create(WindowRecord* parent, int width, int height) = 0;
    // Starts routing the native window's events to the registry, which has
    // registered the record already; false when that cannot be done (the
    // registry then drops the record).
    virtual bool Attach(WindowRecord& window) = 0;
    // Stops routing them and leaves the native window as it is. The window's
    // timers are stopped by then.
    virtual void Detach(WindowRecord& window) = 0;
    // Ends the native window and its children; each procedure hears Destroy on
    // the way, in the order the toolkit takes them down.
    virtual void Destroy(WindowRecord& window) = 0;

    virtual Size ClientSize(const WindowRecord& window) const = 0;
    virtual bool Resize(WindowRecord& window, int width, int height) = 0;
    virtual bool Invalidate(WindowRecord& window, bool eraseBackground) = 0;
    // Draws the window empty for a Paint that reached DefaultProcedure. A
    // toolkit whose windows draw themselves once the chain is done (see
    // WindowRecord::paintLeftToDefault) has nothing to do here.
    virtual void PaintDefault(WindowRecord& /*window*/) {}
    virtual bool Present(WindowRecord& window, int x, int y, const PixelImage& image) = 0;
    virtual bool StartTimer(WindowRecord& window, int timerId, std::uint32_t periodMillis) = 0;
    virtual void StopTimer(WindowRecord& window, int timerId) = 0;

    virtual bool SetClipboardImage(PixelImage image) = 0;
    virtual bool OpenWebAddress(const std::string& address) = 0;
};

class WindowRegistry : public UiBackend {
  public:
    // Windows outlive the registry only as native windows that nothing routes
    // any more: every one is detached and its timers stopped.
    ~WindowRegistry() override;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    WindowHandle CreateWindow(WindowHandle parent, int width, int height) override;
    bool DestroyWindow(WindowHandle window) override;
    bool IsWindow(WindowHandle window) const override;
    Size GetClientSize(WindowHandle window) const override;
    bool SetClientSize(WindowHandle window, int width, int height) override;
    bool SetProperty(WindowHandle window, std::string_view name, std::intptr_t value) override;
    std::optional<std::intptr_t> GetProperty(WindowHandle window,
                                             std::string_view name) const override;
    std::optional<std::intptr_t> RemoveProperty(WindowHandle window,
                                                std::string_view name) override;
    WindowProcedure GetWindowProcedure(WindowHandle window) const override;
    WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure) override;
    std::intptr_t DefaultProcedure(WindowHandle window, const Message& message) override;
    bool Invalidate(WindowHandle window, bool eraseBackground) override;
    bool PresentPixels(WindowHandle window, int x, int y, const PixelImage& image) override;
    bool SetTimer(WindowHandle window, int timerId, std::uint32_t periodMillis) override;
    bool SetClipboardImage(PixelImage image) override;
    bool OpenWebAddress(const std::string& address) override;

    // Number of windows that currently have a handle (for leak checks in tests).
    std::size_t WindowCount() const;
    // Period of a running timer; empty when stopped or never set.
    std::optional<std::uint32_t> TimerPeriod(WindowHandle window, int timerId) const;

    // --- for the backends and their toolkits ---

    // nullptr when the handle is not a window.
    WindowRecord* Find(WindowHandle window) const;
    // The handle of a native window; 0 when it has none.
    WindowHandle HandleOf(const void* native) const;
    // Every handle, in the order they were given.
    std::vector<WindowHandle> Handles() const;
    // Gives the record the next handle and has the toolkit attach it. A native
    // window that has a handle already keeps that one (the new record is
    // dropped); 0 for nullptr or when the toolkit cannot attach it. Handles
    // count up from an odd base, so they are never 0, never look like the
    // small integers of other kinds, and are not reused within a run.
    WindowHandle Add(std::unique_ptr<WindowRecord> record);
    // Stops the window's timers, detaches it and drops its record; nothing for
    // a handle that is not a window.
    void Forget(WindowHandle window);
    void ForgetAll();
    // Hands message to the window's current procedure; 0 when the handle is
    // not a window.
    std::intptr_t Deliver(WindowHandle window, const Message& message);
    // Sends Paint with the window's painting session open. The record after
    // the chain is done, or nullptr when the procedure destroyed its window.
    WindowRecord* DeliverPaint(WindowHandle window);

  protected:
    // The toolkit may keep a reference to the registry under construction; it
    // is not called before the constructor returns.
    explicit WindowRegistry(std::unique_ptr<WindowToolkit> toolkit);

  private:
    std::unique_ptr<WindowToolkit> toolkit_;
    std::map<WindowHandle, std::unique_ptr<WindowRecord>> windows_;
    std::map<const void*, WindowHandle> natives_;
    WindowHandle nextHandle_ = 0x10001;
};

}  // namespace clickvane::ui
