// The bookkeeping the backends share, on a toolkit that only records what it
// is asked: handles of native windows, what reaches the toolkit and what is
// refused before, the order of teardown, timers and the painting session.
#include "platform/ui/window_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace clickvane::ui {
namespace {

// What the recording toolkit was asked, and what it is told to refuse.
struct Script {
    // One entry for each logged request, the name followed by its numbers, such as "create 0 4x3".
    // Tests compare whole vectors, so a missing, extra or reordered call fails as well.
    std::vector<std::string> calls;
    bool refuseAttach = false;
    bool refuseTimers = false;
};

// Answers with fixed results, apart from the two refusals the script can switch on. Requests are
// logged even when refused; ClientSize alone leaves no entry.
class RecordingToolkit : public WindowToolkit {
  public:
    // The registry is still being constructed when it is passed in here, so the constructor may
    // only bind the reference and must not call through it.
    RecordingToolkit(WindowRegistry& windows, Script& script)
        : windows_(windows), script_(script) {}

    std::unique_ptr<WindowRecord> Create(WindowRecord* parent, int width, int height) override {
        // A top-level window has no parent record and is logged with parent 0, matching the 0 that
        // callers pass to CreateWindow.
        Note("create " + std::to_string(parent == nullptr ? 0 : parent->handle) + " " +
             std::to_string(width) + "x" + std::to_string(height));
        return std::make_unique<WindowRecord>();
    }
    bool Attach(WindowRecord&) override {
        Note("attach");
        return !script_.refuseAttach;
    }
    void Detach(WindowRecord&) override { Note("detach"); }
    void Destroy(WindowRecord& window) override {
        Note("destroy");
        // Delivers Destroy from inside the call, after logging "destroy". The procedure therefore
        // hears it while the record and its timers are still registered, before any "stop" or
        // "detach".
        windows_.Deliver(window.handle, Message{MessageKind::Destroy, 0, 0});
    }
    // Differs from every size the tests ask for, so reading 7x5 back proves that the answer came
    // from the toolkit.
    Size ClientSize(const WindowRecord&) const override { return {7, 5}; }
    bool Resize(WindowRecord&, int width, int height) override {
        Note("resize " + std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
    bool Invalidate(WindowRecord&, bool) override {
        Note("invalidate");
        return true;
    }
    void PaintDefault(WindowRecord&) override { Note("paint default"); }
    bool Present(WindowRecord& window, int, int, const PixelImage&) override {
        // Reads the flag at the moment of the call, which shows whether the registry had a paint
        // session open around the procedure.
        Note(window.painting ? "present while painting" : "present");
        return true;
    }
    bool StartTimer(WindowRecord&, int timerId, std::uint32_t periodMillis) override {
        Note("start " + std::to_string(timerId) + " " + std::to_string(periodMillis));
        return !script_.refuseTimers;
    }
    void StopTimer(WindowRecord&, int timerId) override { Note("stop " + std::to_string(timerId)); }
    bool SetClipboardImage(PixelImage) override {
        Note("clipboard");
        return true;
    }
    bool OpenWebAddress(const std::string& address) override {
        Note("open " + address);
        return true;
    }

  private:
    void Note(std::string call) { script_.calls.push_back(std::move(call)); }

    // A plain reference back: the toolkit itself is handed to the registry's base class in a
    // unique_ptr.
    WindowRegistry& windows_;
    Script& script_;
};

class RecordingRegistry : public WindowRegistry {
  public:
    explicit RecordingRegistry(Script& script)
        : WindowRegistry(std::make_unique<RecordingToolkit>(*this, script)) {}
};

class WindowRegistryTest : public ::testing::Test {
  protected:
    // From here the free functions, such as CreateWindow and SetTimer, act on windows_. TearDown
    // restores the earlier backend before the members are destroyed.
    void SetUp() override { previous_ = InstallBackend(&windows_); }
    void TearDown() override { InstallBackend(previous_); }

    // The calls since the last look, which it clears.
    std::vector<std::string> Calls() { return std::exchange(script_.calls, {}); }

    // Must stay declared before windows_, whose toolkit keeps a reference to it: members are built
    // in this order and destroyed in reverse.
    Script script_;
    RecordingRegistry windows_{script_};
    UiBackend* previous_ = nullptr;
};

// The pointer serves only as an identity, so the address of any distinct object will do.
std::unique_ptr<WindowRecord> NativeRecord(const void* native) {
    auto record = std::make_unique<WindowRecord>();
    record->native = native;
    return record;
}

TEST_F(WindowRegistryTest, NativeWindowsKeepOneHandleAndARefusedAttachLeavesNone) {
    // Both hold the same value; what tells them apart as natives is their addresses.
    const int first = 0;
    const int second = 0;
    const WindowHandle a = windows_.Add(NativeRecord(&first));
    ASSERT_NE(a, 0);
    // The remainder is 1 only for a positive odd handle, since a negative odd one would give -1.
    EXPECT_EQ(a % 2, 1) << "handles are odd, never a small even number";
    EXPECT_EQ(windows_.Add(NativeRecord(&first)), a);
    EXPECT_EQ(windows_.HandleOf(&first), a);
    EXPECT_EQ(windows_.Add(nullptr), 0);
    EXPECT_EQ(windows_.WindowCount(), 1u);
    EXPECT_EQ(Calls(), std::vector<std::string>{"attach"})
        << "a known window is not attached again";

    script_.refuseAttach = true;
    // A refused attach must undo the registration completely: no handle, no lookup by native and
    // an unchanged count. Otherwise the retry below would find a stale entry.
    EXPECT_EQ(windows_.Add(NativeRecord(&second)), 0);
    EXPECT_EQ(windows_.HandleOf(&second), 0);
    EXPECT_EQ(windows_.WindowCount(), 1u);
    script_.refuseAttach = false;
    const WindowHandle b = windows_.Add(NativeRecord(&second));
    EXPECT_NE(b, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(windows_.Handles(), (std::vector<WindowHandle>{a, b}));

    // A forgotten window's native can be adopted afresh, under a new handle.
    windows_.Forget(a);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(windows_.HandleOf(&first), 0);
    const WindowHandle again = windows_.Add(NativeRecord(&first));
    // Handles are not reused, so an old copy of a cannot come to mean the newly adopted window.
    EXPECT_NE(again, a);
    EXPECT_NE(again, b);
}

TEST_F(WindowRegistryTest, WhatIsRefusedNeverReachesTheToolkit) {
    const WindowHandle window = CreateWindow(0, 4, 3);
    ASSERT_NE(window, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"create 0 4x3", "attach"}));

    // Handles are odd, so window + 1 is even and names no window.
    EXPECT_EQ(CreateWindow(window + 1, 4, 3), 0);
    EXPECT_EQ(CreateWindow(0, -1, 3), 0);
    EXPECT_FALSE(SetClientSize(window, 3, -1));
    EXPECT_FALSE(SetClientSize(window + 1, 3, 3));
    // A 2x2 picture needs four pixels and has one; the 1x1 picture below has none.
    EXPECT_FALSE(PresentPixels(window, 0, 0, PixelImage{2, 2, {1}}));
    EXPECT_FALSE(SetClipboardImage(PixelImage{1, 1, {}}));
    EXPECT_FALSE(OpenWebAddress(""));
    EXPECT_FALSE(Invalidate(0, true));
    EXPECT_FALSE(SetTimer(window + 1, 1, 10));
    EXPECT_EQ(GetClientSize(window + 1), Size{});
    EXPECT_FALSE(DestroyWindow(window + 1));
    EXPECT_TRUE(Calls().empty());

    // A child names its parent's record; what passes the checks goes through.
    ASSERT_NE(CreateWindow(window, 2, 2), 0);
    EXPECT_EQ(GetClientSize(window), (Size{7, 5}));
    // Zero is a valid size; only negative ones are refused.
    EXPECT_TRUE(SetClientSize(window, 0, 0));
    // An empty picture passes the checks, even outside a paint. The registry leaves that decision
    // to the toolkit, and the entry reads plain "present".
    EXPECT_TRUE(PresentPixels(window, 0, 0, PixelImage{}));
    EXPECT_TRUE(OpenWebAddress("http://127.0.0.1/"));
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"create " + std::to_string(window) + " 2x2", "attach",
                                        "resize 0x0", "present", "open http://127.0.0.1/"}));
}

// Global because a window procedure is a plain function with no context argument; a test must
// clear it before use.
std::vector<Message> heard;
std::intptr_t Listener(WindowHandle, const Message& message) {
    heard.push_back(message);
    return 0;
}

TEST_F(WindowRegistryTest, TimersRestartAndStopBeforeTheirWindowIsDetached) {
    heard.clear();
    const WindowHandle window = CreateWindow(0, 1, 1);
    SetWindowProcedure(window, Listener);
    // Drops the "create" and "attach" entries so that the next comparison starts with the timers.
    Calls();
    EXPECT_TRUE(SetTimer(window, 1, 100));
    EXPECT_TRUE(SetTimer(window, 2, 200));
    EXPECT_TRUE(SetTimer(window, 1, 50));  // a new period restarts it
    EXPECT_TRUE(SetTimer(window, 3, 0));   // stopping one that never ran asks nothing
    EXPECT_EQ(windows_.TimerPeriod(window, 1), 50u);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"start 1 100", "start 2 200", "stop 1", "start 1 50"}));

    // A timer the toolkit cannot start is not running.
    script_.refuseTimers = true;
    EXPECT_FALSE(SetTimer(window, 4, 10));
    EXPECT_EQ(windows_.TimerPeriod(window, 4), std::nullopt);
    Calls();

    // The procedure hears Destroy with its timers still set; then they stop
    // and the window is detached.
    EXPECT_TRUE(DestroyWindow(window));
    // Only timers 1 and 2 are stopped: 3 never ran, and 4 was refused by the toolkit.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"destroy", "stop 1", "stop 2", "detach"}));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, MessageKind::Destroy);
    EXPECT_EQ(windows_.TimerPeriod(window, 1), std::nullopt);
    EXPECT_EQ(windows_.WindowCount(), 0u);
}

// How the painting procedure below behaves on its next Paint.
enum class OnPaint { Draw, LeaveToDefault, DestroyWindow };
// Set by the test before each delivery, as Painter has no other way to receive its instruction.
OnPaint onPaint = OnPaint::Draw;

// Presents first in every mode, so each session logs "present while painting" whatever follows.
std::intptr_t Painter(WindowHandle window, const Message& message) {
    if (message.kind != MessageKind::Paint)
        return 0;
    PresentPixels(window, 0, 0, PixelImage{});
    switch (onPaint) {
        case OnPaint::Draw:
            return 0;
        case OnPaint::LeaveToDefault:
            return DefaultWindowProcedure(window, message);
        case OnPaint::DestroyWindow:
            // Removes the window in the middle of its own paint, so the record known before the
            // call must not be used after it.
            DestroyWindow(window);
            return 0;
    }
    return 0;
}

TEST_F(WindowRegistryTest, APaintSessionTellsWhetherTheDefaultWasLeftToDraw) {
    const WindowHandle window = CreateWindow(0, 1, 1);
    SetWindowProcedure(window, Painter);
    Calls();

    onPaint = OnPaint::Draw;
    // The result is the window's record, or null once the window is gone.
    WindowRecord* painted = windows_.DeliverPaint(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_FALSE(painted->paintLeftToDefault);
    EXPECT_FALSE(painted->painting) << "the session ends with the chain";

    onPaint = OnPaint::LeaveToDefault;
    painted = windows_.DeliverPaint(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_TRUE(painted->paintLeftToDefault);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"present while painting", "present while painting",
                                                 "paint default"}));

    // A Paint sent outside a session still draws the default, but leaves no mark.
    onPaint = OnPaint::Draw;
    // An ordinary session first clears the mark left by the previous one. Without it, the check
    // below could not tell an old mark from a new one.
    windows_.DeliverPaint(window);
    DefaultWindowProcedure(window, Message{MessageKind::Paint, 0, 0});
    EXPECT_FALSE(windows_.Find(window)->paintLeftToDefault);

    onPaint = OnPaint::DestroyWindow;
    // The procedure destroyed the window, so there is no record to return. The later calls on the
    // dead handle get null and 0 as well.
    EXPECT_EQ(windows_.DeliverPaint(window), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(windows_.DeliverPaint(window), nullptr);
    EXPECT_EQ(windows_.Deliver(window, Message{MessageKind::User, 0, 0}), 0);
}

}  // namespace
}  // namespace clickvane::ui
