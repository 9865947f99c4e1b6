// The controls the window layouts are made of, on Qt Widgets: frameless top
// windows that can be dragged by their background, picture buttons with normal,
// hot and pressed images, link labels that act on a left-button press, labels,
// frames, and modal showing of a dialog. Controls take the layout's control name
// as their Qt object name, so tests and tools find them with findChild.
//
// They know nothing of the application: what a click does is the caller's
// callback. Texts come in as UTF-8 with Windows line ends allowed.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace clickvane::ui {

// UTF-8 text to a QString, with "\r\n" shown as one line break.
QString ToDisplayText(std::string_view utf8);

// A picture from PNG (or any Qt-readable) bytes; a null pixmap when unreadable.
QPixmap PixmapFromBytes(std::span<const std::uint8_t> bytes);

// Which of its images a picture button shows.
enum class ButtonLook { Normal, Hot, Pressed };

class PictureButton : public QAbstractButton {
  public:
    // Takes the size of the normal image. A null hot or pressed image falls back
    // to the normal one.
    PictureButton(QWidget* parent, const QString& name, QPoint position, QPixmap normal,
                  QPixmap hot, QPixmap pressed);

    ButtonLook CurrentLook() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QPixmap normal_;
    QPixmap hot_;
    QPixmap pressed_;
    bool hotState_ = false;
};

// A link-styled label. A left-button press first runs onPressed (if set), then
// opens the address (if any) through ui::OpenWebAddress of the installed backend.
class LinkLabel : public QLabel {
  public:
    LinkLabel(QWidget* parent, const QString& name, QRect geometry, std::string_view text,
              std::string address);

    const std::string& Address() const { return address_; }
    std::function<void()> onPressed;

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::string address_;
};

// A top window without the system frame, white with a thin grey border, of
// fixed size, moved by dragging any spot not taken by a control. onClose, when
// set, runs from closeEvent (close button, window manager or a signal turned
// into close()) and decides whether the window may close.
class FramelessWindow : public QWidget {
  public:
    FramelessWindow(const QString& name, QSize size, QWidget* parent = nullptr);
    std::function<bool()> onClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// A dialog without the system frame, of fixed size, looking and dragged like
// FramelessWindow.
class FramelessDialog : public QDialog {
  public:
    FramelessDialog(QWidget* parent, const QString& name, QSize size);
};

// A word-wrapping plain-text label at a fixed place.
QLabel* MakeLabel(QWidget* parent, const QString& name, QRect geometry, std::string_view text);

// A plain frame (a group of controls shown and hidden together).
QFrame* MakeFrame(QWidget* parent, const QString& name, QRect geometry);

// A picture box: a label of fixed size that shows a picture centred, or nothing.
QLabel* MakePictureBox(QWidget* parent, const QString& name, QRect geometry);

// Shows the dialog modally and returns when it has been closed, with its result.
int ShowModal(QDialog& dialog);

}  // namespace clickvane::ui
