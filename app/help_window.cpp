/*
 * Builds the help dialog in Qt: a frameless window with a bold title, the usage text and two ways
 * to leave it. The nested Dialog lays out its controls once, in its constructor, and HelpWindow
 * keeps it in dialog_. ShowModal centres the dialog over its parent before running it; the close
 * picture rejects it and the link at the bottom accepts it.
 */
#include "app/help_window.h"

#include "platform/ui/qt/controls.h"
#include "res/resources.h"

#include <QFont>

namespace clickvane {

namespace help {
const std::string_view kHelpText =
    "软件特点：\r\n"
    "1 本软件主要用于手机控制ppt演示操作；\r\n"
    "2 软件无需安装绿色单文件，手机端无需安装相应的软件，只需要手机端浏览器能扫描二维码即可；\r\n"
    "3 本软可以不用联网，只要电脑共享wifi热点，手机可以连上热点即可；\r\n"
    "4 如果本机没有wifi热点，那么需手机能访问网络。\r\n"
    "\r\n"
    "使用帮助：\r\n"
    "1 手机连接本机wifi热点，或手机打开网络连接；\r\n"
    "2 运行本软件；\r\n"
    "3 用手机扫屏幕上的二维码，然后跳转到控制页面；\r\n"
    "4 打开ppt，并播放；\r\n"
    "5 用手机控制页面上的上箭头、下箭头控制ppt播放。\r\n"
    "\r\n"
    "联系及捐赠：\r\n"
    "如果您觉得软件不错，欢迎捐赠及定制其它功能，联系方式：\r\n"
    "Matrix：@clickvane:example.org\r\n"
    "邮箱：clickvane@example.org";
}  // namespace help

class HelpWindow::Dialog : public ui::FramelessDialog {
public:
    explicit Dialog(QWidget* parent)
        : FramelessDialog(parent, QStringLiteral("HelpWindow"), QSize(help::kWidth, help::kHeight)) {
        setWindowTitle(ui::ToDisplayText(help::kTitle));
        QLabel* title = ui::MakeLabel(this, QString::fromUtf8("标签1"), QRect(4, 4, 80, 24), help::kTitle);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* close = new ui::PictureButton(this, QString::fromUtf8("图形按钮_关闭"), QPoint(350, 0),
                                            ui::PixmapFromBytes(GetResourceView("close_normal")),
                                            ui::PixmapFromBytes(GetResourceView("close_hot")),
                                            ui::PixmapFromBytes(GetResourceView("close_pressed")));
        QObject::connect(close, &QAbstractButton::clicked, this, [this] { reject(); });
        ui::MakeLabel(this, QString::fromUtf8("标签2"), QRect(11, 40, 365, 336), help::kHelpText);
        // The link's right edge, 296 + 80 = 376, lines up with that of the help text, 11 + 365 =
        // 376.
        auto* ok = new ui::LinkLabel(this, QString::fromUtf8("超级链接框1"), QRect(296, 375, 80, 32),
                                     help::kOk, std::string());
        ok->onPressed = [this] { accept(); };
    }
};

HelpWindow::HelpWindow(QWidget* parent) : dialog_(new Dialog(parent)) {}

// Deleting a null pointer does nothing, so an empty dialog_ needs no check here.
HelpWindow::~HelpWindow() { delete dialog_.data(); }

void HelpWindow::ShowModal() {
    if (!dialog_) return;
    // Without a window manager nobody else places a dialog over its window.
    if (QWidget* parent = dialog_->parentWidget()) {
        QRect over = parent->frameGeometry();
        // Half the dialog's size is taken off the centre of the parent's frame: a centre at x 500
        // and a width of 380 put the left edge at 310.
        dialog_->move(over.center() - QPoint(dialog_->width() / 2, dialog_->height() / 2));
    }
    ui::ShowModal(*dialog_);
}

QWidget* HelpWindow::Widget() const { return dialog_.data(); }

}  // namespace clickvane
