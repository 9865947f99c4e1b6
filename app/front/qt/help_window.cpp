/*
 * Builds a frameless dialog with a title, a scrolling text, a close button and an OK link, and
 * runs it modally over its parent. The outer object holds the inner dialog through a pointer that
 * turns null when Qt deletes the dialog along with the parent. The constructor makes the dialog,
 * ShowModal places and runs it, and the destructor removes whatever is left.
 */
#include "app/front/qt/help_window.h"

#include "app/front/main_window_model.h"
#include "platform/ui/qt/controls.h"
#include "res/resources.h"

#include <QFont>
#include <QScrollArea>

namespace clickvane {
namespace {

QRect At(Box box) {
    return QRect(box.x, box.y, box.width, box.height);
}

}  // namespace

class HelpWindow::Dialog : public ui::FramelessDialog {
  public:
    explicit Dialog(QWidget* parent)
        : FramelessDialog(parent, QStringLiteral("HelpWindow"),
                          QSize(help::kWidth, help::kHeight)) {
        const WindowTexts& texts = Texts();
        setWindowTitle(ui::ToDisplayText(texts.helpTitle));
        QLabel* title =
            ui::MakeLabel(this, QString::fromUtf8("标签1"), At(kHelpLayout.title), texts.helpTitle);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* close = new ui::PictureButton(this, QString::fromUtf8("图形按钮_关闭"),
                                            QPoint(kHelpLayout.closeX, 0),
                                            ui::PixmapFromBytes(GetResourceView("close_normal")),
                                            ui::PixmapFromBytes(GetResourceView("close_hot")),
                                            ui::PixmapFromBytes(GetResourceView("close_pressed")));
        // Rejecting here and accepting from the link below both just end the modal run, because
        // ShowModal drops the result.
        QObject::connect(close, &QAbstractButton::clicked, this, [this] { reject(); });
        // The text scrolls when a language or a font makes it taller than its box.
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("helpScroll"));
        scroll->setGeometry(At(kHelpLayout.text));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area now sizes the label to its viewport, so the rectangle given to the label
        // below is only a starting size.
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent, because setWidget hands the label to the scroll area, which then
        // deletes it.
        QLabel* text =
            ui::MakeLabel(nullptr, QString::fromUtf8("标签2"),
                          QRect(QPoint(0, 0), At(kHelpLayout.text).size()), texts.helpText);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setAutoFillBackground(false);
        scroll->setWidget(text);
        auto* ok = new ui::LinkLabel(this, QString::fromUtf8("超级链接框1"), At(kHelpLayout.ok),
                                     texts.ok, std::string());
        ok->onPressed = [this] { accept(); };
    }
};

HelpWindow::HelpWindow(QWidget* parent) : dialog_(new Dialog(parent)) {}

HelpWindow::~HelpWindow() {
    // Does nothing when the parent has already taken the dialog with it, as the pointer is null by
    // then.
    delete dialog_.data();
}

void HelpWindow::ShowModal() {
    if (!dialog_)
        return;
    // Without a window manager nobody else places a dialog over its window.
    if (QWidget* parent = dialog_->parentWidget()) {
        QRect over = parent->frameGeometry();
        // Half the dialog's size is taken off the parent's centre: a 300 by 200 dialog over centre
        // (500, 400) goes to (350, 300).
        dialog_->move(over.center() - QPoint(dialog_->width() / 2, dialog_->height() / 2));
    }
    ui::ShowModal(*dialog_);
}

QWidget* HelpWindow::Widget() const {
    return dialog_.data();
}

}  // namespace clickvane
