/*
 * Runs the main window against a live local server and follows it through its states: scanning,
 * connected, no network, disconnecting and closed. Requests travel over a real socket and set
 * flags on the server's side; the tests wait for those flags and then send timer messages by hand,
 * so a tick happens exactly when a test wants one. Results are read from widgets found by object
 * name, from recorded key presses, from grabbed pictures run through a code scanner, and from the
 * sockets and files left behind. Each test calls Open first, because the window and controller are
 * used from then on.
 */
#include "app/front/qt/main_window.h"

#include "app/front/key_pair_guide.h"
#include "app/front/qt/help_window.h"
#include "net/tcp/tcp_server.h"
#include "platform/input/key_injector.h"
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/app/ui/qt_test_main.h"
#include "tests/app/ui/window_fixture.h"
#include "tests/support/raw_client.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace clickvane {
namespace {

namespace fs = std::filesystem;
using testing_window::Child;
using testing_window::RecordingQtBackend;
using testing_window::Scan;
using testing_window::WindowFixture;

// One request to 127.0.0.1:port; the bytes the server sent back, read until
// `until` shows up or the server closes (empty when nothing listens). With
// `until` empty the request is only sent: command requests get no answer.
std::string Fetch(int port, const std::string& request, const std::string& until) {
    testing::RawClient client(static_cast<std::uint16_t>(port), 5000);
    std::string received;
    if (!client.connected() || !client.Send(request))
        return received;
    // An empty read ends the loop, so a caller that asked for an ending which never came gets the
    // partial answer and has to check it.
    while (!until.empty() && received.find(until) == std::string::npos) {
        std::string more = client.Read(1);
        if (more.empty())
            break;
        received += more;
    }
    return received;
}

// Listening TCP sockets that belong to this process.
int OwnListeningSockets() {
    // The kernel's TCP tables list sockets of other processes too. The inodes behind this
    // process's descriptors are gathered first and then used to pick out its own rows.
    std::set<std::string> inodes;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // The error_code overload keeps a descriptor that closes during the walk from throwing;
        // such an entry is skipped.
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        std::string text = target.string();
        // A link reads like "socket:[12345]", 14 characters: the prefix takes 8, and 14 - 9 = 5
        // leaves the digits without the closing bracket.
        if (!error && text.rfind("socket:[", 0) == 0)
            inodes.insert(text.substr(8, text.size() - 9));
    }
    int count = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds column titles, not a socket.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The columns are split by white space, and the inode is the tenth. The ones before it
            // are read only to get there.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            // 0A is the kernel's code for the listening state, so accepted or closing connections
            // of this process are not counted.
            if (state == "0A" && inodes.count(inode))
                ++count;
        }
    }
    return count;
}

// The picture box as the user sees it, scanned by zbarimg.
std::string ScanWidget(QWidget* widget, const fs::path& folder) {
    return Scan(widget->grab().toImage(), folder);
}

// Lets the server's threads catch up: true once done() holds (within 5 s).
template <typename Done>
bool WaitFor(Done done) {
    // At most 500 waits of 10 ms. qWait keeps the event loop running, so timers and posted events
    // are handled meanwhile. The condition is asked once more at the end, so a success during the
    // last wait still counts.
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
}

// Adds to the shared fixture what these tests repeat: opening with one paint, ticking a timer by
// hand, connecting a phone and checking the scan state. The window, controller, recorded keys and
// temporary folder come from the fixture.
class MainWindowTest : public WindowFixture<::testing::Test> {
  protected:
    // The layout as first drawn, with its Chinese texts; the English windows
    // have tests of their own.
    void SetUp() override { Begin(Language::Chinese); }

    // Hides the fixture's Open of the same name, so tests in this class get the extra paint
    // without asking for it.
    void Open(std::vector<std::string> addresses) {
        WindowFixture::Open(std::move(addresses));
        window_->Widget()->grab();  // one paint, as the screen would do
    }

    QWidget* W() { return window_->Widget(); }
    // Read afresh on each call, because a disconnect changes the port; a test that needs the old
    // one must save it beforehand.
    int Port() { return controller_->settings().port; }
    // Sends the timer message straight to the window, so a test need not sit out the 1000 or 2000
    // ms period. The argument is the timer's id.
    void Tick(int timer) {
        ui::SendMessage(window_->Handle(), ui::Message{ui::MessageKind::Timer, timer, 0});
    }

    // Delivers the control page to a "phone" and ticks the watcher until it
    // notices (the flag is set just after the page's last byte has been sent).
    void ConnectPhone() {
        // The secret is part of the path. Reading up to the closing tag makes sure the whole page
        // was delivered, which is what counts as a phone connecting.
        std::string page =
            Fetch(Port(), "GET /" + controller_->secret() + "/ HTTP/1.1\r\nHost: phone\r\n\r\n",
                  "</html>");
        ASSERT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.substr(0, 80);
        ASSERT_NE(page.find("</html>"), std::string::npos);
        // One tick may come too early, so the watcher is ticked up to 500 times with 10 ms between
        // tries. The wait is skipped as soon as the state changes.
        for (int i = 0; i < 500 && window_->CurrentState() != MainWindow::State::Connected; ++i) {
            Tick(mainwindow::kWatcherTimer);
            if (window_->CurrentState() != MainWindow::State::Connected)
                QTest::qWait(10);
        }
        // A failed ASSERT leaves only this helper; the calling test carries on, and its later
        // checks may then fail as a consequence.
        ASSERT_EQ(window_->CurrentState(), MainWindow::State::Connected);
    }

    // Checks all signs of the scan state together: state value, code on the picture box, which
    // hint frame is visible, both timers running, and the scanned text. The caller gives only the
    // host; port and secret are taken from the controller, so after a reconnect the code must
    // carry the new port.
    void ExpectScanState(const std::string& address) {
        EXPECT_EQ(window_->CurrentState(), MainWindow::State::Scan);
        EXPECT_TRUE(window_->Code().IsShownOnWindow(window_->PictureBoxHandle()));
        EXPECT_TRUE(Child<QFrame>(W(), "外形框_提示扫描")->isVisible());
        EXPECT_FALSE(Child<QFrame>(W(), "外形框_提示可以控制")->isVisible());
        EXPECT_EQ(backend_.TimerPeriod(window_->Handle(), mainwindow::kWatcherTimer), 2000u);
        EXPECT_EQ(backend_.TimerPeriod(window_->Handle(), mainwindow::kCommandTimer), 1000u);
        EXPECT_EQ(
            ScanWidget(Child<QLabel>(W(), "图片框1"), root_),
            "http://" + address + ":" + std::to_string(Port()) + "/" + controller_->secret() + "/");
    }
};

TEST_F(MainWindowTest, LayoutNamesTextsAndPositions) {
    Open({"192.0.2.7"});
    EXPECT_EQ(W()->windowTitle(), QStringLiteral("Clickvane 1.0"));
    EXPECT_EQ(W()->size(), QSize(300, 470));
    // The attribute is only read here; it tells Qt to show the window without making it the active
    // one.
    EXPECT_TRUE(W()->testAttribute(Qt::WA_ShowWithoutActivating))
        << "the slide show keeps the focus when the window opens";
    struct Control {
        const char* name;
        QRect geometry;  // within its parent
    } controls[] = {
        {"图形按钮_最小化", {235, 0, 28, 23}},
        {"图形按钮_关闭", {266, 0, 33, 23}},
        {"图片框1", {35, 53, 230, 230}},
        {"addressText", {8, 285, 284, 18}},
        {"pair-up-down", {20, 306, 84, 24}},
        {"pair-left-right", {108, 306, 84, 24}},
        {"pair-pageup-pagedown", {196, 306, 84, 24}},
        {"pairHint", {8, 332, 284, 32}},
        {"keyTarget", {8, 366, 284, 18}},
        {"外形框_提示扫描", {17, 386, 272, 50}},
        {"标签2", {3, 2, 264, 46}},
        {"外形框_提示可以控制", {8, 386, 288, 50}},
        {"标签_提示可以操作", {4, 2, 200, 46}},
        {"图形按钮_断开连接", {214, 10, 66, 30}},
        {"showCode", {65, 256, 170, 24}},
        {"超级链接框2", {0, 438, 147, 32}},
    };
    // Geometry is compared in the parent's coordinates, while the containment check maps each
    // control's corner to the window, so a control nested in a frame is judged by where it really
    // ends up.
    for (const Control& c : controls) {
        QWidget* control = Child<QWidget>(W(), c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->geometry(), c.geometry) << c.name;
        // Every control lies inside the window.
        QRect inWindow(control->mapTo(W(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(W()->rect().contains(inWindow)) << c.name;
    }
    // The lookup must come back empty: a control of this name exists in the help window, but not
    // in the main one.
    EXPECT_EQ(Child<QWidget>(W(), "超级链接框1"), nullptr) << "no link to a placeholder page";
    EXPECT_EQ(Child<QLabel>(W(), "标签2")->text(),
              QString::fromUtf8("请用手机扫描二维码，以便控制ppt操作。"));
    EXPECT_EQ(Child<QLabel>(W(), "超级链接框2")->text(), QString::fromUtf8("帮助及关于"));
    EXPECT_EQ(Child<QLabel>(W(), "标签_提示可以操作")->text(),
              QString::fromUtf8("连接成功\n现在可以用手机来控制PPT操作了！"));
}

TEST_F(MainWindowTest, AddressTextIsSelectableAndMatchesTheCode) {
    // A short and a long address, 9 and 14 characters, so the width check below is also made with
    // a nearly full-length IPv4 address.
    for (const char* address : {"192.0.2.7", "198.51.100.254"}) {
        SCOPED_TRACE(address);
        Open({address});
        QLabel* text = Child<QLabel>(W(), "addressText");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Three sources have to agree: the text on the label, the code as a scanner reads it, and
        // the address the controller reports.
        std::string scanned = ScanWidget(Child<QLabel>(W(), "图片框1"), root_);
        EXPECT_EQ(text->text().toStdString(), scanned);
        EXPECT_EQ(scanned, controller_->addressText());
        // The whole address is readable: it is not wider than its line.
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width());
        // The window goes first and then the controller, before Open runs again for the next
        // address.
        window_.reset();
        controller_.reset();
    }
}

TEST_F(MainWindowTest, StartsInScanStateShowingTheAddressCodeOverTheGradient) {
    // With two addresses given, the code must carry the first one.
    Open({"192.0.2.7", "198.51.100.3"});
    ExpectScanState("192.0.2.7");
    // Dark modules carry the fill's colours: the top-left finder corner is orange-ish.
    QImage box = Child<QLabel>(W(), "图片框1")->grab().toImage();
    // The box is 230 pixels wide, so a module takes 230 / 37, about 6.2 pixels, and (2, 2) falls
    // into the first module, which belongs to the finder's dark outer ring.
    QColor corner = box.pixelColor(2, 2);
    // Bounds instead of an exact colour, since the gradient changes from pixel to pixel.
    EXPECT_GT(corner.red(), 180);
    EXPECT_LT(corner.blue(), 80);
    // Version 5 has 37 modules, about 6.2 pixels each: (9, 9) is in the finder's light ring.
    EXPECT_EQ(box.pixelColor(9, 9), QColor(Qt::white)) << "light modules stay white";
}

TEST_F(MainWindowTest, PageDeliveryTurnsScanIntoConnectedOnTheNextWatcherTick) {
    Open({"192.0.2.7"});
    // A connection alone, or commands without the page, change nothing.
    ASSERT_TRUE(testing::Listening(Port()));
    // This request is only sent and no answer is read, so the test has to wait for the flag before
    // it ticks; otherwise the tick could come before the server has seen the request.
    Fetch(Port(), "GET /" + controller_->secret() + "/2.html HTTP/1.1\r\nHost: phone\r\n\r\n", "");
    ASSERT_TRUE(WaitFor([&] { return controller_->flags().pendingDown.load() == 1; }));
    // The watcher is ticked while a command is pending, to show that only the delivered page leads
    // to the connected state. The command tick after it then presses 40, the down key of the
    // default pair.
    Tick(mainwindow::kWatcherTimer);
    EXPECT_EQ(window_->CurrentState(), MainWindow::State::Scan);
    Tick(mainwindow::kCommandTimer);
    EXPECT_EQ(keys_.Presses(), (std::vector<int>{40}))
        << "commands work before the connected state";

    ConnectPhone();
    EXPECT_FALSE(window_->Code().IsShownOnWindow(window_->PictureBoxHandle()));
    EXPECT_FALSE(Child<QFrame>(W(), "外形框_提示扫描")->isVisible());
    EXPECT_TRUE(Child<QFrame>(W(), "外形框_提示可以控制")->isVisible());
    // No period means the timer is off: once connected, the watcher has nothing left to look for.
    // A disconnect starts it again, as ExpectScanState checks.
    EXPECT_EQ(backend_.TimerPeriod(window_->Handle(), mainwindow::kWatcherTimer), std::nullopt);
    // In the connected state the box holds an ordinary pixmap of this size instead of the code.
    EXPECT_EQ(Child<QLabel>(W(), "图片框1")->pixmap().size(), QSize(121, 72));
}

TEST_F(MainWindowTest, OnlyTheLoopbackAddressMeansNoNetworkWithTheServerStillRunning) {
    Open({"127.0.0.1"});
    EXPECT_EQ(window_->CurrentState(), MainWindow::State::NoNetwork);
    EXPECT_FALSE(window_->Code().IsShownOnWindow(window_->PictureBoxHandle()));
    QLabel* box = Child<QLabel>(W(), "图片框1");
    // A picture is set on the box, yet the scanner must find nothing in it, so it cannot be
    // mistaken for an address code.
    EXPECT_FALSE(box->pixmap().isNull());
    EXPECT_TRUE(Child<QFrame>(W(), "外形框_提示扫描")->isVisible());
    EXPECT_FALSE(Child<QFrame>(W(), "外形框_提示可以控制")->isVisible());
    EXPECT_EQ(ScanWidget(box, root_), "") << "no code is shown";
    // The server does not depend on a usable address being found; it listens even though a phone
    // could not reach the loopback address.
    EXPECT_TRUE(testing::Listening(Port()));
}

TEST_F(MainWindowTest, DisconnectDrawsANewPortClosesTheOldOneAndRunsOneServer) {
    Open({"192.0.2.7"});
    ConnectPhone();
    // Saved before the click, because Port() gives the new number afterwards.
    int oldPort = Port();
    // Deleted first, so that finding the file again later proves it was written anew and is not
    // left over from the start.
    fs::remove(root_ / "run" / "img" / "1.png");
    // The checks below follow without any waiting, so the click must return only after the old
    // server has stopped and the new one listens.
    QTest::mouseClick(Child<QWidget>(W(), "图形按钮_断开连接"), Qt::LeftButton);
    ASSERT_NE(Port(), oldPort);
    EXPECT_FALSE(testing::Listening(oldPort));
    EXPECT_TRUE(testing::Listening(Port()));
    // Looks at this process as a whole, so it would also notice a listener left on some port other
    // than the old and new ones.
    EXPECT_EQ(OwnListeningSockets(), 1);
    EXPECT_TRUE(fs::exists(root_ / "run" / "img" / "1.png")) << "the pictures are written again";
    ExpectScanState("192.0.2.7");
    // The scan above succeeded although the label has no pixmap: the code is painted onto the box,
    // not set as its picture. The connected picture must have been removed as well.
    EXPECT_EQ(Child<QLabel>(W(), "图片框1")->pixmap().isNull(), true);
}

TEST_F(MainWindowTest, CloseDuringADisconnectWaitsForItThenCleansUp) {
    Open({"192.0.2.7"});
    ConnectPhone();
    // Runs from the message pump while the server stops, as a signal would.
    bool asked = false;
    // A zero delay fires on the next pass of the event loop, and the click below gives it that
    // chance by pumping messages while the server stops. Close is thus called in the middle of the
    // disconnect.
    QTimer::singleShot(0, W(), [&] {
        asked = true;
        window_->Close();
    });
    QTest::mouseClick(Child<QWidget>(W(), "图形按钮_断开连接"), Qt::LeftButton);
    // The click may return before the timer has fired; this wait runs the event loop too, so the
    // checks below start only after Close has been called.
    ASSERT_TRUE(WaitFor([&] { return asked; }));
    EXPECT_TRUE(window_->IsClosed());
    EXPECT_FALSE(fs::exists(root_ / "run" / "img"));
    // A disconnect ends by starting a new server, so closing in the middle must leave neither the
    // old listener nor a new one.
    EXPECT_EQ(OwnListeningSockets(), 0) << "no server outlives the window";
}

TEST_F(MainWindowTest, CloseButtonRunsTheExitCleanUp) {
    Open({"192.0.2.7"});
    // Kept so the port can be probed after the window is closed.
    int port = Port();
    // Makes sure the folder is there now, so that its absence after the click shows the clean-up
    // and not a folder that was never made.
    ASSERT_TRUE(fs::is_directory(root_ / "run" / "img"));
    QTest::mouseClick(Child<QWidget>(W(), "图形按钮_关闭"), Qt::LeftButton);
    EXPECT_TRUE(window_->IsClosed());
    EXPECT_FALSE(W()->isVisible());
    EXPECT_FALSE(fs::exists(root_ / "run" / "img"));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp")) << "the script removed itself";
    EXPECT_FALSE(testing::Listening(port));
    EXPECT_EQ(OwnListeningSockets(), 0);
    window_->Close();  // a second close (a signal after the button) does nothing more
    EXPECT_TRUE(window_->IsClosed());
}

TEST_F(MainWindowTest, HelpOpensModallyAndEitherControlClosesItAndNoPlaceholderPageOpens) {
    Open({"192.0.2.7"});
    // Help is opened once per closing control, in the same main window, so the second round also
    // shows that help can be opened again.
    for (const char* closer : {"图形按钮_关闭", "超级链接框1"}) {
        SCOPED_TRACE(closer);
        // Emptied each round, so that an address opened in the first cannot colour the second.
        backend_.opened.clear();
        bool seen = false;
        // Called with the help window while it is shown, which is the moment to inspect it. The
        // click at the end closes it; the search for remaining dialogs below confirms that it is
        // gone.
        window_->onHelpShown = [&](QWidget* help) {
            seen = true;
            EXPECT_TRUE(help->isVisible());
            EXPECT_TRUE(help->isModal());
            EXPECT_EQ(help->size(), QSize(385, 417));
            EXPECT_EQ(Child<QLabel>(help, "标签1")->text(), QString::fromUtf8("帮助及关于"));
            EXPECT_TRUE(Child<QLabel>(help, "标签2")
                            ->text()
                            .startsWith(QString::fromUtf8("软件特点：\n1 本软件")));
            EXPECT_EQ(Child<QWidget>(help, "图形按钮_关闭")->geometry(), QRect(350, 0, 33, 23));
            EXPECT_EQ(Child<QWidget>(help, "超级链接框1")->geometry(), QRect(296, 375, 80, 32));
            EXPECT_TRUE(backend_.opened.empty()) << "nothing opens while help is shown";
            QTest::mouseClick(Child<QWidget>(help, closer), Qt::LeftButton);
        };
        QTest::mouseClick(Child<QWidget>(W(), "超级链接框2"), Qt::LeftButton);
        // Without this check the test would pass even if the callback, and every check in it,
        // never ran.
        EXPECT_TRUE(seen);
        EXPECT_TRUE(backend_.opened.empty());
        EXPECT_TRUE(W()->findChildren<QDialog*>().isEmpty()) << "the help window is gone";
        EXPECT_EQ(window_->CurrentState(), MainWindow::State::Scan);
    }
}

TEST_F(MainWindowTest, MinimiseButtonMinimisesAndOpensNothing) {
    Open({"192.0.2.7"});
    // The right button comes first, while the window is still normal; after a left click its
    // effect could not be told apart.
    QTest::mouseClick(Child<QWidget>(W(), "图形按钮_最小化"), Qt::RightButton);
    EXPECT_FALSE(W()->windowState() & Qt::WindowMinimized);
    QTest::mouseClick(Child<QWidget>(W(), "图形按钮_最小化"), Qt::LeftButton);
    EXPECT_TRUE(W()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(backend_.opened.empty());
}

TEST_F(MainWindowTest, CommandTimerTurnsTheLastRequestOfATickIntoOnePress) {
    Open({"192.0.2.7"});
    RemoteFlags& flags = controller_->flags();
    Fetch(Port(), "GET /" + controller_->secret() + "/1.html HTTP/1.1\r\nHost: phone\r\n\r\n", "");
    ASSERT_TRUE(WaitFor([&] { return flags.pendingUp.load() == 1; }));
    Fetch(Port(), "GET /" + controller_->secret() + "/2.html HTTP/1.1\r\nHost: phone\r\n\r\n", "");
    // Both flags are awaited: the down request must also clear the pending up, so the last request
    // wins instead of both being pressed.
    ASSERT_TRUE(
        WaitFor([&] { return flags.pendingDown.load() == 1 && flags.pendingUp.load() == 0; }));
    // The first tick uses up the request and the second finds nothing pending, so two ticks give a
    // single press of 40, the down key.
    Tick(mainwindow::kCommandTimer);
    Tick(mainwindow::kCommandTimer);
    EXPECT_EQ(keys_.Presses(), (std::vector<int>{40}));
}

TEST_F(MainWindowTest, ContextMenuChoosesTheKeyPairAndShowsTheKeyBackend) {
    Open({"192.0.2.7"});
    std::vector<input::KeyPair> chosen;
    // Records each choice reported to the owner of the window, apart from the controller's own
    // setting, so both effects can be checked.
    window_->onKeyPairChosen = [&chosen](input::KeyPair pair) { chosen.push_back(pair); };
    EXPECT_EQ(W()->contextMenuPolicy(), Qt::ActionsContextMenu);
    // Lists the checkable entries in menu order with their check marks, so one comparison covers
    // names, order and the rule that exactly one is marked.
    auto pairActions = [&] {
        std::vector<std::pair<std::string, bool>> entries;
        for (QAction* action : window_->ContextMenuActions())
            if (action->isCheckable())
                entries.emplace_back(action->objectName().toStdString(), action->isChecked());
        return entries;
    };
    using Entries = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(pairActions(),
              (Entries{{"up-down", true}, {"left-right", false}, {"pageup-pagedown", false}}));

    W()->findChild<QAction*>(QStringLiteral("left-right"))->trigger();
    EXPECT_EQ(controller_->keyPair(), input::KeyPair::LeftRight);
    EXPECT_EQ(chosen, std::vector<input::KeyPair>{input::KeyPair::LeftRight});
    EXPECT_EQ(pairActions(),
              (Entries{{"up-down", false}, {"left-right", true}, {"pageup-pagedown", false}}));
    RemoteFlags& flags = controller_->flags();
    Fetch(Port(), "GET /" + controller_->secret() + "/1.html HTTP/1.1\r\nHost: phone\r\n\r\n", "");
    ASSERT_TRUE(WaitFor([&] { return flags.pendingUp.load() == 1; }));
    // The tick comes before the next pair is chosen, so this up request is pressed with the
    // left-right pair.
    Tick(mainwindow::kCommandTimer);
    W()->findChild<QAction*>(QStringLiteral("pageup-pagedown"))->trigger();
    Fetch(Port(), "GET /" + controller_->secret() + "/2.html HTTP/1.1\r\nHost: phone\r\n\r\n", "");
    ASSERT_TRUE(WaitFor([&] { return flags.pendingDown.load() == 1; }));
    Tick(mainwindow::kCommandTimer);
    // 37 is the left key, the up half of left-right; 34 is page down, the down half of the last
    // pair.
    EXPECT_EQ(keys_.Presses(), (std::vector<int>{37, 34}));

    // What is neither checkable nor a separator is taken as a status line. Such entries only
    // inform, so each must be disabled.
    auto statusLines = [&] {
        std::vector<std::string> lines;
        for (QAction* action : window_->ContextMenuActions())
            if (!action->isCheckable() && !action->isSeparator()) {
                EXPECT_FALSE(action->isEnabled());
                lines.push_back(action->text().toStdString());
            }
        return lines;
    };
    // Copied before any status is set, since the same label later shows the failure text.
    const QString hint = Child<QLabel>(W(), "标签2")->text();
    window_->SetKeyStatus("uinput", {"portal: no portal here"});
    EXPECT_EQ(statusLines(),
              (std::vector<std::string>{"按键方式：uinput", "portal: no portal here"}));
    EXPECT_EQ(Child<QLabel>(W(), "标签2")->text(), hint) << "a working backend leaves the hint";
    // The name "none" is the failing case: the menu lists the reasons as before, and the hint in
    // the window is replaced by a warning with each reason on a line of its own.
    window_->SetKeyStatus("none", {"portal: refused", "uinput: cannot open /dev/uinput"});
    EXPECT_EQ(statusLines(), (std::vector<std::string>{"按键方式：none", "portal: refused",
                                                       "uinput: cannot open /dev/uinput"}));
    EXPECT_EQ(Child<QLabel>(W(), "标签2")->text(),
              QString::fromUtf8("无法模拟按键，手机上的操作不会生效。\nportal: refused\nuinput: "
                                "cannot open /dev/uinput"));
}

TEST_F(MainWindowTest, PairSelectorSwitchesWithOneClickAndShowsWhatThePairSuits) {
    Open({"192.0.2.7"});
    std::vector<input::KeyPair> chosen;
    window_->onKeyPairChosen = [&chosen](input::KeyPair pair) { chosen.push_back(pair); };
    // Returns every pressed button instead of the first, so two pressed at once, or none, would
    // fail the comparison.
    auto downButtons = [&] {
        std::vector<std::string> down;
        for (const char* name : {"pair-up-down", "pair-left-right", "pair-pageup-pagedown"})
            if (Child<QPushButton>(W(), name)->isChecked())
                down.push_back(name);
        return down;
    };
    QLabel* hint = Child<QLabel>(W(), "pairHint");
    EXPECT_EQ(downButtons(), std::vector<std::string>{"pair-up-down"}) << "up-down by default";
    EXPECT_EQ(hint->text().toStdString(), KeyPairPrograms(input::KeyPair::UpDown));

    // The default pair comes last, so each click really changes the pair, and the last one shows
    // that the default can be chosen again.
    struct Step {
        const char* button;
        input::KeyPair pair;
        int nextKey;  // what the phone's down arrow presses then
    } steps[] = {
        {"pair-pageup-pagedown", input::KeyPair::PageUpPageDown, 34},
        {"pair-left-right", input::KeyPair::LeftRight, 39},
        {"pair-up-down", input::KeyPair::UpDown, 40},
    };
    RemoteFlags& flags = controller_->flags();
    std::vector<int> wanted;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        QTest::mouseClick(Child<QPushButton>(W(), step.button), Qt::LeftButton);
        EXPECT_EQ(controller_->keyPair(), step.pair);
        EXPECT_EQ(downButtons(), std::vector<std::string>{step.button});
        EXPECT_EQ(hint->text().toStdString(), KeyPairPrograms(step.pair));
        // The name of a pair is also the object name of its menu entry, which is how the entry is
        // found here.
        EXPECT_TRUE(
            W()->findChild<QAction*>(QString::fromUtf8(input::KeyPairName(step.pair).data()))
                ->isChecked())
            << "the context menu follows";
        Fetch(Port(), "GET /" + controller_->secret() + "/2.html HTTP/1.1\r\nHost: phone\r\n\r\n",
              "");
        ASSERT_TRUE(WaitFor([&] { return flags.pendingDown.load() == 1; }));
        // Ticking inside the loop uses up the request while this step's pair is in force, and
        // leaves the flag clear for the next step's wait.
        Tick(mainwindow::kCommandTimer);
        wanted.push_back(step.nextKey);
    }
    // The presses pile up over all steps: 34, 39, 40, one for each request.
    EXPECT_EQ(keys_.Presses(), wanted);
    // One report for each click, compared before the menu choice below adds a further one.
    EXPECT_EQ(chosen,
              (std::vector<input::KeyPair>{input::KeyPair::PageUpPageDown,
                                           input::KeyPair::LeftRight, input::KeyPair::UpDown}));
    // Choosing from the context menu moves the selector too.
    W()->findChild<QAction*>(QStringLiteral("left-right"))->trigger();
    EXPECT_EQ(downButtons(), std::vector<std::string>{"pair-left-right"});
}

TEST_F(MainWindowTest, ShowsWhereTheKeysGoOnEveryTick) {
    Open({"192.0.2.7"});
    QLabel* line = Child<QLabel>(W(), "keyTarget");
    // The cases share one window and run in order, so each also shows that the text and warning of
    // the case before are replaced; the last one must leave the line empty.
    struct Case {
        const char* what;
        std::optional<os::KeyTarget> target;
        QString shown;
        bool warning;
    } cases[] = {
        {"a slide show", os::KeyTarget{"talk.pdf — Presentation", false},
         QString::fromUtf8("按键发往：talk.pdf — Presentation"), false},
        {"this window", os::KeyTarget{"Clickvane 1.0", true},
         QString::fromUtf8("请点击幻灯片放映窗口，让它接收按键"), true},
        {"a window without a title", os::KeyTarget{"", false},
         QString::fromUtf8("按键发往：（无标题窗口）"), false},
        {"a desktop that does not tell", std::nullopt, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window asks for the target on each command tick, so changing this value shows
        // nothing until the tick below.
        keyTarget_ = c.target;
        Tick(mainwindow::kCommandTimer);
        EXPECT_EQ(line->text(), c.shown);
        // The warning is recognised by a colour in the style sheet; which colour it is stays open.
        EXPECT_EQ(line->styleSheet().contains(QStringLiteral("color")), c.warning);
    }
    // A title longer than the line is shortened in the middle, whole in the tooltip.
    std::string longTitle(200, 'x');
    keyTarget_ = os::KeyTarget{longTitle, false};
    Tick(mainwindow::kCommandTimer);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
    EXPECT_TRUE(line->toolTip().endsWith(QString::fromStdString(longTitle)));
}

TEST_F(MainWindowTest, OnceConnectedTheCodeCanBeShownAgain) {
    Open({"192.0.2.7"});
    QPushButton* again = Child<QPushButton>(W(), "showCode");
    EXPECT_FALSE(again->isVisible()) << "the code is on screen already";
    // As when the page has been delivered to a phone.
    controller_->flags().connected.store(1);
    Tick(mainwindow::kWatcherTimer);
    ASSERT_EQ(window_->CurrentState(), MainWindow::State::Connected);
    ASSERT_TRUE(again->isVisible());
    EXPECT_EQ(again->text(), QString::fromUtf8("再次显示二维码"));
    // The button is a toggle: the first click brings the code back and the second returns to the
    // connected picture. The state stays Connected throughout, so showing the code does not drop
    // the phone.
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_TRUE(window_->Code().IsShownOnWindow(window_->PictureBoxHandle()));
    EXPECT_EQ(ScanWidget(Child<QLabel>(W(), "图片框1"), root_), controller_->addressText());
    EXPECT_TRUE(Child<QFrame>(W(), "外形框_提示可以控制")->isVisible()) << "still connected";
    EXPECT_EQ(window_->CurrentState(), MainWindow::State::Connected);
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_FALSE(window_->Code().IsShownOnWindow(window_->PictureBoxHandle()));
    EXPECT_EQ(Child<QLabel>(W(), "图片框1")->pixmap().size(), QSize(121, 72));
    EXPECT_EQ(again->text(), QString::fromUtf8("再次显示二维码"));
}

}  // namespace
}  // namespace clickvane
