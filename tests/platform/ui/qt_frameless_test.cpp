// The frameless top windows and dialogs of the Qt controls, on Qt's offscreen
// platform: a white body of fixed size, a grey border, and a move when the
// background is dragged with the left button.
#include "platform/ui/qt/controls.h"
#include "tests/app/ui/qt_test_main.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace clickvane::ui {
namespace {

// A mouse event at a point of the screen, as the window would get it.
void SendMouse(QWidget& window, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(window.mapFromGlobal(global)), QPointF(global), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

TEST(Frameless, WindowsAndDialogsAreWhiteBorderedAndMoveWhenTheirBackgroundIsDragged) {
    std::unique_ptr<QWidget> windows[] = {
        std::make_unique<FramelessWindow>("window", QSize(40, 30)),
        std::make_unique<FramelessDialog>(nullptr, "dialog", QSize(40, 30))};
    for (const std::unique_ptr<QWidget>& window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window->minimumSize(), QSize(40, 30));
        EXPECT_EQ(window->maximumSize(), QSize(40, 30));
        window->move(100, 100);
        window->show();
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(shot.pixel(0, 0), qRgb(0xB4, 0xB4, 0xB4)) << "border";
        EXPECT_EQ(shot.pixel(39, 29), qRgb(0xB4, 0xB4, 0xB4)) << "border";
        EXPECT_EQ(shot.pixel(20, 15), qRgb(0xFF, 0xFF, 0xFF)) << "body";

        // A left-button drag moves the window by as much as the pointer moved.
        const QPoint start = window->pos();
        const QPoint grip = start + QPoint(10, 10);
        SendMouse(*window, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        SendMouse(*window, QEvent::MouseMove, grip + QPoint(20, 15), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(window->pos(), start + QPoint(20, 15));

        SendMouse(*window, QEvent::MouseButtonRelease, grip + QPoint(20, 15), Qt::LeftButton,
                  Qt::NoButton);

        // The release ended that drag, and the right button starts none (even
        // with the left one held down afterwards).
        const QPoint settled = window->pos();
        SendMouse(*window, QEvent::MouseButtonPress, settled + QPoint(5, 5), Qt::RightButton,
                  Qt::RightButton);
        SendMouse(*window, QEvent::MouseMove, settled + QPoint(30, 30), Qt::NoButton,
                  Qt::LeftButton | Qt::RightButton);
        EXPECT_EQ(window->pos(), settled);

        // The next left drag starts from where the window stands now.
        const QPoint grip2 = settled + QPoint(30, 20);
        SendMouse(*window, QEvent::MouseButtonPress, grip2, Qt::LeftButton, Qt::LeftButton);
        SendMouse(*window, QEvent::MouseMove, grip2 - QPoint(7, 3), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(window->pos(), settled - QPoint(7, 3));
    }
}

}  // namespace
}  // namespace clickvane::ui
