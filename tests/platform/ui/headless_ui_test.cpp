/*
 * Tests the in-memory window backend through the same free functions that other callers use. A
 * fixture installs a fresh backend for each test; the free functions create windows, send messages
 * and set timers, and the backend object is then asked directly for what no caller could see, such
 * as surfaces, invalid state and timer periods. Nothing happens by itself: painting and timer
 * ticks are triggered by explicit calls. Window procedures are plain functions, so the ones
 * defined here report through file-level or static variables, which a test has to clear before
 * use.
 */
#include "platform/ui/headless_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clickvane::ui {
namespace {

// Every test works on its own backend installed for the test's duration, so the
// free functions under test go through the same code a real caller uses.
class HeadlessUiTest : public ::testing::Test {
  protected:
    // The backend is installed by address, so ui_ has to outlive the installation. TearDown runs
    // before the fixture is destroyed and removes the pointer while ui_ still exists.
    void SetUp() override { InstallBackend(&ui_); }
    void TearDown() override { InstallBackend(nullptr); }

    HeadlessUi ui_;
};

TEST_F(HeadlessUiTest, WindowsAreToldApartFromOtherHandles) {
    WindowHandle top = CreateWindow(0, 100, 50);
    WindowHandle child = CreateWindow(top, 20, 10);
    ASSERT_NE(top, 0);
    ASSERT_NE(child, 0);
    EXPECT_NE(top, child);
    EXPECT_TRUE(IsWindow(top));
    EXPECT_TRUE(IsWindow(child));
    // The value top + 1 is in this list although child was created right after top, so handles of
    // successive windows must not be neighbouring numbers. An off-by-one handle then hits nothing
    // instead of another window.
    for (WindowHandle notWindow : {WindowHandle{0}, WindowHandle{1}, WindowHandle{-1}, top + 1}) {
        SCOPED_TRACE(notWindow);
        EXPECT_FALSE(IsWindow(notWindow));
        EXPECT_EQ(GetClientSize(notWindow), Size{});
        EXPECT_FALSE(SetProperty(notWindow, "k", 1));
        EXPECT_EQ(GetWindowProcedure(notWindow), nullptr);
        EXPECT_FALSE(Invalidate(notWindow, true));
        EXPECT_FALSE(SetTimer(notWindow, 1, 100));
        EXPECT_EQ(SendMessage(notWindow, Message{}), 0);
    }
    // A parent that is not a window and hostile sizes create nothing.
    EXPECT_EQ(CreateWindow(top + 1, 10, 10), 0);
    EXPECT_EQ(CreateWindow(0, -1, 10), 0);
    // Sizes have an upper limit too: 1 << 30 rows are refused and no surface of that size is
    // attempted.
    EXPECT_EQ(CreateWindow(0, 10, 1 << 30), 0);

    // Destroying the parent takes the child with it, and handles are not reused.
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(DestroyWindow(top));
    // The new window has the same size and parent as the destroyed one. A stale handle kept by a
    // caller must still not refer to it.
    WindowHandle again = CreateWindow(0, 100, 50);
    EXPECT_NE(again, top);
    EXPECT_NE(again, child);
}

TEST_F(HeadlessUiTest, PropertiesAreNamedPerWindow) {
    WindowHandle a = CreateWindow(0, 10, 10);
    WindowHandle b = CreateWindow(0, 10, 10);
    EXPECT_TRUE(SetProperty(a, "PRKEY", 42));
    EXPECT_TRUE(SetProperty(b, "PRKEY", -7));
    EXPECT_TRUE(SetProperty(a, "PRKEY", 43));  // overwrite
    EXPECT_FALSE(SetProperty(a, "", 1));
    EXPECT_EQ(GetProperty(a, "PRKEY"), 43);
    EXPECT_EQ(GetProperty(b, "PRKEY"), -7);
    EXPECT_EQ(GetProperty(a, "prkey"), std::nullopt);  // names are case-sensitive
    // Setting the same name twice leaves one entry, and the refused empty name leaves none.
    EXPECT_EQ(ui_.PropertyNames(a), std::vector<std::string>{"PRKEY"});
    EXPECT_EQ(RemoveProperty(a, "PRKEY"), 43);
    EXPECT_EQ(RemoveProperty(a, "PRKEY"), std::nullopt);
    EXPECT_EQ(GetProperty(a, "PRKEY"), std::nullopt);
    EXPECT_EQ(GetProperty(b, "PRKEY"), -7);
}

// Records which procedures saw which messages, in order.
std::vector<std::string> trace;
// Outer gets no context argument, so the procedure it passes messages to is kept here. It has to
// be set before any message other than User reaches Outer.
WindowProcedure savedPrevious = nullptr;

// Logs each message before deciding about it, so the trace shows swallowed messages as well as
// those passed on.
std::intptr_t Outer(WindowHandle window, const Message& message) {
    trace.push_back("outer:" + std::to_string(static_cast<int>(message.kind)));
    if (message.kind == MessageKind::User) {
        return 99;  // handled here, not passed on
    }
    return CallWindowProcedure(savedPrevious, window, message);
}

TEST_F(HeadlessUiTest, ReplacedProcedureChainsToThePreviousOne) {
    trace.clear();
    WindowHandle w = CreateWindow(0, 4, 3);
    ASSERT_EQ(GetWindowProcedure(w), &DefaultWindowProcedure);
    // A null procedure is refused with a null result. The check after the next line would fail if
    // it had replaced the default one.
    EXPECT_EQ(SetWindowProcedure(w, nullptr), nullptr);  // refused, nothing changes
    savedPrevious = SetWindowProcedure(w, &Outer);
    EXPECT_EQ(savedPrevious, &DefaultWindowProcedure);
    EXPECT_EQ(GetWindowProcedure(w), &Outer);

    EXPECT_EQ(SendMessage(w, Message{MessageKind::User, 1, 2}), 99);
    // Paint passes through to the default procedure, which paints the window.
    ASSERT_TRUE(ui_.PaintWindow(w));
    const PixelImage* surface = ui_.Surface(w);
    ASSERT_NE(surface, nullptr);
    for (std::uint32_t p : surface->pixels) {
        ASSERT_EQ(p, HeadlessUi::kDefaultWindowColour);
    }
    // User has the number 1024 and Paint the number 1. Each reached Outer once, in the order they
    // were sent.
    EXPECT_EQ(trace, (std::vector<std::string>{"outer:1024", "outer:1"}));

    // Restoring the saved procedure takes the replacement out of the chain.
    EXPECT_EQ(SetWindowProcedure(w, savedPrevious), &Outer);
    trace.clear();
    // The default procedure answers a User message with 0, and the empty trace shows that Outer no
    // longer takes part.
    EXPECT_EQ(SendMessage(w, Message{MessageKind::User, 0, 0}), 0);
    EXPECT_TRUE(trace.empty());
}

TEST_F(HeadlessUiTest, InvalidationLeadsToOnePaint) {
    WindowHandle a = CreateWindow(0, 2, 2);
    WindowHandle b = CreateWindow(0, 2, 2);
    EXPECT_FALSE(ui_.IsInvalid(a));
    EXPECT_TRUE(Invalidate(a, true));
    EXPECT_TRUE(Invalidate(a, false));
    EXPECT_TRUE(ui_.IsInvalid(a));
    // The flag belongs to the latest request: the second call passed false and replaces the true
    // of the first. The count still goes up with each call, while both requests lead to a single
    // paint.
    EXPECT_FALSE(ui_.LastInvalidateErased(a));
    EXPECT_EQ(ui_.InvalidateCount(a), 2);
    EXPECT_FALSE(ui_.IsInvalid(b));
    EXPECT_EQ(ui_.PaintInvalidWindows(), 1);
    EXPECT_FALSE(ui_.IsInvalid(a));
    EXPECT_EQ(ui_.Surface(a)->pixels[0], HeadlessUi::kDefaultWindowColour);
    EXPECT_EQ(ui_.Surface(b)->pixels[0], 0u);  // never painted
    EXPECT_EQ(ui_.PaintInvalidWindows(), 0);
}

// Presents a 3 x 2 image on a 4 x 3 surface at offsets inside, across and far beyond its edges. At
// (2, 2) only pixels 1 and 2 fit, into the last two cells of the bottom row. At (-2, -1) two
// columns and one row are cut off, so only pixel 6 remains, at the top left.
TEST_F(HeadlessUiTest, ClientSizeAndPresentedPixelsAreClipped) {
    WindowHandle w = CreateWindow(0, 4, 3);
    EXPECT_EQ(GetClientSize(w), (Size{4, 3}));
    PixelImage image{3, 2, {1, 2, 3, 4, 5, 6}};
    struct Case {
        int x, y;
        std::vector<std::uint32_t> expected;  // 4 x 3 surface, row-major
    } cases[] = {
        {0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
        {2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {-2, -1, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-2147483647, 2147483600, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The surface is cleared for each case, otherwise pixels of the case before would show up
        // in the comparison.
        ASSERT_TRUE(ui_.FillSurface(w, 0));
        // An image that lies wholly outside still counts as presented. Only a missing window or a
        // malformed image gives false.
        EXPECT_TRUE(PresentPixels(w, c.x, c.y, image));
        EXPECT_EQ(ui_.Surface(w)->pixels, c.expected);
    }
    // 3 x 2 needs six pixels and there are two, so the call has to refuse before reading past the
    // end.
    PixelImage malformed{3, 2, {1, 2}};
    EXPECT_FALSE(PresentPixels(w, 0, 0, malformed));

    EXPECT_TRUE(SetClientSize(w, 2, 5));
    EXPECT_EQ(GetClientSize(w), (Size{2, 5}));
    // The surface follows the new size, 2 x 5 = 10 pixels, and the window becomes invalid because
    // it needs painting again. A refused size leaves the old one in place.
    EXPECT_EQ(ui_.Surface(w)->pixels.size(), 10u);
    EXPECT_TRUE(ui_.IsInvalid(w));
    EXPECT_FALSE(SetClientSize(w, -1, 5));
    EXPECT_EQ(GetClientSize(w), (Size{2, 5}));
}

std::vector<std::intptr_t> ticks;
std::intptr_t CountTicks(WindowHandle, const Message& message) {
    if (message.kind == MessageKind::Timer) {
        // For a timer message wparam carries the timer's id, which tells the two timers apart.
        ticks.push_back(message.wparam);
    }
    return 0;
}

TEST_F(HeadlessUiTest, TimersWithPeriodZeroAreStopped) {
    ticks.clear();
    WindowHandle w = CreateWindow(0, 1, 1);
    SetWindowProcedure(w, &CountTicks);
    EXPECT_EQ(ui_.TimerPeriod(w, 1), std::nullopt);
    EXPECT_FALSE(ui_.FireTimer(w, 1));
    EXPECT_TRUE(SetTimer(w, 1, 1000));
    EXPECT_TRUE(SetTimer(w, 2, 2000));
    EXPECT_EQ(ui_.TimerPeriod(w, 1), 1000u);
    EXPECT_TRUE(ui_.FireTimer(w, 2));
    EXPECT_TRUE(ui_.FireTimer(w, 1));
    // Setting the period to 0 succeeds, and it removes the timer instead of making it fire without
    // pause.
    EXPECT_TRUE(SetTimer(w, 1, 0));
    EXPECT_EQ(ui_.TimerPeriod(w, 1), std::nullopt);
    EXPECT_FALSE(ui_.FireTimer(w, 1));
    // The order is that of the FireTimer calls, not of the ids or periods. The refused calls
    // before and after left no entry.
    EXPECT_EQ(ticks, (std::vector<std::intptr_t>{2, 1}));
}

TEST_F(HeadlessUiTest, ClipboardTakesAPictureUnlessBusy) {
    PixelImage picture{2, 1, {0x00FF0000, 0x000000FF}};
    ui_.SetClipboardBusy(true);
    EXPECT_FALSE(SetClipboardImage(picture));
    EXPECT_FALSE(ui_.ClipboardImage().has_value());
    ui_.SetClipboardBusy(false);
    // The clipboard is free by now, so this refusal comes from the picture alone: 2 x 2 needs four
    // pixels and it has one.
    EXPECT_FALSE(SetClipboardImage(PixelImage{2, 2, {1}}));
    ASSERT_TRUE(SetClipboardImage(picture));
    ASSERT_TRUE(ui_.ClipboardImage().has_value());
    EXPECT_EQ(ui_.ClipboardImage()->pixels, picture.pixels);
}

TEST_F(HeadlessUiTest, OpenedWebAddressesAreRecorded) {
    EXPECT_TRUE(OpenWebAddress("http://127.0.0.1:8000/"));
    EXPECT_FALSE(OpenWebAddress(""));
    // The refused empty address is not recorded.
    EXPECT_EQ(ui_.OpenedWebAddresses(), std::vector<std::string>{"http://127.0.0.1:8000/"});
}

TEST_F(HeadlessUiTest, DestroyReachesTheProcedureWhilePropertiesExist) {
    // Being static, the variable can be used by the lambda below without a capture; a capturing
    // lambda would not convert to a plain function pointer. It is reset because it keeps its value
    // if the test is repeated in one process.
    static std::optional<std::intptr_t> seen;
    seen.reset();
    WindowHandle w = CreateWindow(0, 1, 1);
    SetProperty(w, "state", 5);
    SetWindowProcedure(w, [](WindowHandle window, const Message& message) -> std::intptr_t {
        if (message.kind == MessageKind::Destroy) {
            // Procedures may keep their state in properties and need it for cleaning up, so
            // Destroy has to arrive before the properties are removed. In the opposite order seen
            // would hold no value instead of 5.
            seen = GetProperty(window, "state");
        }
        return 0;
    });
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_EQ(seen, 5);
}

}  // namespace
}  // namespace clickvane::ui
