// Where the keys go, read from a real X server: Xvfb with openbox (a window
// manager that keeps _NET_ACTIVE_WINDOW), test windows made here that take
// the focus one after the other, and the reader following them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/focus.h"
#include "tests/e2e/process.h"
#include "tests/support/scoped_env.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace clickvane::os {
namespace {

using namespace std::chrono_literals;
using e2e::Process;

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Xvfb on a free display number, optionally with openbox managing it.
class Desktop {
  public:
    explicit Desktop(bool windowManager) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        xvfb_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp", "-screen", "0", "800x600x24"},
            std::vector<std::string>{}, "", fds[1]);
        close(fds[1]);
        char number[32] = {};
        ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (n <= 0)
            return;
        name_ = ":" + Trim(std::string(number, static_cast<std::size_t>(n)));
        display_ = XOpenDisplay(name_.c_str());
        if (display_ == nullptr)
            return;
        if (windowManager) {
            wm_ = std::make_unique<Process>(
                std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                std::vector<std::string>{"DISPLAY=" + name_});
            // The manager is up once it has put _NET_SUPPORTING_WM_CHECK on the root.
            Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!RootHas(check) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            ready_ = RootHas(check);
        } else {
            ready_ = true;
        }
    }
    ~Desktop() {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        if (wm_)
            wm_->Signal(SIGTERM);
        if (xvfb_)
            xvfb_->Signal(SIGTERM);
    }
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

    // A mapped top-level window. `utf8Title` goes to _NET_WM_NAME, `latin1Title`
    // to WM_NAME; `pid` to _NET_WM_PID when non-zero.
    Window MakeWindow(const std::string& utf8Title, const std::string& latin1Title,
                      unsigned long pid) {
        Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100,
                                            0, 0, 0xffffff);
        if (!utf8Title.empty())
            XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                            XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8Title.data()),
                            static_cast<int>(utf8Title.size()));
        if (!latin1Title.empty())
            XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1Title.data()),
                            static_cast<int>(latin1Title.size()));
        if (pid != 0)
            XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False),
                            XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

    // Asks the window manager to give `window` the focus, as a pager does.
    void Activate(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: obeyed without focus-stealing checks
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }

  private:
    bool RootHas(Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data);
        if (data != nullptr)
            XFree(data);
        return type != None;
    }

    std::unique_ptr<Process> xvfb_, wm_;
    std::string name_;
    Display* display_ = nullptr;
    bool ready_ = false;
};

// Asks for `window` to be focused until the reader shows `title`; the
// reader's last answer after 5 s. The request is repeated because a window
// manager that is still starting up drops it.
std::optional<KeyTarget> FocusAndRead(Desktop& desktop, Window window, KeyTargetReader& reader,
                                      const std::string& title) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    std::optional<KeyTarget> target;
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
        if (round % 10 == 0)
            desktop.Activate(window);
        target = reader.Read();
        if (target && target->title == title)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return target;
}

TEST(KeyTargetTest, FollowsTheWindowThatTakesTheFocus) {
    Desktop desktop(true);
    ASSERT_TRUE(desktop.ready()) << "Xvfb with openbox did not start";
    KeyTargetReader reader(desktop.name());

    struct Case {
        const char* what;
        std::string utf8Title, latin1Title;
        unsigned long pid;
        std::string expectedTitle;
        bool expectedOwn;
    };
    const unsigned long self = static_cast<unsigned long>(getpid());
    const Case cases[] = {
        {"UTF-8 title of another program", "讲稿.pdf — Document Viewer", "", self + 1,
         "讲稿.pdf — Document Viewer", false},
        {"only the old Latin-1 title", "", "caf\xe9 slides", 0, "café slides", false},
        {"a window of this process", "Clickvane 1.0", "", self, "Clickvane 1.0", true},
        {"both titles: the UTF-8 one wins", "Deck — Chromium", "Deck - old", self + 7,
         "Deck — Chromium", false},
    };
    std::vector<Window> windows;
    for (const Case& c : cases) {
        windows.push_back(desktop.MakeWindow(c.utf8Title, c.latin1Title, c.pid));
        auto target = FocusAndRead(desktop, windows.back(), reader, c.expectedTitle);
        ASSERT_TRUE(target.has_value()) << c.what;
        EXPECT_EQ(target->title, c.expectedTitle) << c.what;
        EXPECT_EQ(target->own, c.expectedOwn) << c.what;
    }
    // Back to the first window: the reader follows the focus, not the newest window.
    auto target = FocusAndRead(desktop, windows.front(), reader, cases[0].expectedTitle);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->title, cases[0].expectedTitle);
    EXPECT_FALSE(target->own);
}

TEST(KeyTargetTest, SaysNothingWhereTheDesktopDoesNotTell) {
    // No window manager: nobody keeps _NET_ACTIVE_WINDOW.
    Desktop bare(false);
    ASSERT_TRUE(bare.ready());
    bare.MakeWindow("Slides", "", 0);
    KeyTargetReader onBare(bare.name());
    EXPECT_EQ(onBare.Read(), std::nullopt);

    // No X server under that name.
    KeyTargetReader nowhere(":4999");
    EXPECT_EQ(nowhere.Read(), std::nullopt);

    // A Wayland session, even with an Xwayland DISPLAY that has an active window.
    Desktop managed(true);
    ASSERT_TRUE(managed.ready());
    Window slides = managed.MakeWindow("Slides", "", 0);
    {
        testsupport::EnvOverride display("DISPLAY", managed.name().c_str());
        testsupport::EnvOverride wayland("WAYLAND_DISPLAY", "wayland-0");
        KeyTargetReader session;
        EXPECT_EQ(session.Read(), std::nullopt);
    }
    {
        testsupport::EnvOverride display("DISPLAY", managed.name().c_str());
        testsupport::EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
        KeyTargetReader session;
        auto target = FocusAndRead(managed, slides, session, "Slides");
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->title, "Slides");
    }
}

TEST(KeyTargetTest, SaysNothingOnceTheDisplayWentAway) {
    auto desktop = std::make_unique<Desktop>(true);
    ASSERT_TRUE(desktop->ready());
    std::string name = desktop->name();
    KeyTargetReader reader(name);
    Window first = desktop->MakeWindow("First", "", 0);
    auto before = FocusAndRead(*desktop, first, reader, "First");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->title, "First");
    desktop.reset();
    // The server is gone: nothing, and no crash on the broken connection.
    std::optional<KeyTarget> after;
    for (int i = 0; i < 3; ++i) after = reader.Read();
    EXPECT_EQ(after, std::nullopt);
}

}  // namespace
}  // namespace clickvane::os
