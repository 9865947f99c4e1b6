// The Win32 backend and controls on real windows (under Wine on Xvfb in CI):
// handles, properties, the procedure chain, painting read back from the
// screen, timers, the clipboard's CF_DIB and the controls' mouse handling.
#include "platform/ui/win32/controls.h"
#include "platform/ui/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/win32_pump.h"

namespace clickvane::ui {
namespace {

using testsupport::PumpPending;
using testsupport::PumpUntil;
using win32::Rect;

// The colour a window shows at a client point, read from the screen.
COLORREF ScreenColour(HWND window, int x, int y) {
    POINT at{x, y};
    ClientToScreen(window, &at);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

class Win32BackendTest : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = InstallBackend(&backend_); }
    void TearDown() override {
        InstallBackend(previous_);
        PumpPending();
    }

    Win32Backend backend_;
    UiBackend* previous_ = nullptr;
};

// What the test procedures saw, found through a window property.
struct Seen {
    std::vector<Message> messages;
    std::uint32_t paintColour = 0;  // 0x00RRGGBB; 0 = leave painting to the default
};

constexpr std::string_view kSeen = "seen";

std::intptr_t RecordingProcedure(WindowHandle window, const Message& message) {
    auto* seen = reinterpret_cast<Seen*>(GetProperty(window, kSeen).value_or(0));
    if (seen != nullptr)
        seen->messages.push_back(message);
    if (seen != nullptr && message.kind == MessageKind::Paint && seen->paintColour != 0) {
        PixelImage image{20, 10, std::vector<std::uint32_t>(200, seen->paintColour)};
        PresentPixels(window, 5, 5, image);
        return 0;
    }
    return DefaultWindowProcedure(window, message);
}

int Count(const Seen& seen, MessageKind kind) {
    int n = 0;
    for (const Message& m : seen.messages) n += m.kind == kind ? 1 : 0;
    return n;
}

TEST_F(Win32BackendTest, HandlesAreOursAndDieWithTheirWindows) {
    const WindowHandle top = CreateWindow(0, 120, 80);
    const WindowHandle child = CreateWindow(top, 40, 30);
    ASSERT_NE(top, 0);
    ASSERT_NE(child, 0);
    EXPECT_NE(top, child);
    EXPECT_TRUE(IsWindow(top));
    EXPECT_EQ(backend_.AdoptNative(backend_.GetNative(top)), top);
    EXPECT_EQ(GetClientSize(top), (Size{120, 80}));
    EXPECT_EQ(GetClientSize(child), (Size{40, 30}));
    EXPECT_TRUE(SetClientSize(top, 150, 90));
    EXPECT_EQ(GetClientSize(top), (Size{150, 90}));

    // Bad handles, sizes and parents are refused with a plain result.
    for (WindowHandle bad : {WindowHandle{0}, WindowHandle{-1}, WindowHandle{12345}}) {
        EXPECT_FALSE(IsWindow(bad));
        if (bad != 0) {
            EXPECT_EQ(CreateWindow(bad, 10, 10), 0);  // 0 asks for a top-level window
        }
        EXPECT_EQ(GetClientSize(bad), (Size{0, 0}));
        EXPECT_FALSE(SetProperty(bad, "x", 1));
        EXPECT_FALSE(Invalidate(bad, false));
        EXPECT_FALSE(SetTimer(bad, 1, 10));
    }
    EXPECT_EQ(CreateWindow(0, -1, 10), 0);
    EXPECT_FALSE(SetClientSize(top, 10, -1));
    EXPECT_EQ(backend_.AdoptNative(nullptr), 0);

    // Destroying the parent takes the child and both handles with it.
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(backend_.WindowCount(), 0u);
    const WindowHandle again = CreateWindow(0, 10, 10);
    EXPECT_NE(again, top);
    EXPECT_NE(again, child);
    DestroyWindow(again);
}

TEST_F(Win32BackendTest, PropertiesSetOverwriteAndRemove) {
    const WindowHandle window = CreateWindow(0, 10, 10);
    EXPECT_FALSE(SetProperty(window, "", 1));
    EXPECT_TRUE(SetProperty(window, "a", 1));
    EXPECT_TRUE(SetProperty(window, "a", 2));
    EXPECT_TRUE(SetProperty(window, "b", 0));
    EXPECT_EQ(GetProperty(window, "a"), 2);
    EXPECT_EQ(GetProperty(window, "b"), 0);  // 0 is a value, not "unset"
    EXPECT_EQ(RemoveProperty(window, "a"), 2);
    EXPECT_EQ(GetProperty(window, "a"), std::nullopt);
    EXPECT_EQ(RemoveProperty(window, "a"), std::nullopt);
    DestroyWindow(window);
}

TEST_F(Win32BackendTest, PaintGoesThroughTheChainAndPixelsReachTheScreen) {
    const WindowHandle window = CreateWindow(0, 60, 40);
    HWND hwnd = static_cast<HWND>(backend_.GetNative(window));
    Seen seen;
    seen.paintColour = 0x00FF0000;  // red
    SetProperty(window, kSeen, reinterpret_cast<std::intptr_t>(&seen));
    WindowProcedure previous = SetWindowProcedure(window, RecordingProcedure);
    EXPECT_EQ(previous, &DefaultWindowProcedure);
    EXPECT_EQ(SetWindowProcedure(window, nullptr), nullptr);
    EXPECT_EQ(GetWindowProcedure(window), &RecordingProcedure);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Count(seen, MessageKind::Paint) > 0; }));
    EXPECT_EQ(ScreenColour(hwnd, 10, 10), RGB(0xFF, 0, 0));
    EXPECT_EQ(ScreenColour(hwnd, 2, 2), RGB(0xFF, 0xFF, 0xFF));  // outside: the white body
    // Outside a paint, pixels are refused, as are malformed pictures.
    EXPECT_FALSE(PresentPixels(window, 0, 0, PixelImage{1, 1, {0}}));

    // Invalidation leads to another Paint; the default then draws the window
    // as it would without us (white).
    seen.paintColour = 0;
    const int before = Count(seen, MessageKind::Paint);
    EXPECT_TRUE(Invalidate(window, true));
    ASSERT_TRUE(PumpUntil([&] { return Count(seen, MessageKind::Paint) > before; }));
    PumpPending();
    EXPECT_EQ(ScreenColour(hwnd, 10, 10), RGB(0xFF, 0xFF, 0xFF));
    DestroyWindow(window);
}

TEST_F(Win32BackendTest, ResizeTimerAndDestroyReachTheProcedure) {
    const WindowHandle window = CreateWindow(0, 30, 30);
    Seen seen;
    SetProperty(window, kSeen, reinterpret_cast<std::intptr_t>(&seen));
    SetWindowProcedure(window, RecordingProcedure);

    // Large enough for any system's smallest framed window.
    EXPECT_TRUE(SetClientSize(window, 270, 150));
    ASSERT_GE(Count(seen, MessageKind::Resize), 1);
    const Message& resize = seen.messages.back();
    EXPECT_EQ(resize.kind, MessageKind::Resize);
    EXPECT_EQ(resize.wparam, 270);
    EXPECT_EQ(resize.lparam, 150);

    EXPECT_TRUE(SetTimer(window, 7, 10));
    EXPECT_EQ(backend_.TimerPeriod(window, 7), 10u);
    ASSERT_TRUE(PumpUntil([&] { return Count(seen, MessageKind::Timer) >= 2; }));
    for (const Message& m : seen.messages) {
        if (m.kind == MessageKind::Timer) {
            EXPECT_EQ(m.wparam, 7);
        }
    }
    EXPECT_TRUE(SetTimer(window, 7, 0));
    EXPECT_EQ(backend_.TimerPeriod(window, 7), std::nullopt);
    PumpPending();
    const int ticks = Count(seen, MessageKind::Timer);
    // A timer still running counts passes of the message loop: once it has
    // ticked a few times, the stopped one had every chance to tick as well.
    auto ticksOf = [&](std::intptr_t id) {
        int count = 0;
        for (const Message& m : seen.messages)
            count += m.kind == MessageKind::Timer && m.wparam == id;
        return count;
    };
    EXPECT_TRUE(SetTimer(window, 8, 10));
    ASSERT_TRUE(PumpUntil([&] { return ticksOf(8) >= 3; }));
    EXPECT_TRUE(SetTimer(window, 8, 0));
    EXPECT_EQ(ticksOf(7), ticks) << "a stopped timer ticked";

    // Destroy comes while the properties still exist (the procedure found
    // `seen` through one), then the handle is gone.
    EXPECT_TRUE(DestroyWindow(window));
    ASSERT_FALSE(seen.messages.empty());
    EXPECT_EQ(seen.messages.back().kind, MessageKind::Destroy);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32BackendTest, ClipboardGetsBottomUpDibOfWellFormedPicturesOnly) {
    EXPECT_FALSE(SetClipboardImage(PixelImage{2, 2, {1, 2, 3}}));
    EXPECT_FALSE(SetClipboardImage(PixelImage{0, 0, {}}));
    const PixelImage image{2, 2, {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC}};
    const std::vector<std::uint8_t> dib = MakeClipboardDib(image);
    ASSERT_EQ(dib.size(), sizeof(BITMAPINFOHEADER) + 16);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 2);
    EXPECT_EQ(header.biHeight, 2);  // positive: bottom row first
    EXPECT_EQ(header.biBitCount, 32);
    std::uint32_t first;
    std::memcpy(&first, dib.data() + sizeof header, 4);
    EXPECT_EQ(first, 0x00778899u);

    ASSERT_TRUE(SetClipboardImage(image));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_DIB);
    ASSERT_NE(data, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(data));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + dib.size()), dib);
    GlobalUnlock(data);
    CloseClipboard();
}

TEST(Win32WebAddress, OnlyHttpAndHttpsAddressesGoToTheShell) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://clickvane.example.org/", true},
        {"HTTP://192.168.1.5:8080/2.html", true},
        {"http://", false},
        {"", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc", false},
        {"javascript:alert(1)", false},
        {"https://example.org/a b", false},
        {"https://example.org/\"x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.accepted) << c.address;
    Win32Backend backend;
    EXPECT_FALSE(backend.OpenWebAddress("file:///C:/Windows/System32/calc.exe"));
}

// Mouse input through the system's queue, at a control's centre.
void ClickAt(HWND control, bool release = true) {
    RECT area;
    GetWindowRect(control, &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    INPUT events[2] = {};
    events[0].type = events[1].type = INPUT_MOUSE;
    events[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    events[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(release ? 2 : 1, events, sizeof(INPUT));
}

Bitmap Filled(int width, int height, Colour colour) {
    return Bitmap(width, height, colour);
}

TEST(Win32Controls, ButtonsLinksAndLabelsActAsTheirQtCounterparts) {
    win32::Form form(nullptr, "Form", "Controls", 200, 120);
    HWND window = form.Handle();
    ASSERT_NE(window, nullptr);
    int clicks = 0;
    std::vector<std::string> order;
    HWND button = win32::MakePictureButton(window, "button", 10, 10, Filled(30, 20, 0x0000FF),
                                           Bitmap(), Filled(30, 20, 0xFF0000), [&] { ++clicks; });
    HWND link = win32::MakeLinkLabel(window, "link", Rect{60, 10, 80, 24}, "帮助及关于", "",
                                     [&] { order.push_back("pressed"); });
    HWND label = win32::MakeLabel(window, "label", Rect{10, 50, 180, 40}, "第一行\r\n第二行");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(win32::FindControl(window, "link"), link);
    EXPECT_EQ(win32::FindControl(window, "nothing"), nullptr);
    EXPECT_EQ(win32::ControlText(label), "第一行\r\n第二行");
    form.ShowCentred(nullptr);
    PumpPending();

    // The button takes its normal image's size and shows it; with no hot
    // image given, the normal one stands in.
    RECT area;
    GetClientRect(button, &area);
    EXPECT_EQ(area.right, 30);
    EXPECT_EQ(area.bottom, 20);
    EXPECT_EQ(ScreenColour(button, 15, 10), RGB(0xFF, 0, 0));

    // A press shows the pressed image; the release over the button clicks.
    ClickAt(button, false);
    ASSERT_TRUE(
        PumpUntil([&] { return win32::CurrentLook(button) == win32::ButtonLook::Pressed; }));
    PumpPending();
    EXPECT_EQ(ScreenColour(button, 15, 10), RGB(0, 0, 0xFF));
    EXPECT_EQ(clicks, 0);
    INPUT up{};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof up);
    ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
    EXPECT_NE(win32::CurrentLook(button), win32::ButtonLook::Pressed);

    // The link acts on the press itself.
    ClickAt(link);
    ASSERT_TRUE(PumpUntil([&] { return !order.empty(); }));
    EXPECT_EQ(order, std::vector<std::string>{"pressed"});
    EXPECT_EQ(clicks, 1);
}

TEST(Win32Controls, ChangesTakeOnlyControlsOfTheirKind) {
    win32::Form form(nullptr, "Form", "Kinds", 200, 120);
    HWND window = form.Handle();
    ASSERT_NE(window, nullptr);
    HWND label = win32::MakeLabel(window, "label", Rect{10, 10, 100, 20}, "text");
    HWND toggle = win32::MakeToggle(window, "toggle", Rect{10, 40, 60, 20}, "on", nullptr);
    HWND box = win32::MakePictureBox(window, "box", Rect{100, 40, 40, 40});
    // A window of another class, whose user data is not a control's state.
    HWND foreign = CreateWindowExW(0, L"STATIC", L"label", WS_CHILD, 0, 0, 10, 10, window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(foreign, nullptr);
    SetWindowLongPtrW(foreign, GWLP_USERDATA, 0x1234);

    struct Case {
        const char* change;
        std::function<bool(HWND)> apply;
        std::vector<HWND> takenBy;
    };
    const Case cases[] = {
        {"SetText", [](HWND w) { return win32::SetText(w, "new"); }, {label, toggle, box}},
        {"SetGeometry",
         [](HWND w) {
             return win32::SetGeometry(w, Rect{12, 12, 90, 20});
         },
         {label, toggle, box}},
        {"SetOneLine", [](HWND w) { return win32::SetOneLine(w, true); }, {label}},
        {"SetChecked", [](HWND w) { return win32::SetChecked(w, true); }, {toggle}},
        {"SetPicture", [](HWND w) { return win32::SetPicture(w, Filled(4, 4, 0xFF0000)); }, {box}},
        {"SetVisible",
         [](HWND w) { return win32::SetVisible(w, true); },
         {label, toggle, box, foreign}},
    };
    for (const Case& c : cases) {
        for (HWND target : {HWND{nullptr}, foreign, label, toggle, box}) {
            const bool taken =
                std::find(c.takenBy.begin(), c.takenBy.end(), target) != c.takenBy.end();
            EXPECT_EQ(c.apply(target), taken) << c.change << " on " << win32::ControlText(target);
        }
    }
    // What was refused changed nothing, and the lookups give empty values.
    EXPECT_TRUE(win32::IsChecked(toggle));
    EXPECT_FALSE(win32::IsChecked(label));
    EXPECT_EQ(win32::ControlText(label), "new");
    EXPECT_EQ(win32::ControlText(foreign), "");
    EXPECT_EQ(win32::Geometry(foreign).width, 0);
    EXPECT_EQ(win32::Geometry(label).width, 90);
    EXPECT_EQ(win32::CurrentLook(foreign), win32::ButtonLook::Normal);
    EXPECT_EQ(win32::TextHeight(foreign), 0);
    EXPECT_EQ(win32::FindControl(window, "label"), label);
}

TEST(Win32Controls, FormAsksBeforeClosingAndModalDialogsEnd) {
    win32::Form main(nullptr, "Main", "Main", 200, 150);
    int asked = 0;
    bool allow = false;
    main.onClose = [&] {
        ++asked;
        return allow;
    };
    main.ShowCentred(nullptr);
    SendMessageW(main.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsWindowVisible(main.Handle()));
    allow = true;
    SendMessageW(main.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(IsWindowVisible(main.Handle()));
    main.ShowCentred(nullptr);

    // A dialog's close button ends its modal loop with the owner enabled again.
    win32::Form dialog(main.Handle(), "Dialog", "Dialog", 120, 80);
    PostMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(dialog.ShowModal(), 0);
    EXPECT_FALSE(dialog.InModal());
    EXPECT_TRUE(IsWindowEnabled(main.Handle()));
    EXPECT_FALSE(IsWindowVisible(dialog.Handle()));

    // A quit request ends the modal loop too and is passed on.
    PostQuitMessage(3);
    EXPECT_EQ(dialog.ShowModal(), -1);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
}

}  // namespace
}  // namespace clickvane::ui
