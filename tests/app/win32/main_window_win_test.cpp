// The Win32 main window and help window on real windows (under Wine on Xvfb in
// CI), in both languages: what the user sees in every state, read back from
// the screen region by region; the right click's menu beside the background
// drag; the key pair selector; the address as text; the help that opens
// nothing else.
#include "app/front/win32/main_window_win.h"
#include "platform/ui/win32/controls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/front/key_pair_guide.h"
#include "app/front/start_failure.h"
#include "app/front/window_texts.h"
#include "gfx/bmp.h"
#include "gfx/codec/codec.h"
#include "platform/input/key_injector.h"
#include "platform/io/completion_queue.h"
#include "res/resources.h"
#include "tests/app/window_test_support.h"
#include "tests/support/win32_pump.h"

namespace clickvane {
namespace {

using testsupport::PumpPending;
using testsupport::PumpUntil;
using ui::win32::ControlText;
using ui::win32::FindControl;

// What the screen shows of a rectangle (screen coordinates).
Bitmap CaptureScreen(const RECT& area) {
    // The right and bottom edges of a RECT lie just outside it, so the differences are the full
    // size.
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    Bitmap shot(width, height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height stores the rows from the top down, so row y of the section is row y of the
    // Bitmap; a positive one would turn the picture upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel the rows have no padding, which the index y * width + x below relies
    // on.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // When the section cannot be made, the copy is skipped and the bitmap is returned as it was
    // constructed.
    if (section != nullptr && bits != nullptr) {
        HGDIOBJ previous = SelectObject(memory, section);
        BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        // GDI may batch its drawing, so the copy has to be finished before the bits are read
        // directly.
        GdiFlush();
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        // The top byte of each pixel carries no colour. It is cleared so that two shots can be
        // compared for equality.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shot.Row(y)[x] = pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu;
        // A bitmap cannot be deleted properly while it is selected into a device context, so the
        // earlier one goes back first.
        SelectObject(memory, previous);
        DeleteObject(section);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

// Gives the window's outer rectangle in screen coordinates, also for a hidden window. If the call
// fails, the rectangle stays all zero.
RECT ScreenRect(HWND window) {
    RECT area{};
    GetWindowRect(window, &area);
    return area;
}

// Copies a part row by row without clipping, so the caller must keep the rectangle inside the
// source.
Bitmap Crop(const Bitmap& from, int x, int y, int width, int height) {
    Bitmap part(width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            part.Row(row)[column] = from.Row(y + row)[x + column];
    return part;
}

// Counts pixels whose channel average is below 128. Pure blue averages 255 / 3 = 85 and counts as
// dark; yellow averages 510 / 3 = 170 and does not.
int DarkPixels(const Bitmap& picture) {
    int dark = 0;
    for (std::uint32_t pixel : picture.Pixels()) {
        const int luma = (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
        dark += luma < 128 ? 1 : 0;
    }
    return dark;
}

// The buffer holds 63 characters and the terminator, and stays empty if the call fails.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The controls the user sees: every visible control window of ours that holds
// no control of ours (frames only group their children).
std::vector<HWND> VisibleLeaves(HWND form) {
    // EnumChildWindows goes through all descendants, not only direct children, so controls within
    // frames are collected too.
    std::vector<HWND> all;
    EnumChildWindows(
        form,
        [](HWND child, LPARAM data) -> BOOL {
            // The callback is a plain function pointer and can capture nothing, so the vector
            // travels through the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> leaves;
    for (HWND child : all) {
        // IsWindowVisible also answers no when a parent is hidden, so the children of a hidden
        // frame drop out here.
        if (ClassOf(child) != L"ClickvaneControl" || !IsWindowVisible(child))
            continue;
        // Hidden children count as well: a frame whose controls are all hidden is still a frame
        // and not a leaf.
        bool holdsOurs = false;
        for (HWND inner = GetWindow(child, GW_CHILD); inner != nullptr;
             inner = GetWindow(inner, GW_HWNDNEXT))
            holdsOurs = holdsOurs || ClassOf(inner) == L"ClickvaneControl";
        if (!holdsOurs)
            leaves.push_back(child);
    }
    return leaves;
}

// The native window text serves as the control's name in failure messages; the words the user
// reads come from ControlText.
std::string NameOf(HWND control) {
    wchar_t name[128] = {};
    GetWindowTextW(control, name, 128);
    return ui::win32::Narrow(name);
}

// Shared edges are allowed, so a control may touch the border of its frame.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Runs every test once for each language. SetUp prepares only the shared state; each test then
// calls Open with the addresses it needs, and Connect if it needs a phone. TearDown takes the
// window and controller down before the shared state is left.
class Win32MainWindowTest
    : public ::testing::TestWithParam<Language>,
      protected testing_window::WindowTestState<ui::Win32Backend, MainWindow> {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id and tick count in the folder's name keep separate runs from using the
        // same folder.
        Enter(GetParam(), &Win32MainWindowTest::Pump,
              std::filesystem::path(temp) /
                  ("clickvane-window-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(GetTickCount64())));
    }
    void TearDown() override {
        // The window was built on a reference to the controller, so it has to go first. Messages
        // still queued are then handled before the shared state is left.
        window_.reset();
        controller_.reset();
        PumpPending();
        Leave();
        // The check is static and captures a test's locals by reference, so one that never ran
        // must not stay for the next test.
        whileStopping = nullptr;
    }

    // Builds the controller, then the window on it, and pumps so that messages from the creation
    // are handled before the test looks. A fixed port lets a test choose one that is already
    // taken.
    void Open(std::vector<std::string> addresses, std::optional<int> fixedPort = std::nullopt) {
        ControllerOptions options = Options(std::move(addresses));
        options.fixedPort = fixedPort;
        controller_ = std::make_unique<RemoteController>(keys_, options);
        window_ = std::make_unique<MainWindow>(*controller_, backend_);
        window_->Create();
        PumpPending();
    }

    // Plays the part of a connecting phone: it sets the flag and calls the watcher's timer handler
    // directly, so no test waits for a real timer. A failed assertion here ends only this helper,
    // not the test calling it.
    void Connect() {
        controller_->flags().connected.store(1);
        window_->OnWatcherTimer();
        ASSERT_EQ(window_->CurrentState(), MainWindow::State::Connected);
        PumpPending();
    }

    // Controls are found by name, and the names are the same in both languages.
    HWND Control(const char* name) const { return FindControl(window_->Native(), name); }

    // Writes the window's picture where CLICKVANE_SCREENSHOTS names a folder,
    // for a person to look at.
    void Keep(const Bitmap& shot, const std::string& state) const {
        // An unset or empty variable means no pictures are written.
        const char* folder = std::getenv("CLICKVANE_SCREENSHOTS");
        if (folder == nullptr || *folder == '\0')
            return;
        const std::string language = GetParam() == Language::Chinese ? "zh" : "en";
        std::vector<std::uint8_t> bytes = EncodeBmp(shot);
        // The state and language make up the name, for example window-scan-en.bmp.
        std::ofstream(std::filesystem::path(folder) / ("window-" + state + "-" + language + ".bmp"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // Every control the user sees is whole: inside the window and its frame,
    // apart from every other one, its text within its box; and what the screen
    // shows of it is what it shows with every other control hidden, so that
    // nothing covers it.
    void ExpectEveryControlWhole(const std::string& state) {
        HWND form = window_->Native();
        // The shots are taken from the screen, so another window in front would end up in them.
        SetForegroundWindow(form);
        // RDW_UPDATENOW paints before the call returns; a mere invalidation could leave old pixels
        // in the shot.
        RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpPending();
        const RECT formRect = ScreenRect(form);
        // This shot, with every control showing, is what the second loop compares each control
        // against.
        const Bitmap whole = CaptureScreen(formRect);
        Keep(whole, state);
        const std::vector<HWND> leaves = VisibleLeaves(form);
        // With an empty list both loops would pass without checking anything.
        ASSERT_GE(leaves.size(), 6u) << state;
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const RECT own = ScreenRect(leaves[i]);
            const std::string name = NameOf(leaves[i]);
            EXPECT_TRUE(Inside(own, formRect)) << state << ": " << name << " leaves the window";
            EXPECT_TRUE(Inside(own, ScreenRect(GetParent(leaves[i]))))
                << state << ": " << name << " leaves its frame";
            // Starting after i compares each pair once and never a control with itself.
            for (std::size_t j = i + 1; j < leaves.size(); ++j) {
                RECT common;
                const RECT other = ScreenRect(leaves[j]);
                // IntersectRect reports nothing for rectangles that only touch, so neighbours may
                // share an edge.
                EXPECT_FALSE(IntersectRect(&common, &own, &other))
                    << state << ": " << name << " overlaps " << NameOf(leaves[j]);
            }
            // Compares the height the text needs with the height the control has, which also
            // catches text wrapped onto too many lines.
            EXPECT_LE(ui::win32::TextHeight(leaves[i]), ui::win32::Geometry(leaves[i]).height)
                << state << ": the text of " << name << " does not fit: '" << ControlText(leaves[i])
                << "'";
        }
        // The second pass leaves one control showing at a time. If its pixels then differ from the
        // first shot, something was drawn over it there.
        for (HWND leaf : leaves) {
            for (HWND other : leaves)
                if (other != leaf)
                    ShowWindow(other, SW_HIDE);
            RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            PumpPending();
            const RECT own = ScreenRect(leaf);
            const Bitmap alone = CaptureScreen(own);
            // The others must be back before the next turn, which hides them anew. SW_SHOWNA shows
            // them without activating them.
            for (HWND other : leaves)
                if (other != leaf)
                    ShowWindow(other, SW_SHOWNA);
            // Screen positions become positions in the first shot: a control at 130 in a window at
            // 100 starts at column 30.
            const Bitmap seen = Crop(whole, own.left - formRect.left, own.top - formRect.top,
                                     own.right - own.left, own.bottom - own.top);
            EXPECT_TRUE(seen == alone) << state << ": " << NameOf(leaf) << " is covered";
        }
        // Leaves the window fully painted for whatever the test captures next.
        RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpPending();
    }

    // The engine's pump while the server stops: runs the caller's check once.
    static void Pump() {
        MainWindow::PumpMessages();
        // The check is taken out before it runs, so another Pump during or after it finds nothing
        // left to call.
        if (auto check = std::exchange(whileStopping, nullptr))
            check();
    }
    // Static because Pump is static and has no fixture object to reach it through.
    static inline std::function<void()> whileStopping;
};

// Walks one window through scan, connected, disconnecting and back to scan, checking the layout at
// each stop before the end.
TEST_P(Win32MainWindowTest, EveryStateShowsEveryControlWholeAndReadable) {
    Open({"192.0.2.7"});
    ExpectEveryControlWhole("scan");
    // The scan hint says what to do.
    EXPECT_GT(DarkPixels(CaptureScreen(ScreenRect(Control("标签2")))), 20);

    Connect();
    ExpectEveryControlWhole("connected");
    HWND status = Control("标签_提示可以操作");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(IsWindowVisible(status));
    EXPECT_EQ(ControlText(status), Texts().connectedText);
    // The status is drawn in full: its text reaches past its first line.
    const Bitmap statusShot = CaptureScreen(ScreenRect(status));
    // The crop leaves out the top 20 rows, so the dark pixels counted must belong to text further
    // down.
    EXPECT_GT(DarkPixels(Crop(statusShot, 0, 20, statusShot.Width(), statusShot.Height() - 20)),
              20);

    // While the disconnect stops the server, its waiting text is as whole.
    bool checked = false;
    // Must be set before Disconnect, because it runs from the pump inside that call.
    whileStopping = [&] {
        checked = true;
        // Line breaks at the start of the text are cut off before the search, so a text "\r\nabc"
        // is looked for as "abc".
        EXPECT_NE(
            ControlText(status).find(
                std::string(Texts().disconnectingText)
                    .substr(std::string(Texts().disconnectingText).find_first_not_of("\r\n"))),
            std::string::npos);
        ExpectEveryControlWhole("disconnecting");
    };
    window_->Disconnect();
    // Without this, a disconnect that never pumped would pass with the waiting state unchecked.
    EXPECT_TRUE(checked);
    EXPECT_EQ(window_->CurrentState(), MainWindow::State::Scan);
}

// A loopback address alone does not count as a network, so the window has no address to show.
TEST_P(Win32MainWindowTest, NoNetworkStateIsWholeToo) {
    Open({"127.0.0.1"});
    ASSERT_EQ(window_->CurrentState(), MainWindow::State::NoNetwork);
    ExpectEveryControlWhole("no-network");
    EXPECT_EQ(ControlText(Control("address")), "");
}

// A port that cannot be listened on: the window says why and shows no code,
// which would lead the phone to whatever else answers there.
TEST_P(Win32MainWindowTest, AStartThatFailedShowsItsReasonAndNoCode) {
    // Port 0 lets the system pick a free port. The socket keeps listening on it until the end of
    // the test, so the controller given the same port cannot start.
    const io::SocketHandle holder = io::CreateSocket();
    ASSERT_EQ(io::BindSocket(holder, "127.0.0.1", 0), io::IoResult::kOk);
    ASSERT_EQ(io::ListenSocket(holder, 1), io::IoResult::kOk);

    Open({"192.0.2.7"}, io::LocalPort(holder));
    EXPECT_FALSE(controller_->lastStartup().serverStarted);
    EXPECT_EQ(window_->CurrentState(), MainWindow::State::NoNetwork);
    EXPECT_EQ(ControlText(Control("address")), "");
    const std::string why = ControlText(Control("标签2"));
    EXPECT_NE(why.find(DescribeStartFailure(controller_->lastStartup())), std::string::npos) << why;
    // An empty description would be found even in an empty label, so the label must also hold some
    // text.
    EXPECT_FALSE(why.empty());
    ExpectEveryControlWhole("start-failed");
    io::CloseSocket(holder);
}

TEST_P(Win32MainWindowTest, TopEdgeButtonsShowTheirWholeImages) {
    Open({"192.0.2.7"});
    SetForegroundWindow(window_->Native());
    PumpPending();
    // Each button has a picture per look, named by its stem and a suffix. The shots must equal
    // them pixel for pixel, so a shifted, scaled or cut image fails.
    for (const auto& [name, images] : {std::pair{"图形按钮_最小化", res::kMinimizeButton},
                                       std::pair{"图形按钮_关闭", res::kCloseButton}}) {
        HWND button = Control(name);
        ASSERT_NE(button, nullptr) << name;
        const Bitmap normal = DecodePicture(GetResourceView(std::string(images) + "_normal"));
        const Bitmap hot = DecodePicture(GetResourceView(std::string(images) + "_hot"));
        EXPECT_TRUE(CaptureScreen(ScreenRect(button)) == normal) << name;
        // Hovered, the hot image shows in full, not a piece of it.
        RECT area = ScreenRect(button);
        SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
        // A relative move of zero distance: the pointer stays where SetCursorPos put it, while the
        // system still gets a mouse input to act on.
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dwFlags = MOUSEEVENTF_MOVE;
        SendInput(1, &move, sizeof move);
        // The hot look is set while messages are handled, so the test pumps until it appears and
        // only then takes the shot.
        ASSERT_TRUE(PumpUntil([&] {
            return ui::win32::CurrentLook(button) == ui::win32::ButtonLook::Hot;
        })) << name;
        PumpPending();
        EXPECT_TRUE(CaptureScreen(ScreenRect(button)) == hot) << name;
        // Takes the pointer away and gives the button time to lose its hot look before the next
        // button is tried.
        SetCursorPos(0, 0);
        SendInput(1, &move, sizeof move);
        PumpUntil([&] { return ui::win32::CurrentLook(button) == ui::win32::ButtonLook::Normal; });
    }
}

// The menu a right click opens, seen from a timer that runs inside the
// menu's own loop: the popup menu window, its item count, then closed.
int menuItems = -1;
// Runs on every tick until it sees a visible popup, whose system class is #32768. Once the count
// is stored, later ticks return at once.
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup == nullptr || !IsWindowVisible(popup) || menuItems >= 0)
        return;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    // A menu without a handle counts as 0 items: the test's wait still ends, and the check for at
    // least three then fails.
    menuItems = menu != nullptr ? GetMenuItemCount(menu) : 0;
    // Ends the menu's own message loop, which otherwise holds up the test's pump until somebody
    // closes the menu.
    EndMenu();
}

TEST_P(Win32MainWindowTest, RightClickOnTheBackgroundOpensTheMenuAndDragStaysThere) {
    Open({"192.0.2.7"});
    HWND form = window_->Native();
    SetForegroundWindow(form);
    PumpPending();
    // A spot of the background: between the code and the window's left edge.
    RECT area = ScreenRect(form);
    POINT background{area.left + 12, area.top + 150};
    // HTCAPTION makes the system treat the spot as a title bar, which is what lets the user drag
    // the window by it.
    EXPECT_EQ(SendMessageW(form, WM_NCHITTEST, 0, MAKELPARAM(background.x, background.y)),
              HTCAPTION);

    menuItems = -1;
    // A timer without a window has its callback called by whichever message loop the thread is in,
    // the menu's included. It must run before the click, since the test gets no turn while the
    // menu is open.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseMenu);
    SetCursorPos(background.x, background.y);
    INPUT click[2]{};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    // SendInput only queues the click; the window receives it in the PumpUntil below.
    SendInput(2, click, sizeof click[0]);
    const bool opened = PumpUntil([] { return menuItems >= 0; });
    // Stopped before the assertion, which would leave the test early and the timer running.
    KillTimer(nullptr, timer);
    ASSERT_TRUE(opened) << "no menu opened";
    // The three key pairs, a separator, the key backend.
    EXPECT_GE(menuItems, 3);
    EXPECT_EQ(backend_.opened, std::vector<std::string>{});
}

// Clicks each selector button with real mouse input, then checks that the controller, the buttons,
// the hint and the callback agree on the pair.
TEST_P(Win32MainWindowTest, SelectorSwitchesTheKeyPairInOneClick) {
    Open({"192.0.2.7"});
    std::vector<input::KeyPair> remembered;
    window_->onKeyPairChosen = [&](input::KeyPair pair) { remembered.push_back(pair); };
    SetForegroundWindow(window_->Native());
    PumpPending();
    EXPECT_TRUE(ui::win32::IsChecked(Control("pair_up-down")));
    EXPECT_EQ(ControlText(Control("pair_hint")), KeyPairHint(input::KeyPair::UpDown));
    struct Case {
        const char* toggle;
        input::KeyPair pair;
    };
    // The starting pair comes last. Tried first, it would already be the controller's pair and the
    // wait would end without any click having worked.
    for (const Case& c : {Case{"pair_left-right", input::KeyPair::LeftRight},
                          Case{"pair_pageup-pagedown", input::KeyPair::PageUpPageDown},
                          Case{"pair_up-down", input::KeyPair::UpDown}}) {
        HWND toggle = Control(c.toggle);
        ASSERT_NE(toggle, nullptr) << c.toggle;
        RECT area = ScreenRect(toggle);
        SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
        INPUT click[2]{};
        click[0].type = click[1].type = INPUT_MOUSE;
        click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, click, sizeof click[0]);
        ASSERT_TRUE(PumpUntil([&] { return controller_->keyPair() == c.pair; })) << c.toggle;
        EXPECT_TRUE(ui::win32::IsChecked(toggle)) << c.toggle;
        int checked = 0;
        // Goes through all pairs by their control names, such as "pair_left-right", to show that
        // the earlier choice was released.
        for (input::KeyPair pair : input::kAllKeyPairs)
            checked += ui::win32::IsChecked(
                           Control(("pair_" + std::string(input::KeyPairName(pair))).c_str()))
                           ? 1
                           : 0;
        EXPECT_EQ(checked, 1) << c.toggle;
        EXPECT_EQ(ControlText(Control("pair_hint")), KeyPairHint(c.pair)) << c.toggle;
        ASSERT_FALSE(remembered.empty());
        EXPECT_EQ(remembered.back(), c.pair);
    }
}

TEST_P(Win32MainWindowTest, AddressIsTheCodesTextInBothStates) {
    Open({"192.0.2.7"});
    const std::string address = controller_->addressText();
    // rfind with position 0 only matches at the start, so this asks whether the address begins
    // with the host.
    ASSERT_EQ(address.rfind("http://192.0.2.7:", 0), 0u) << address;
    EXPECT_EQ(ControlText(Control("address")), address);
    Connect();
    EXPECT_TRUE(IsWindowVisible(Control("address")));
    EXPECT_EQ(ControlText(Control("address")), address);
    window_->Disconnect();
    // Disconnecting gives the controller a new address, and the window must show that one and not
    // the text it had before.
    EXPECT_NE(controller_->addressText(), address);
    EXPECT_EQ(ControlText(Control("address")), controller_->addressText());
}

TEST_P(Win32MainWindowTest, ConnectedWindowShowsTheCodeAgainOnRequest) {
    Open({"192.0.2.7"});
    Connect();
    HWND link = Control("showCode");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(IsWindowVisible(link));
    EXPECT_EQ(ControlText(link), Texts().showCodeAgain);
    HWND picture = Control("图片框1");
    // Sends the press and release straight to the link, at a point in its own coordinates, so the
    // pointer's position does not matter. The repaint afterwards makes the screen ready for a
    // shot.
    auto pressLink = [&] {
        SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        SetForegroundWindow(window_->Native());
        RedrawWindow(window_->Native(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpPending();
    };
    // Kept for the end of the test, where hiding the code must bring back exactly this picture.
    const Bitmap connectedPicture = CaptureScreen(ScreenRect(picture));
    pressLink();
    // The code is back (far more dark modules than the small picture has)
    // while the window stays connected; the link now hides it.
    EXPECT_EQ(window_->CurrentState(), MainWindow::State::Connected);
    EXPECT_EQ(ControlText(link), Texts().hideCodeAgain);
    const Bitmap code = CaptureScreen(ScreenRect(picture));
    EXPECT_GT(DarkPixels(code), DarkPixels(connectedPicture) * 3);
    ExpectEveryControlWhole("connected-code");
    pressLink();
    EXPECT_EQ(ControlText(link), Texts().showCodeAgain);
    EXPECT_TRUE(CaptureScreen(ScreenRect(picture)) == connectedPicture);
    EXPECT_EQ(backend_.opened, std::vector<std::string>{});
}

TEST_P(Win32MainWindowTest, KeyTargetLineNamesTheWindowThatGetsTheKeys) {
    Open({"192.0.2.7"});
    std::optional<os::KeyTarget> target;
    // The source reads `target` through a reference, so assigning to it in the loop changes what
    // the next timer call sees.
    controller_->SetKeyTargetSource([&] { return target; });
    HWND line = Control("key_target");
    ASSERT_NE(line, nullptr);
    struct Case {
        std::optional<os::KeyTarget> target;
        std::string shown;
    };
    // Far too long for the line. The control must still hold the message made from the whole title
    // while needing no more height.
    const std::string longTitle(300, 'x');
    for (const Case& c :
         {Case{os::KeyTarget{"Slides.pptx - PowerPoint Slide Show", false},
               input::ComposeMessage(Texts().keysGoTo, {"Slides.pptx - PowerPoint Slide Show"})},
          Case{os::KeyTarget{"Clickvane 1.0", true}, std::string(Texts().clickYourSlideShow)},
          Case{os::KeyTarget{"", false},
               input::ComposeMessage(Texts().keysGoTo, {std::string(Texts().untitledWindow)})},
          Case{os::KeyTarget{longTitle, false},
               input::ComposeMessage(Texts().keysGoTo, {longTitle})},
          Case{std::nullopt, ""}}) {
        target = c.target;
        // Called directly, so the line is refreshed at once and no real timer is awaited.
        window_->OnCommandTimer();
        EXPECT_EQ(ControlText(line), c.shown);
        // One line whatever the title's length.
        EXPECT_LE(ui::win32::TextHeight(line), ui::win32::Geometry(line).height) << c.shown;
    }
}

TEST_P(Win32MainWindowTest, HelpOpensOnlyItsWindowAndItsTextFits) {
    Open({"192.0.2.7"});
    // Stays null unless the hook below runs, which is how the test later knows that the help was
    // shown.
    HWND helpLabel = nullptr;
    int helpTextHeight = 0;
    int helpBoxHeight = 0;
    // Measures while the help window exists and keeps the numbers in locals, because the window is
    // closed by the time they are checked.
    window_->onHelpShown = [&](HWND help) {
        helpLabel = FindControl(help, "标签2");
        helpTextHeight = ui::win32::TextHeight(helpLabel);
        helpBoxHeight = ui::win32::Geometry(helpLabel).height;
        // The text's box, grown or not, stays inside the window and clear of its link.
        HWND ok = FindControl(help, "超级链接框1");
        RECT text = ScreenRect(helpLabel), link = ScreenRect(ok), common;
        EXPECT_FALSE(IntersectRect(&common, &text, &link));
        EXPECT_TRUE(Inside(text, ScreenRect(help)));
        EXPECT_TRUE(Inside(link, ScreenRect(help)));
        // Posted and not sent, so the window closes after this hook has returned and not in the
        // middle of it.
        PostMessageW(help, WM_CLOSE, 0, 0);
    };
    HWND link = Control("超级链接框2");
    ASSERT_NE(link, nullptr);
    SetForegroundWindow(window_->Native());
    PumpPending();
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PumpPending();
    ASSERT_NE(helpLabel, nullptr);
    // A height above 100 shows that a text of several lines was measured, so the comparison with
    // the box means something.
    EXPECT_GT(helpTextHeight, 100);
    EXPECT_LE(helpTextHeight, helpBoxHeight);
    // Neither the press nor the closing of the help opened anything.
    EXPECT_EQ(backend_.opened, std::vector<std::string>{});
}

// Every test above runs twice, and LanguageName supplies the ending that tells the two runs apart.
INSTANTIATE_TEST_SUITE_P(Languages, Win32MainWindowTest,
                         ::testing::Values(Language::Chinese, Language::English),
                         testing_window::LanguageName);

}  // namespace
}  // namespace clickvane
