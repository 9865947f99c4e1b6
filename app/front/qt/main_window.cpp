/*
 * Builds the main window and its controls in the constructor, then draws into them what the base
 * class passes to the Draw overrides. Clicks, links and menu entries run lambdas that call this
 * object's own handlers. Create must follow construction: it routes presses from other threads to
 * the GUI thread, begins the run and shows the window. The controls are Qt children of the window
 * and are held by raw pointers, so they are valid only while the window pointer is not null.
 */
#include "app/front/qt/main_window.h"

#include "app/front/qt/help_window.h"
#include "res/resources.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/front/key_pair_guide.h"

namespace clickvane {
namespace {

constexpr const MainWindowLayout& kLayout = kMainWindowLayout;
constexpr Toolkit kToolkit = Toolkit::Qt;

QString Display(std::string_view utf8) {
    return ui::ToDisplayText(utf8);
}

// Picks the Qt value out of a place that is stored per toolkit; the overload below does the same
// for single numbers.
QRect At(PerToolkit<Box> place) {
    const Box box = place.On(kToolkit);
    return QRect(box.x, box.y, box.width, box.height);
}

int At(PerToolkit<int> value) {
    return value.On(kToolkit);
}

// A state picture larger than the picture box is shrunk to fit; smaller ones
// are shown at their own size, centred.
QPixmap FitPicture(std::string_view resource, QSize box) {
    QPixmap picture = ui::PixmapFromBytes(GetResourceView(resource));
    // One side too large is enough to shrink the picture, and its proportions are kept: 400 by 200
    // in a box of 200 by 200 becomes 200 by 100. A null pixmap measures 0 by 0 and is returned as
    // it is.
    if (picture.width() > box.width() || picture.height() > box.height()) {
        picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}

// The images argument is the common stem of three resources: "close" loads "close_normal",
// "close_hot" and "close_pressed".
ui::PictureButton* MakeButton(QWidget* parent, const char* name, QPoint position,
                              std::string_view images) {
    std::string base(images);
    return new ui::PictureButton(parent, QString::fromUtf8(name), position,
                                 ui::PixmapFromBytes(GetResourceView(base + "_normal")),
                                 ui::PixmapFromBytes(GetResourceView(base + "_hot")),
                                 ui::PixmapFromBytes(GetResourceView(base + "_pressed")));
}

// Passes the length along, because a string_view need not end in a null character.
QString Name(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

MainWindow::MainWindow(RemoteController& controller, ui::QtBackend& backend, std::string webAddress)
    : MainWindowCore(controller), backend_(backend), webAddress_(std::move(webAddress)) {
    const WindowTexts& texts = Texts();
    // Has no Qt parent, so the destructor deletes it, and the controls made below go with it.
    window_ = new ui::FramelessWindow(QStringLiteral("MainWindow"),
                                      QSize(mainwindow::kWidth, At(kLayout.height)));
    window_->setWindowTitle(ui::ToDisplayText(mainwindow::kFormCaption));
    window_->setWindowIcon(QIcon(ui::PixmapFromBytes(GetResourceView(res::kIcon))));
    // The slide show keeps the keyboard focus when the window opens: taps
    // would otherwise press keys into this window.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);

    auto* title = new QLabel(window_);
    title->setObjectName(QStringLiteral("title"));
    title->setPixmap(ui::PixmapFromBytes(GetResourceView(res::kTitle)));
    title->setGeometry(At(kLayout.title));

    auto* minimize = MakeButton(window_, "图形按钮_最小化", QPoint(At(kLayout.minimizeX), 0),
                                res::kMinimizeButton);
    auto* close =
        MakeButton(window_, "图形按钮_关闭", QPoint(At(kLayout.closeX), 0), res::kCloseButton);
    // Giving the window as context ends these connections when the window is destroyed, so no
    // click reaches a handler after that.
    QObject::connect(minimize, &QAbstractButton::clicked, window_, [this] { Minimize(); });
    QObject::connect(close, &QAbstractButton::clicked, window_, [this] { Close(); });

    pictureBox_ = ui::MakePictureBox(window_, QString::fromUtf8("图片框1"), At(kLayout.pictureBox));

    // The address as text, for a phone that cannot scan: selectable and copyable.
    addressLabel_ = new QLabel(window_);
    addressLabel_->setObjectName(QStringLiteral("addressText"));
    addressLabel_->setGeometry(At(kLayout.address));
    addressLabel_->setAlignment(Qt::AlignCenter);
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    QFont small = addressLabel_->font();
    // Scales the default size instead of fixing one, so a 10 point font gives 8.5 points. The pair
    // hint, key target and status line use the same font.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    addressLabel_->setFont(small);

    // The key pair, one click away: a button per pair, the current one down.
    auto* pairGroup = new QButtonGroup(window_);
    // In an exclusive group, a click on the button that is down leaves it down. It still emits
    // clicked, so ChooseKeyPair can be called with the pair already in use.
    pairGroup->setExclusive(true);
    QRect place = At(kLayout.firstPair);
    for (input::KeyPair pair : input::kAllKeyPairs) {
        auto* button = new QPushButton(Display(KeyPairShortLabel(pair)), window_);
        button->setObjectName(QStringLiteral("pair-") + Name(input::KeyPairName(pair)));
        button->setGeometry(place);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(Display(KeyPairHint(pair)));
        pairGroup->addButton(button);
        QObject::connect(button, &QAbstractButton::clicked, window_,
                         [this, pair] { ChooseKeyPair(pair); });
        // Kept beside its pair so that DrawKeyPair can find the button to put down.
        pairButtons_.emplace_back(pair, button);
        // Moves the rectangle right for the next button: from x 10 with a step of 50, the buttons
        // start at 10, 60, 110 and so on.
        place.translate(At(kLayout.pairStep), 0);
    }
    pairHint_ = ui::MakeLabel(window_, QStringLiteral("pairHint"), At(kLayout.pairHint),
                              std::string_view());
    pairHint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pairHint_->setFont(small);

    keyTarget_ = ui::MakeLabel(window_, QStringLiteral("keyTarget"), At(kLayout.keyTarget),
                               std::string_view());
    keyTarget_->setAlignment(Qt::AlignCenter);
    keyTarget_->setWordWrap(false);
    keyTarget_->setFont(small);

    scanHint_ = ui::MakeFrame(window_, QString::fromUtf8("外形框_提示扫描"), At(kLayout.scanHint));
    // A child of the frame, so its place counts from the frame's corner and it shows and hides
    // with the frame.
    scanHintLabel_ = ui::MakeLabel(scanHint_, QString::fromUtf8("标签2"), At(kLayout.scanHintLabel),
                                   texts.scanHint);
    scanHintLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    controlHint_ =
        ui::MakeFrame(window_, QString::fromUtf8("外形框_提示可以控制"), At(kLayout.controlHint));
    statusLabel_ = ui::MakeLabel(controlHint_, QString::fromUtf8("标签_提示可以操作"),
                                 At(kLayout.statusLabel), std::string_view());
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusLabel_->setFont(small);
    // Only the corner of the layout box is used, as MakeButton takes a position and no size.
    auto* disconnect = MakeButton(controlHint_, "图形按钮_断开连接",
                                  At(kLayout.disconnect).topLeft(), texts.disconnectButton);
    QObject::connect(disconnect, &QAbstractButton::clicked, window_, [this] { Disconnect(); });
    controlHint_->hide();

    // Once connected, the code can be shown again for a second device or a
    // phone that reloaded the page.
    showCode_ = new QPushButton(Display(texts.showCodeAgain), window_);
    showCode_->setObjectName(QStringLiteral("showCode"));
    showCode_->setGeometry(At(kLayout.showCode));
    showCode_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(showCode_, &QAbstractButton::clicked, window_, [this] { ToggleCode(); });
    showCode_->hide();

    auto* help = new ui::LinkLabel(window_, QString::fromUtf8("超级链接框2"), At(kLayout.helpLink),
                                   texts.helpLink, webAddress_);
    help->onPressed = [this] { ShowHelp(); };

    // The key pair is also in the window's context menu: one entry per pair,
    // the current one checked.
    window_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The group belongs to the window and owns the actions. They must also be added to the window
    // itself, since its context menu lists the window's own actions.
    auto* pairs = new QActionGroup(window_);
    pairs->setExclusive(true);
    for (input::KeyPair pair : input::kAllKeyPairs) {
        auto* action = new QAction(Display(KeyPairMenuText(pair)), pairs);
        action->setObjectName(Name(input::KeyPairName(pair)));
        action->setCheckable(true);
        QObject::connect(action, &QAction::triggered, window_,
                         [this, pair] { ChooseKeyPair(pair); });
        window_->addAction(action);
        keyPairActions_.emplace_back(pair, action);
    }
    // Comes after both loops, so that the buttons and the menu entries exist when the current pair
    // is marked.
    DrawKeyPair(controller_.keyPair());

    // The buttons sit on the top edge, over the title picture's empty right end.
    minimize->raise();
    close->raise();
    showCode_->raise();

    window_->onClose = [this] {
        RunExitCleanup();
        return true;
    };

    // Comes last because the Draw overrides use the controls without checking that they have been
    // made.
    Attach(backend_.AdoptWidget(window_), backend_.AdoptWidget(pictureBox_));
}

MainWindow::~MainWindow() {
    if (window_) {
        // Detaches while the window still exists. If Qt has already deleted the window, both steps
        // are skipped.
        Detach();
        delete window_.data();
    }
}

QWidget* MainWindow::Widget() const {
    return window_.data();
}

void MainWindow::Create() {
    // A press from the phone is made on this thread as soon as it is queued:
    // a worker thread posts the call into the event loop.
    QObject* receiver = window_.data();
    // Set before Begin, so a press that arrives during the start already finds it. The call is
    // queued on the window, which makes it run on the window's thread, and Qt drops it if the
    // window is deleted first. The waker keeps a raw pointer, so it needs a living window whenever
    // it is called.
    controller_.SetPressWaker([this, receiver] {
        QMetaObject::invokeMethod(
            receiver, [this] { controller_.RunPendingPresses(); }, Qt::QueuedConnection);
    });
    Begin();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Centres within the area that panels leave free: a 400 by 300 window around (960, 520)
        // goes to (760, 370). Without a primary screen the position is left alone.
        window_->move(area.center() - QPoint(mainwindow::kWidth / 2, At(kLayout.height) / 2));
    }
    window_->show();
}

void MainWindow::DrawScreen(const MainWindowModel::Screen& screen) {
    window_->setWindowTitle(Display(screen.title));
    // The first match wins: a reason replaces both code and picture, and a code replaces the
    // picture. For a code the box is only emptied here; this method does not draw it. With none of
    // the three, the box keeps what it showed.
    if (!screen.reason.empty()) {
        pictureBox_->clear();
        pictureBox_->setWordWrap(true);
        pictureBox_->setText(QString::fromStdString(screen.reason));
    } else if (screen.code) {
        pictureBox_->clear();
    } else if (!screen.picture.empty()) {
        pictureBox_->setPixmap(FitPicture(screen.picture, pictureBox_->size()));
    }
    addressLabel_->setText(QString::fromStdString(screen.address));
    DrawScanHint(screen);
    scanHint_->setVisible(screen.scanHint);
    controlHint_->setVisible(screen.controlHint);
    statusLabel_->setText(Display(screen.status));
    showCode_->setText(Display(screen.showCodeText));
    showCode_->setVisible(screen.showCode);
}

void MainWindow::DrawKeyTarget(const MainWindowModel::KeyTargetLine& line) {
    // The label dies with the window, so its raw pointer must not be used once the window is gone.
    if (!window_)
        return;
    if (line.text.empty()) {
        keyTarget_->clear();
        keyTarget_->setToolTip(QString());
        return;
    }
    QString text = Display(line.text);
    // Set before the text is measured, since bold text is wider.
    keyTarget_->setStyleSheet(line.own ? QStringLiteral("color: #b00020; font-weight: bold")
                                       : QString());
    keyTarget_->setToolTip(text);
    // Cuts the middle so that both ends stay readable. A label 200 pixels wide leaves 196 for the
    // text; the tooltip holds it in full.
    keyTarget_->setText(QFontMetrics(keyTarget_->font())
                            .elidedText(text, Qt::ElideMiddle, keyTarget_->width() - 4));
}

// Brings the buttons and the menu into step, whichever of them was used. Setting a check from code
// emits neither clicked nor triggered, so this does not call ChooseKeyPair again.
void MainWindow::DrawKeyPair(input::KeyPair pair) {
    for (auto& [each, action] : keyPairActions_) action->setChecked(each == pair);
    // An exclusive group ignores the unchecking of its checked button. If the first is down and
    // the third is chosen, the first stays down until checking the third lifts it.
    for (auto& [each, button] : pairButtons_) button->setChecked(each == pair);
    pairHint_->setText(Display(KeyPairPrograms(pair)));
    pairHint_->setToolTip(Display(KeyPairHint(pair)));
}

void MainWindow::DrawKeyStatus() {
    // The window owns the status actions, so the stored pointers are stale once it is gone.
    if (!window_)
        return;
    // The old entries go first; otherwise each refresh would add another set to the menu.
    for (QAction* action : keyStatusActions_) {
        window_->removeAction(action);
        delete action;
    }
    keyStatusActions_.clear();
    std::vector<std::string> lines = model_.KeyStatusLines();
    // The empty line in front becomes a separator below the key pairs, so two status lines make
    // three actions. It is added even when there are no status lines.
    lines.insert(lines.begin(), std::string());
    for (const std::string& line : lines) {
        auto* action = new QAction(Display(line), window_);
        if (line.empty())
            action->setSeparator(true);
        // Status lines are for reading only, so they cannot be chosen.
        action->setEnabled(false);
        window_->addAction(action);
        keyStatusActions_.push_back(action);
    }
    // The scan hint comes from the same model, so it is refreshed together with the status lines.
    DrawScanHint(model_.CurrentScreen());
}

void MainWindow::DrawScanHint(const MainWindowModel::Screen& screen) {
    QString text = Display(screen.scanHintText);
    scanHintLabel_->setText(text);
    if (screen.scanHintWarns) {
        scanHintLabel_->setWordWrap(true);
        scanHintLabel_->setStyleSheet(QStringLiteral("color: #b00020"));
        scanHintLabel_->setToolTip(text);
    }
}

QList<QAction*> MainWindow::ContextMenuActions() const {
    return window_ ? window_->actions() : QList<QAction*>();
}

void MainWindow::PaintNow() {
    // Paints at once, where update would wait for the event loop.
    window_->repaint();
}

void MainWindow::HideWindow() {
    window_->hide();
}

void MainWindow::CloseWindow() {
    if (window_)
        window_->close();
}

void MainWindow::PumpMessages() {
    // Leaving input out keeps a click from starting a second handler inside the one that is
    // waiting.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::Minimize() {
    window_->showMinimized();
}

void MainWindow::ShowHelp() {
    // Lives on the stack for one showing. If the main window is deleted during the modal run, the
    // dialog goes with it and the destructor here finds a null pointer.
    HelpWindow help(window_);
    if (onHelpShown) {
        QWidget* shown = help.Widget();
        // Queued beforehand because ShowModal blocks: the timer fires inside the modal loop. With
        // the dialog as context, the call is dropped if the dialog is gone by then.
        QTimer::singleShot(0, shown, [this, shown] { onHelpShown(shown); });
    }
    help.ShowModal();
}

}  // namespace clickvane
