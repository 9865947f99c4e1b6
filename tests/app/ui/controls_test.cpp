/*
 * Checks the small Qt controls one by one: picture button, link label, byte-to-pixmap loading and
 * frameless window. The tests drive real widgets with synthetic mouse and enter or leave events,
 * then judge them by grabbed pixels, reported look and callback counts. Solid-colour pictures make
 * each look recognisable from a single pixel. No state is shared between the tests; each builds
 * its own widgets.
 */
#include "platform/ui/qt/controls.h"

#include "res/resources.h"
#include "tests/app/ui/qt_test_main.h"

#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace clickvane::ui {
namespace {

QPixmap Solid(QColor colour) {
    QPixmap pixmap(10, 8);
    pixmap.fill(colour);
    return pixmap;
}

TEST(Controls, PictureButtonShowsNormalHotAndPressedImages) {
    QWidget window;
    window.resize(50, 50);
    // The parent window owns the button, so nothing deletes it here. Its size comes from the 10 by
    // 8 picture, as the geometry check below shows.
    auto* button = new PictureButton(&window, "b", QPoint(5, 6), Solid(Qt::red), Solid(Qt::green),
                                     Solid(Qt::blue));
    window.show();
    EXPECT_EQ(button->geometry(), QRect(5, 6, 10, 8));
    EXPECT_EQ(button->objectName(), QStringLiteral("b"));
    // The steps run in order on one button, each starting from the look the previous one left: a
    // release gives Hot, not Normal, because the pointer is still inside.
    struct Step {
        QEvent::Type event;
        ButtonLook look;
        QRgb colour;
    } steps[] = {{QEvent::None, ButtonLook::Normal, qRgb(255, 0, 0)},
                 {QEvent::Enter, ButtonLook::Hot, qRgb(0, 255, 0)},
                 {QEvent::MouseButtonPress, ButtonLook::Pressed, qRgb(0, 0, 255)},
                 {QEvent::MouseButtonRelease, ButtonLook::Hot, qRgb(0, 255, 0)},
                 {QEvent::Leave, ButtonLook::Normal, qRgb(255, 0, 0)}};
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    for (const Step& step : steps) {
        if (step.event == QEvent::Enter) {
            // The local point (1, 1) is (6, 7) in the window, since the button sits at (5, 6).
            QEnterEvent enter(QPointF(1, 1), QPointF(6, 7), QPointF(6, 7));
            QCoreApplication::sendEvent(button, &enter);
        } else if (step.event == QEvent::Leave) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
        } else if (step.event == QEvent::MouseButtonPress) {
            QTest::mousePress(button, Qt::LeftButton);
        } else if (step.event == QEvent::MouseButtonRelease) {
            QTest::mouseRelease(button, Qt::LeftButton);
        }
        EXPECT_EQ(button->CurrentLook(), step.look);
        EXPECT_EQ(button->grab().toImage().pixel(4, 4), step.colour);
    }
    EXPECT_EQ(clicks, 1);
}

TEST(Controls, MissingHotOrPressedImagesFallBackToNormal) {
    // Null pixmaps stand for absent pictures; the pressed button must then still paint red.
    PictureButton button(nullptr, "b", QPoint(0, 0), Solid(Qt::red), QPixmap(), QPixmap());
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(button.grab().toImage().pixel(4, 4), qRgb(255, 0, 0));
    QTest::mouseRelease(&button, Qt::LeftButton);
}

TEST(Controls, LinkLabelRunsItsHandlerBeforeOpeningOnlyOnLeftPress) {
    LinkLabel link(nullptr, "l", QRect(0, 0, 80, 20), "a\r\nb", std::string());
    EXPECT_EQ(link.text(), QStringLiteral("a\nb"));
    int pressed = 0;
    link.onPressed = [&] { ++pressed; };
    QTest::mouseClick(&link, Qt::RightButton);
    EXPECT_EQ(pressed, 0);
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}

TEST(Controls, PicturesFromBytesAndBadBytes) {
    EXPECT_EQ(PixmapFromBytes(GetResourceView(res::kNoNetwork)).size(), QSize(270, 254));
    // Starts with the first four bytes of a PNG signature, then breaks off, so a matching start
    // alone must not yield a picture.
    std::vector<uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_TRUE(PixmapFromBytes(junk).isNull());
    EXPECT_TRUE(PixmapFromBytes({}).isNull());
}

TEST(Controls, FramelessWindowAsksBeforeClosing) {
    FramelessWindow window("w", QSize(30, 20));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(30, 20));
    window.show();
    // Captured by reference, so the same handler refuses the first close and permits the second.
    bool allow = false;
    int asked = 0;
    window.onClose = [&] {
        ++asked;
        return allow;
    };
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    allow = true;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(window.grab().toImage().pixel(0, 0), qRgb(0xB4, 0xB4, 0xB4)) << "border";
}

}  // namespace
}  // namespace clickvane::ui
