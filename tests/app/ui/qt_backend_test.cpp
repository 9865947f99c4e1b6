/*
 * Tests the Qt backend through the handle-based window functions: creating and destroying,
 * properties, replaced procedures, painting, timers, clipboard and web addresses. The fixture
 * installs its own backend, so the free functions act on it, and puts the previous one back
 * afterwards. Messages run through Recorder, which stores them in globals and passes them on to
 * gPrevious; the tests then read those globals. SetUp clears the records, so no test sees
 * another's messages.
 */
#include "platform/ui/qt/qt_backend.h"

#include "platform/ui/qt/controls.h"
#include "tests/app/ui/qt_test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace clickvane::ui {
namespace {

// Procedures are plain routines without context, so what they see is kept here.
std::vector<std::pair<WindowHandle, Message>> gMessages;
// Both procedures below pass messages on to this one, so a test stores what SetWindowProcedure
// returned here before the window gets messages that are to be chained.
WindowProcedure gPrevious = nullptr;
// Holds the property as read during the latest Destroy message; empty if none arrived or the
// property was already gone.
std::optional<std::intptr_t> gPropertyAtDestroy;
// Laid out as 0x00RRGGBB: red 0x33, green 0x66, blue 0x99.
std::uint32_t gPaintColour = 0x00336699;

// Records first and chains afterwards, so the default handling still takes place. The property is
// read here because after the destroy has finished the handle is no longer valid.
std::intptr_t Recorder(WindowHandle window, const Message& message) {
    gMessages.emplace_back(window, message);
    if (message.kind == MessageKind::Destroy)
        gPropertyAtDestroy = GetProperty(window, "key");
    return CallWindowProcedure(gPrevious, window, message);
}

// Paints the whole client area in one colour, chaining nothing.
std::intptr_t SolidPainter(WindowHandle window, const Message& message) {
    if (message.kind != MessageKind::Paint)
        return CallWindowProcedure(gPrevious, window, message);
    Size size = GetClientSize(window);
    PixelImage image{size.width, size.height,
                     std::vector<std::uint32_t>(size_t(size.width) * size.height, gPaintColour)};
    PresentPixels(window, 0, 0, image);
    return 0;
}

class QtBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gMessages.clear();
        gPrevious = nullptr;
        gPropertyAtDestroy.reset();
        // The free functions work on the installed backend, so this must happen before a test
        // creates a window; the earlier backend is kept for TearDown.
        previousBackend_ = InstallBackend(&backend_);
    }
    void TearDown() override { InstallBackend(previousBackend_); }

    int CountMessages(WindowHandle window, MessageKind kind) const {
        int count = 0;
        // The comparison counts as 0 or 1, so only messages matching both window and kind are
        // added.
        for (auto& [handle, message] : gMessages) count += handle == window && message.kind == kind;
        return count;
    }

    QtBackend backend_;
    UiBackend* previousBackend_ = nullptr;
};

TEST_F(QtBackendTest, HandlesAreNonZeroDistinctAndNotReusedAfterDestroy) {
    WindowHandle top = CreateWindow(0, 100, 80);
    WindowHandle child = CreateWindow(top, 10, 20);
    ASSERT_NE(top, 0);
    ASSERT_NE(child, 0);
    EXPECT_NE(top, child);
    EXPECT_TRUE(IsWindow(top));
    EXPECT_EQ(GetClientSize(child), (Size{10, 20}));
    EXPECT_EQ(backend_.GetWidget(child)->parentWidget(), backend_.GetWidget(top));

    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child)) << "a child goes with its parent";
    EXPECT_EQ(backend_.WindowCount(), 0u);
    // Created after the others are gone, to show that a stale handle cannot come to mean a new
    // window.
    WindowHandle next = CreateWindow(0, 1, 1);
    EXPECT_NE(next, top);
    EXPECT_NE(next, child);
    DestroyWindow(next);
}

TEST_F(QtBackendTest, BadHandlesAndSizesAreRefused) {
    WindowHandle top = CreateWindow(0, 5, 5);
    struct Case {
        WindowHandle parent;
        // Negative sizes, and parents that name no window: top is the only one this test has, so
        // top + 1 does not exist.
        int width, height;
    } cases[] = {{0, -1, 5}, {0, 5, -1}, {12345, 5, 5}, {top + 1, 5, 5}};
    for (const Case& c : cases) EXPECT_EQ(CreateWindow(c.parent, c.width, c.height), 0);
    for (WindowHandle bad : {WindowHandle(0), WindowHandle(-1), top + 2}) {
        EXPECT_FALSE(IsWindow(bad));
        EXPECT_FALSE(DestroyWindow(bad));
        EXPECT_EQ(GetClientSize(bad), (Size{}));
        EXPECT_FALSE(SetClientSize(bad, 1, 1));
        EXPECT_FALSE(SetProperty(bad, "a", 1));
        EXPECT_EQ(GetProperty(bad, "a"), std::nullopt);
        EXPECT_EQ(GetWindowProcedure(bad), nullptr);
        EXPECT_EQ(SetWindowProcedure(bad, Recorder), nullptr);
        EXPECT_FALSE(Invalidate(bad, true));
        EXPECT_FALSE(SetTimer(bad, 1, 10));
        EXPECT_EQ(SendMessage(bad, Message{}), 0);
    }
    // The handle is good from here on, so the refusal comes from the argument itself: a negative
    // width, then a null procedure.
    EXPECT_FALSE(SetClientSize(top, -1, 3));
    EXPECT_EQ(SetWindowProcedure(top, nullptr), nullptr);
    EXPECT_EQ(backend_.AdoptWidget(nullptr), 0);
    DestroyWindow(top);
}

TEST_F(QtBackendTest, PropertiesSetOverwriteAndRemove) {
    WindowHandle window = CreateWindow(0, 5, 5);
    EXPECT_FALSE(SetProperty(window, "", 1));
    EXPECT_TRUE(SetProperty(window, "PRKIXQOCCV4YSX3JPH7G", 7));
    EXPECT_TRUE(SetProperty(window, "PRKIXQOCCV4YSX3JPH7G", -9));
    EXPECT_EQ(GetProperty(window, "PRKIXQOCCV4YSX3JPH7G"), -9);
    // Property names are case-sensitive, so the lower-case spelling finds nothing.
    EXPECT_EQ(GetProperty(window, "prkixqoccv4ysx3jph7g"), std::nullopt);
    // Removing returns the last value set; a second removal finds nothing and reports that instead
    // of a stale value.
    EXPECT_EQ(RemoveProperty(window, "PRKIXQOCCV4YSX3JPH7G"), -9);
    EXPECT_EQ(RemoveProperty(window, "PRKIXQOCCV4YSX3JPH7G"), std::nullopt);
    DestroyWindow(window);
}

TEST_F(QtBackendTest, ReplacedProcedurePaintsAndRestoringItGivesTheWidgetBack) {
    auto* label = new QLabel;
    label->resize(40, 30);
    QPixmap red(40, 30);
    red.fill(QColor(255, 0, 0));
    label->setPixmap(red);
    WindowHandle box = backend_.AdoptWidget(label);
    ASSERT_NE(box, 0);
    // Adopting the same widget twice gives the same handle, not a second entry for it.
    EXPECT_EQ(backend_.AdoptWidget(label), box);
    EXPECT_EQ(GetWindowProcedure(box), &DefaultWindowProcedure);

    // Default: the label draws its own picture.
    EXPECT_EQ(label->grab().toImage().pixel(20, 15), qRgb(255, 0, 0));

    gPrevious = SetWindowProcedure(box, SolidPainter);
    EXPECT_EQ(gPrevious, &DefaultWindowProcedure);
    QImage painted = label->grab().toImage();
    EXPECT_EQ(painted.pixel(0, 0), qRgb(0x33, 0x66, 0x99));
    // Together with (0, 0) this is the opposite corner of the 40 by 30 label, so the fill must
    // span the whole area.
    EXPECT_EQ(painted.pixel(39, 29), qRgb(0x33, 0x66, 0x99));

    // Setting a procedure returns the one it replaces, which is how SolidPainter shows up here.
    EXPECT_EQ(SetWindowProcedure(box, gPrevious), SolidPainter);
    EXPECT_EQ(label->grab().toImage().pixel(20, 15), qRgb(255, 0, 0));
    // The widget is deleted directly and not through DestroyWindow; its handle must become invalid
    // all the same.
    delete label;
    EXPECT_FALSE(IsWindow(box));
}

TEST_F(QtBackendTest, PresentPixelsOnlyWhilePaintingAndOnlyWellFormed) {
    WindowHandle window = CreateWindow(0, 4, 4);
    PixelImage good{1, 1, {0x00FFFFFF}};
    EXPECT_FALSE(PresentPixels(window, 0, 0, good)) << "outside a paint";
    // Two by two needs four pixels, but only three are given.
    PixelImage malformed{2, 2, {1, 2, 3}};
    EXPECT_FALSE(malformed.IsValid());
    EXPECT_FALSE(PresentPixels(window, 0, 0, malformed));
    DestroyWindow(window);
}

TEST_F(QtBackendTest, ResizeAndDestroyReachTheProcedureWithPropertiesStillThere) {
    WindowHandle top = CreateWindow(0, 10, 10);
    WindowHandle child = CreateWindow(top, 3, 3);
    for (WindowHandle w : {top, child}) {
        // Each window stores its own handle as the value, so there is something to find when it is
        // destroyed.
        SetProperty(w, "key", w);
        gPrevious = SetWindowProcedure(w, Recorder);
    }
    SetClientSize(child, 6, 7);
    ASSERT_GE(CountMessages(child, MessageKind::Resize), 1);
    // A reference into the message list: it must be used before the next message arrives, because
    // growing the list can move its elements.
    const Message& resize = gMessages.back().second;
    EXPECT_EQ(resize.wparam, 6);
    EXPECT_EQ(resize.lparam, 7);

    // Only the parent is destroyed, yet the child's procedure must get its own Destroy message
    // too.
    DestroyWindow(top);
    EXPECT_EQ(CountMessages(top, MessageKind::Destroy), 1);
    EXPECT_EQ(CountMessages(child, MessageKind::Destroy), 1);
    EXPECT_TRUE(gPropertyAtDestroy.has_value());
    EXPECT_EQ(backend_.WindowCount(), 0u);
}

TEST_F(QtBackendTest, TimersTickWithTheirIdAndStopAtPeriodZero) {
    WindowHandle window = CreateWindow(0, 1, 1);
    gPrevious = SetWindowProcedure(window, Recorder);
    ASSERT_TRUE(SetTimer(window, 7, 5));
    ASSERT_TRUE(SetTimer(window, 9, 5));
    QTRY_VERIFY_WITH_TIMEOUT(CountMessages(window, MessageKind::Timer) >= 4, 5000);
    std::set<std::intptr_t> ids;
    for (auto& [handle, message] : gMessages) {
        if (message.kind == MessageKind::Timer)
            ids.insert(message.wparam);
    }
    EXPECT_EQ(ids, (std::set<std::intptr_t>{7, 9}));

    // A period of zero stops a timer. The list is cleared afterwards, so ticks from before the
    // stop are not counted.
    ASSERT_TRUE(SetTimer(window, 7, 0));
    ASSERT_TRUE(SetTimer(window, 9, 0));
    gMessages.clear();
    // A timer still running counts event-loop passes: once it has fired a few
    // times, the stopped ones had every chance to fire as well.
    ASSERT_TRUE(SetTimer(window, 11, 5));
    auto ticksOf = [&](std::intptr_t id) {
        int count = 0;
        for (auto& [handle, message] : gMessages)
            count += handle == window && message.kind == MessageKind::Timer && message.wparam == id;
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ticksOf(11) >= 3, 5000);
    // If the total equals the ticks of timer 11, neither 7 nor 9 has fired since the list was
    // cleared.
    EXPECT_EQ(CountMessages(window, MessageKind::Timer), ticksOf(11)) << "a stopped timer fired";
    ASSERT_TRUE(SetTimer(window, 11, 0));
    EXPECT_TRUE(SetTimer(window, 3, 0)) << "stopping a timer that never ran";
    SetTimer(window, 1, 5);
    DestroyWindow(window);  // a running timer goes with its window
    // Several 5 ms periods long, so a timer that outlived its window would get to fire here.
    QTest::qWait(20);
}

TEST_F(QtBackendTest, ClipboardTakesWellFormedPicturesOnly) {
    PixelImage image{2, 1, {0x00FF0000, 0x000000FF}};
    ASSERT_TRUE(SetClipboardImage(image));
    QImage onClipboard = QGuiApplication::clipboard()->image();
    ASSERT_EQ(onClipboard.size(), QSize(2, 1));
    // The mask drops the top byte, so the comparison covers colour only and not alpha.
    EXPECT_EQ(onClipboard.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(onClipboard.pixel(1, 0) & 0xFFFFFF, 0x0000FFu);
    // One pixel where four are needed, and then an image with no pixels at all: both are refused.
    EXPECT_FALSE(SetClipboardImage(PixelImage{2, 2, {1}}));
    EXPECT_FALSE(SetClipboardImage(PixelImage{}));
}

TEST_F(QtBackendTest, WebAddressesThatAreNotAddressesAreNotOpened) {
    for (const char* bad : {"", "not a url", "://nohost"}) EXPECT_FALSE(OpenWebAddress(bad)) << bad;
}

}  // namespace
}  // namespace clickvane::ui
