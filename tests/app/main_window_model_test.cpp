// The main window's model without a toolkit: what each start-up result, the
// phone's arrival, a disconnect and the show-code button lead to, when a close
// must wait, what the key backend and the key target make the window say, and
// the layout table both windows are built from. In both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/front/main_window_model.h"
#include "app/front/start_failure.h"
#include "res/resources.h"

namespace clickvane {
namespace {

using State = MainWindowModel::State;
using Screen = MainWindowModel::Screen;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Describes a server that has started. The port field stays 8080 whatever the address says, even
// for the restart below whose address names 9090.
StartupResult Serving(std::string address) {
    StartupResult result;
    result.serverStarted = true;
    result.port = 8080;
    result.addressText = std::move(address);
    return result;
}

// The server runs but has no address to show. Starting from Serving keeps serverStarted true,
// which sets this result apart from a failed start.
StartupResult WithoutNetwork() {
    StartupResult result = Serving(std::string());
    result.noNetwork = true;
    return result;
}

// A start refused on its only attempt. serverStarted keeps its default, and the reason is given
// three ways: as a kind, as the system's error number and as text.
StartupResult PortTaken() {
    StartupResult result;
    result.port = 8080;
    result.attempts = 1;
    result.why = StartFailure::PortRefused;
    result.listenError = EADDRINUSE;
    result.failure = "port 8080 in use";
    return result;
}

// The host lies in the range reserved for documentation, so it belongs to no real machine.
constexpr char kAddress[] = "http://192.0.2.7:8080/s3cr3t/";

// The current language is process-wide, so each test sets its own and TearDown returns to English,
// not to whatever was set before.
class MainWindowModelTest : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override { SetLanguage(GetParam()); }
    void TearDown() override { SetLanguage(Language::English); }
    // Looked up by the test's parameter rather than by the current language, so the expected words
    // do not depend on SetLanguage having worked.
    const WindowTexts& texts() const { return TextsFor(GetParam()); }
};

// A missing network and a refused port share the NoNetwork state. What tells them apart is the
// screen: the first shows a picture and the scan hint and keeps watching, while the second shows a
// reason and does not watch.
TEST_P(MainWindowModelTest, EachStartupResultLeadsToItsState) {
    struct Case {
        const char* name;
        StartupResult result;
        State state;
        bool code;
        std::string_view picture;
        std::string address;
        bool scanHint, failed, watching;
    };
    // Built inside the test because the expected picture depends on the language of this run.
    const Case cases[] = {
        {"serving", Serving(kAddress), State::Scan, true, {}, kAddress, true, false, true},
        {"no network", WithoutNetwork(), State::NoNetwork, false, texts().noNetworkPicture, "",
         true, false, true},
        {"port taken", PortTaken(), State::NoNetwork, false, {}, "", false, true, false},
    };
    // Each row gets a fresh model, so no state is carried over from the row before.
    for (const Case& c : cases) {
        MainWindowModel model;
        const Screen& screen = model.Started(c.result);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.CurrentState(), c.state);
        EXPECT_EQ(screen.title, mainwindow::kCaption);
        EXPECT_EQ(screen.code, c.code);
        EXPECT_EQ(screen.picture, c.picture);
        EXPECT_EQ(screen.address, c.address);
        EXPECT_EQ(screen.scanHint, c.scanHint);
        EXPECT_EQ(screen.scanHintText, texts().scanHint);
        EXPECT_FALSE(screen.controlHint);
        EXPECT_FALSE(screen.showCode);
        // The status text is filled in before any phone arrives, while controlHint is still false.
        EXPECT_EQ(screen.status, texts().connectedText);
        EXPECT_EQ(screen.watching, c.watching);
        // A reason must be there exactly when the start failed, so this also catches a reason left
        // on a good start.
        EXPECT_EQ(!screen.reason.empty(), c.failed);
        if (c.failed) {
            // The reason in the user's words, naming the port.
            EXPECT_TRUE(Contains(screen.reason, DescribeStartFailure(c.result))) << screen.reason;
            EXPECT_TRUE(Contains(screen.reason, "8080")) << screen.reason;
        }
    }
}

// Follows one model through a whole round. Each returned screen is checked before the next call
// changes the model, because the references may all lead to the same screen.
TEST_P(MainWindowModelTest, PhoneArrivesThenDisconnectWaitsThenServesAgain) {
    MainWindowModel model;
    model.Started(Serving(kAddress));

    const Screen& connected = model.Connected();
    EXPECT_EQ(model.CurrentState(), State::Connected);
    EXPECT_FALSE(connected.code);
    EXPECT_EQ(connected.picture, res::kConnected);
    EXPECT_FALSE(connected.scanHint);
    EXPECT_TRUE(connected.controlHint);
    EXPECT_TRUE(connected.showCode);
    EXPECT_EQ(connected.showCodeText, texts().showCodeAgain);
    // Watching was on in the Scan state and ends with the phone's arrival.
    EXPECT_FALSE(connected.watching);
    // The address outlives the connection; the code can be shown again while connected and still
    // needs it.
    EXPECT_EQ(connected.address, kAddress);

    const Screen& waiting = model.Disconnecting();
    EXPECT_FALSE(waiting.code);
    EXPECT_EQ(waiting.picture, res::kDisconnected);
    EXPECT_EQ(waiting.status, texts().disconnectingText);
    // The code cannot be called back during a disconnect, since the address is about to be
    // replaced.
    EXPECT_FALSE(waiting.showCode);
    EXPECT_TRUE(waiting.controlHint);  // the status says "please wait" where it stood

    // A second start on the same model must undo what the connection and the disconnect set: the
    // code and the scan hint return, the control hint goes, the waiting text is replaced and the
    // new address takes over.
    const Screen& again = model.Started(Serving("http://192.0.2.7:9090/n3w/"));
    EXPECT_EQ(model.CurrentState(), State::Scan);
    EXPECT_TRUE(again.code);
    EXPECT_TRUE(again.scanHint);
    EXPECT_FALSE(again.controlHint);
    EXPECT_EQ(again.status, texts().connectedText);
    EXPECT_EQ(again.address, "http://192.0.2.7:9090/n3w/");
}

// Only the connected state has something to switch between. Elsewhere ToggleCode returns false and
// must leave the screen as it was.
TEST_P(MainWindowModelTest, CodeTogglesOnlyWhenConnected) {
    struct Case {
        const char* name;
        StartupResult result;
        bool connect;
        bool toggles;
    };
    const Case cases[] = {
        {"scan", Serving(kAddress), false, false},
        {"no network", WithoutNetwork(), false, false},
        {"failed start", PortTaken(), false, false},
        {"connected", Serving(kAddress), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowModel model;
        model.Started(c.result);
        if (c.connect)
            model.Connected();
        // Held by value, so that the toggle cannot change the screen it is compared with.
        const Screen before = model.CurrentScreen();
        EXPECT_EQ(model.ToggleCode(), c.toggles);
        if (!c.toggles) {
            EXPECT_EQ(model.CurrentScreen().code, before.code);
            EXPECT_EQ(model.CurrentScreen().picture, before.picture);
            continue;
        }
        // The code and the picture take turns: showing the code empties the picture, and the next
        // toggle brings the connected picture back. The button's label names what the next press
        // will do, so it changes with each toggle.
        EXPECT_TRUE(model.CurrentScreen().code);
        EXPECT_TRUE(model.CurrentScreen().picture.empty());
        EXPECT_EQ(model.CurrentScreen().showCodeText, texts().hideCodeAgain);
        EXPECT_TRUE(model.ToggleCode());
        EXPECT_FALSE(model.CurrentScreen().code);
        EXPECT_EQ(model.CurrentScreen().picture, res::kConnected);
        EXPECT_EQ(model.CurrentScreen().showCodeText, texts().showCodeAgain);
        // Shown again, then a new phone: the connected picture, not the code.
        EXPECT_TRUE(model.ToggleCode());
        model.Started(Serving(kAddress));
        EXPECT_EQ(model.Connected().picture, res::kConnected);
        EXPECT_EQ(model.CurrentScreen().showCodeText, texts().showCodeAgain);
    }
}

// A close asked for during a disconnect is put off, not lost. The order of calls matters here: the
// refused request is what makes CloseWaiting true once the work is done.
TEST_P(MainWindowModelTest, CloseWaitsWhileBusyAndCleanupRunsOnce) {
    MainWindowModel model;
    EXPECT_TRUE(model.MayClose());
    EXPECT_FALSE(model.CloseWaiting());

    model.SetBusy(true);
    // More than a question: being refused while busy is remembered as a close that waits. In the
    // idle case above, MayClose returned true and left nothing waiting.
    EXPECT_FALSE(model.MayClose());
    EXPECT_FALSE(model.CloseWaiting()) << "the disconnect is still under way";
    model.SetBusy(false);
    // The same call returned false while the model was busy, so a caller should ask again after
    // SetBusy(false) and then make the close itself.
    EXPECT_TRUE(model.CloseWaiting());
    EXPECT_TRUE(model.MayClose());
    EXPECT_FALSE(model.CloseWaiting()) << "the close that waited has been made";

    // Only the first caller gets true, so the clean-up runs once even if closing is reported by
    // more than one route.
    EXPECT_TRUE(model.BeginCleanup());
    EXPECT_FALSE(model.BeginCleanup());
    // Starting the clean-up does not yet count as closed; that takes the call to Closed().
    EXPECT_FALSE(model.IsClosed());
    model.Closed();
    EXPECT_TRUE(model.IsClosed());
}

TEST_P(MainWindowModelTest, KeyStatusFillsTheMenuAndWarnsWhenNoKeyCanBePressed) {
    MainWindowModel model;
    EXPECT_TRUE(model.KeyStatusLines().empty());

    // One backend works here, so another one's refusal goes into the menu only and the scan hint
    // keeps its usual text.
    model.SetKeyStatus("xtest", {"portal: refused"});
    EXPECT_EQ(
        model.KeyStatusLines(),
        (std::vector<std::string>{std::string(texts().keyBackend) + "xtest", "portal: refused"}));
    EXPECT_EQ(model.CurrentScreen().scanHintText, texts().scanHint);
    EXPECT_FALSE(model.CurrentScreen().scanHintWarns);

    // With "none" no key can be pressed, so the warning takes the place of the scan hint.
    model.SetKeyStatus("none", {"portal: refused", "uinput: no access"});
    // One line for the backend and one for each of the two reasons.
    EXPECT_EQ(model.KeyStatusLines().size(), 3u);
    // The warning comes first and then each reason on its own line, joined by "\r\n" with no break
    // at the end.
    const std::string expected =
        std::string(texts().noKeys) + "\r\nportal: refused\r\nuinput: no access";
    EXPECT_EQ(model.CurrentScreen().scanHintText, expected);
    EXPECT_TRUE(model.CurrentScreen().scanHintWarns);
    // A start, or a restart after a disconnect, keeps the warning.
    EXPECT_EQ(model.Started(Serving(kAddress)).scanHintText, expected);
    EXPECT_TRUE(model.CurrentScreen().scanHintWarns);
}

// A returned line means "redraw"; nullopt means the target is the same as before. Losing a known
// target is a change too, and gives a line with empty text that clears the old one.
TEST_P(MainWindowModelTest, KeyTargetLineChangesOnlyWithTheTarget) {
    const os::KeyTarget slides{.title = "Slides.odp", .own = false};
    const os::KeyTarget untitled{.title = "", .own = false};
    const os::KeyTarget own{.title = "Clickvane 1.0", .own = true};
    struct Step {
        std::optional<os::KeyTarget> target;
        bool changes;
        std::string text;
        bool own;
    };
    // The steps build on each other, so their order matters: the second slides row is "no change"
    // only because the row before it set the same target. In rows without a change, text and own
    // are not looked at.
    const Step steps[] = {
        {std::nullopt, false, "", false},  // unknown from the start: nothing to redraw
        {slides, true, input::ComposeMessage(texts().keysGoTo, {"Slides.odp"}), false},
        {slides, false, "", false},
        {untitled, true,
         input::ComposeMessage(texts().keysGoTo, {std::string(texts().untitledWindow)}), false},
        {own, true, std::string(texts().clickYourSlideShow), true},
        {std::nullopt, true, "", false},
    };
    // One model for all steps, since it has to remember the previous target.
    MainWindowModel model;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        auto line = model.KeyTargetChanged(step.target);
        // Stops the test at the first wrong answer, because the later steps rely on this one.
        ASSERT_EQ(line.has_value(), step.changes);
        if (line) {
            EXPECT_EQ(line->text, step.text);
            EXPECT_EQ(line->own, step.own);
        }
    }
}

TEST_P(MainWindowModelTest, MenuNamesEveryPairApart) {
    EXPECT_EQ(KeyPairMenuText(input::KeyPair::UpDown), texts().keyPairUpDown);
    EXPECT_EQ(KeyPairMenuText(input::KeyPair::LeftRight), texts().keyPairLeftRight);
    EXPECT_EQ(KeyPairMenuText(input::KeyPair::PageUpPageDown), texts().keyPairPageUpPageDown);
}

// Runs each TEST_P above twice. No name generator is given, so the runs are numbered: /0 is
// Chinese and /1 is English.
INSTANTIATE_TEST_SUITE_P(BothLanguages, MainWindowModelTest,
                         ::testing::Values(Language::Chinese, Language::English));

// Shared edges are allowed, so a box counts as inside another of the same size and place.
bool Inside(Box inner, Box outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The comparisons are strict, so boxes that only touch do not overlap: a row from 0 to 10 and one
// that starts at 10 give 10 < 10, which is false.
bool Overlap(Box a, Box b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(MainWindowLayoutTest, EveryControlLiesInsideItsParent) {
    const MainWindowLayout& l = kMainWindowLayout;
    for (Toolkit toolkit : {Toolkit::Qt, Toolkit::Win32}) {
        SCOPED_TRACE(toolkit == Toolkit::Qt ? "Qt" : "Win32");
        // The width is the same for both toolkits; only the height differs.
        const Box window{0, 0, mainwindow::kWidth, l.height.On(toolkit)};
        // The pair buttons stand at equal steps along x, so the last lies one step fewer to the
        // right than there are pairs: for three pairs, two steps. If the first and the last fit in
        // the window, those between do as well.
        Box lastPair = l.firstPair.On(toolkit);
        lastPair.x +=
            l.pairStep.On(toolkit) * (static_cast<int>(std::size(input::kAllKeyPairs)) - 1);
        for (Box box :
             {l.title.On(toolkit), l.pictureBox.On(toolkit), l.address.On(toolkit),
              l.firstPair.On(toolkit), lastPair, l.pairHint.On(toolkit), l.keyTarget.On(toolkit),
              l.scanHint.On(toolkit), l.controlHint.On(toolkit), l.helpLink.On(toolkit)})
            EXPECT_TRUE(Inside(box, window)) << box.x << "," << box.y;
        // The two labels are placed relative to the hint that holds them, not to the window, so
        // each is checked against a box at 0,0 with its hint's size.
        const Box scanHint = l.scanHint.On(toolkit), controlHint = l.controlHint.On(toolkit);
        EXPECT_TRUE(
            Inside(l.scanHintLabel.On(toolkit), Box{0, 0, scanHint.width, scanHint.height}));
        EXPECT_TRUE(
            Inside(l.statusLabel.On(toolkit), Box{0, 0, controlHint.width, controlHint.height}));
        EXPECT_EQ(l.pictureBox.On(toolkit).width, mainwindow::kPictureBoxSize);
        // The step runs from one left edge to the next, so it must exceed the button's width to
        // leave a gap.
        EXPECT_GT(l.pairStep.On(toolkit), l.firstPair.On(toolkit).width) << "pair buttons overlap";
    }
    EXPECT_TRUE(Inside(l.praiseLink.win32, Box{0, 0, mainwindow::kWidth, l.height.win32}));
    // The variable shares its name with the namespace. Before "::" the language ignores variables,
    // so help::kWidth still finds the constant.
    const Box help{0, 0, help::kWidth, help::kHeight};
    for (Box box : {kHelpLayout.title, kHelpLayout.text, kHelpLayout.ok})
        EXPECT_TRUE(Inside(box, help)) << box.x << "," << box.y;
}

TEST(MainWindowLayoutTest, Win32RowsDoNotOverlap) {
    // Each row of the Win32 window stands apart from the next; the hints
    // share one place, one shown at a time.
    const MainWindowLayout& l = kMainWindowLayout;
    // firstPair stands for the whole row of pair buttons, since the others differ from it only in
    // x.
    const Box rows[] = {l.title.win32,    l.pictureBox.win32, l.address.win32,   l.firstPair.win32,
                        l.pairHint.win32, l.scanHint.win32,   l.keyTarget.win32, l.helpLink.win32};
    // Starting j at i + 1 compares each pair of rows once and never a row with itself: 28
    // comparisons for the eight rows.
    for (std::size_t i = 0; i < std::size(rows); ++i)
        for (std::size_t j = i + 1; j < std::size(rows); ++j)
            EXPECT_FALSE(Overlap(rows[i], rows[j])) << i << " and " << j;
}

}  // namespace
}  // namespace clickvane
