#include "platform/ui/qt/controls.h"

#include "platform/ui/ui.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace clickvane::ui {
namespace {

// Frameless windows have no title bar, so a press on their background starts a
// move; controls on top take their own presses first.
void StartDrag(QWidget& window, QMouseEvent* event, QPoint& offset, bool& dragging) {
    if (event->button() != Qt::LeftButton)
        return;
    offset = event->globalPosition().toPoint() - window.frameGeometry().topLeft();
    dragging = true;
}

void ContinueDrag(QWidget& window, QMouseEvent* event, const QPoint& offset, bool& dragging) {
    if (!dragging)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        dragging = false;
        return;
    }
    window.move(event->globalPosition().toPoint() - offset);
}

// Without the system frame a white window would melt into a white desktop.
void DrawBorder(QWidget& window) {
    QPainter painter(&window);
    painter.setPen(QColor(0xB4, 0xB4, 0xB4));
    painter.drawRect(window.rect().adjusted(0, 0, -1, -1));
}

// A fixed-size white body, named after its layout.
void SetUpFramelessBody(QWidget& widget, const QString& name, QSize size) {
    widget.setObjectName(name);
    widget.setFixedSize(size);
    widget.setAutoFillBackground(true);
    QPalette background = widget.palette();
    background.setColor(QPalette::Window, Qt::white);
    widget.setPalette(background);
}

}  // namespace

QString ToDisplayText(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QPixmap PixmapFromBytes(std::span<const std::uint8_t> bytes) {
    QPixmap pixmap;
    if (!bytes.empty() && bytes.size() <= static_cast<std::size_t>(INT32_MAX)) {
        pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
    }
    return pixmap;
}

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
    event->accept();
    // onPressed may run a modal dialog or even delete this label's window; keep
    // what the second step needs before calling it.
    std::string address = address_;
    if (onPressed)
        onPressed();
    if (!address.empty())
        OpenWebAddress(address);
}

FramelessWindow::FramelessWindow(const QString& name, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    SetUpFramelessBody(*this, name, size);
}

void FramelessWindow::mousePressEvent(QMouseEvent* event) {
    StartDrag(*this, event, dragOffset_, dragging_);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent* event) {
    ContinueDrag(*this, event, dragOffset_, dragging_);
}

void FramelessWindow::paintEvent(QPaintEvent*) {
    DrawBorder(*this);
}

void FramelessWindow::closeEvent(QCloseEvent* event) {
    if (onClose && !onClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

FramelessDialog::FramelessDialog(QWidget* parent, const QString& name, QSize size)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    SetUpFramelessBody(*this, name, size);
}

void FramelessDialog::mousePressEvent(QMouseEvent* event) {
    StartDrag(*this, event, dragOffset_, dragging_);
}

void FramelessDialog::mouseMoveEvent(QMouseEvent* event) {
    ContinueDrag(*this, event, dragOffset_, dragging_);
}

void FramelessDialog::paintEvent(QPaintEvent*) {
    DrawBorder(*this);
}

QLabel* MakeLabel(QWidget* parent, const QString& name, QRect geometry, std::string_view text) {
    auto* label = new QLabel(ToDisplayText(text), parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame* MakeFrame(QWidget* parent, const QString& name, QRect geometry) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setGeometry(geometry);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

QLabel* MakePictureBox(QWidget* parent, const QString& name, QRect geometry) {
    auto* box = new QLabel(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

int ShowModal(QDialog& dialog) {
    dialog.setModal(true);
    return dialog.exec();
}

}  // namespace clickvane::ui
