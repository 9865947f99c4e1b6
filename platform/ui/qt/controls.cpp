/*
 * Builds the widgets of the layouts and gives them their behaviour. Window and dialog share one
 * helper, FramelessBody, which filters their events to paint the border and turn background
 * presses into moves. A press reaches that filter only if no control on top accepted it, so
 * controls that act on a press must accept it. Widgets made here belong to their Qt parent, and
 * callbacks such as onPressed and onClose carry the decisions of the caller.
 */
#include "platform/ui/qt/controls.h"

#include "platform/ui/ui.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace clickvane::ui {

// Only the pair is replaced: "a\r\nb" becomes three characters, while a lone "\r" or "\n" stays as
// it is.
QString ToDisplayText(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// loadFromData takes a 32-bit length, so larger input is refused before the cast could cut it
// short. Empty, oversized and undecodable input all end as a null pixmap.
QPixmap PixmapFromBytes(std::span<const std::uint8_t> bytes) {
    QPixmap pixmap;
    if (!bytes.empty() && bytes.size() <= static_cast<std::size_t>(INT32_MAX)) {
        pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
    }
    return pixmap;
}

// normal_ must stay declared before hot_ and pressed_: members are initialised in declaration
// order, and the other two may copy from it. The parameter normal has been moved from by then, so
// the fallbacks and the geometry read normal_.
PictureButton::PictureButton(QWidget* parent, const QString& name, QPoint position, QPixmap normal,
                             QPixmap hot, QPixmap pressed)
    : QAbstractButton(parent),
      normal_(std::move(normal)),
      hot_(hot.isNull() ? normal_ : std::move(hot)),
      pressed_(pressed.isNull() ? normal_ : std::move(pressed)) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(QRect(position, normal_.size()));
    setCursor(Qt::PointingHandCursor);
}

// Pressed is tested first because a button held down normally has the pointer over it too, and
// would otherwise show as hot.
ButtonLook PictureButton::CurrentLook() const {
    if (isDown())
        return ButtonLook::Pressed;
    if (hotState_)
        return ButtonLook::Hot;
    return ButtonLook::Normal;
}

QSize PictureButton::sizeHint() const {
    return normal_.size();
}

// Drawing into rect() scales the picture if the button is given a size other than that of its
// normal image.
void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (CurrentLook()) {
        case ButtonLook::Pressed:
            painter.drawPixmap(rect(), pressed_);
            break;
        case ButtonLook::Hot:
            painter.drawPixmap(rect(), hot_);
            break;
        case ButtonLook::Normal:
            painter.drawPixmap(rect(), normal_);
            break;
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    hotState_ = true;
    // Requests a repaint so that the look chosen from hotState_ reaches the screen.
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hotState_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

LinkLabel::LinkLabel(QWidget* parent, const QString& name, QRect geometry, std::string_view text,
                     std::string address)
    : QLabel(ToDisplayText(text), parent), address_(std::move(address)) {
    setObjectName(name);
    setGeometry(geometry);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    // font() gives read-only access, so a copy is changed and set back.
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setStyleSheet(QStringLiteral("color: #1a5fb4;"));
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Accepting stops the press from travelling up to the window, where FramelessBody would begin
    // a drag.
    event->accept();
    // onPressed may run a modal dialog or even delete this label's window; keep
    // what the second step needs before calling it.
    std::string address = address_;
    if (onPressed)
        onPressed();
    if (!address.empty())
        OpenWebAddress(address);
}

namespace {

// What makes a top window or a dialog frameless: a white body of fixed size
// named after its layout, a thin grey border (without the system frame a white
// window would melt into a white desktop), and a move when its background is
// dragged, since there is no title bar; controls on top take their own presses
// first. It watches the window's events as a filter owned by the window.
class FramelessBody : public QObject {
  public:
    // Being a child of the window, the filter is deleted with it, so window_ needs no null check
    // and callers need not keep the pointer.
    FramelessBody(QWidget& window, const QString& name, QSize size)
        : QObject(&window), window_(window) {
        window.setObjectName(name);
        window.setFixedSize(size);
        window.setAutoFillBackground(true);
        QPalette background = window.palette();
        background.setColor(QPalette::Window, Qt::white);
        window.setPalette(background);
        window.installEventFilter(this);
    }

  protected:
    // Returning true ends the event here; false passes it on to the window. The release is passed
    // on even when it ends a drag.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_)
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                StartDrag(*static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseMove:
                ContinueDrag(*static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                    dragging_ = false;
                return false;
            case QEvent::Paint: {
                QPainter painter(&window_);
                painter.setPen(QColor(0xB4, 0xB4, 0xB4));
                // A one-pixel outline is drawn one pixel past the rectangle's width and height.
                // For a 200x100 window the rectangle is therefore 199x99, which puts the right and
                // bottom lines on the last visible column 199 and row 99. Returning true then
                // skips the window's own paintEvent; Qt has already filled the white background.
                painter.drawRect(window_.rect().adjusted(0, 0, -1, -1));
                return true;
            }
            default:
                return false;
        }
    }

  private:
    void StartDrag(const QMouseEvent& event) {
        if (event.button() != Qt::LeftButton)
            return;
        // Global coordinates are used because local ones shift as the window moves. A press at
        // (500, 300) on a window at (420, 260) stores (80, 40); a pointer at (530, 310) then
        // places the window at (450, 270).
        dragOffset_ = event.globalPosition().toPoint() - window_.frameGeometry().topLeft();
        dragging_ = true;
    }

    void ContinueDrag(const QMouseEvent& event) {
        if (!dragging_)
            return;
        // Covers a release that never reached this filter: without the check the window would keep
        // following the pointer with no button held.
        if (!(event.buttons() & Qt::LeftButton)) {
            dragging_ = false;
            return;
        }
        window_.move(event.globalPosition().toPoint() - dragOffset_);
    }

    QWidget& window_;
    QPoint dragOffset_;
    bool dragging_ = false;
};

// Names a new control after its layout entry and puts it in its place.
template <typename Control>
Control* Placed(Control* control, const QString& name, QRect geometry) {
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

}  // namespace

FramelessWindow::FramelessWindow(const QString& name, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // The pointer is dropped on purpose: the body makes itself a child and event filter of this
    // window.
    new FramelessBody(*this, name, size);
}

void FramelessWindow::closeEvent(QCloseEvent* event) {
    // Without a callback the window closes. When the callback returns false, the ignored event
    // keeps the window open.
    if (onClose && !onClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

FramelessDialog::FramelessDialog(QWidget* parent, const QString& name, QSize size)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    new FramelessBody(*this, name, size);
}

QLabel* MakeLabel(QWidget* parent, const QString& name, QRect geometry, std::string_view text) {
    QLabel* label = Placed(new QLabel(ToDisplayText(text), parent), name, geometry);
    label->setWordWrap(true);
    // Plain text keeps Qt from reading markup in the text, so a "<" is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame* MakeFrame(QWidget* parent, const QString& name, QRect geometry) {
    QFrame* frame = Placed(new QFrame(parent), name, geometry);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Stays empty until the caller sets a pixmap. One smaller than the box is centred at its own size.
QLabel* MakePictureBox(QWidget* parent, const QString& name, QRect geometry) {
    QLabel* box = Placed(new QLabel(parent), name, geometry);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

// exec() runs its own event loop, so timers and paints go on and other handlers may run before
// this returns. The dialog stays the caller's to destroy.
int ShowModal(QDialog& dialog) {
    dialog.setModal(true);
    return dialog.exec();
}

}  // namespace clickvane::ui
