#include "app/front/qt/main_window.h"

#include "app/front/qt/help_window.h"
#include "res/resources.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QFrame>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "app/front/key_pair_guide.h"
#include "app/front/start_failure.h"

namespace clickvane {
namespace {

// The window is taller than the picture box and its hint alone: under the
// code come the address as text, the key pair selector with its hint, and
// the line that says where the keys go.
constexpr int kWindowHeight = 470;
constexpr QRect kAddressText(8, 285, 284, 18);
constexpr int kPairButtonTop = 306, kPairButtonWidth = 84, kPairButtonHeight = 24;
constexpr int kPairButtonLeft = 20, kPairButtonStep = 88;
constexpr QRect kPairHint(8, 332, 284, 32);
constexpr QRect kKeyTarget(8, 366, 284, 18);
constexpr QRect kScanHint(17, 386, 272, 50);
constexpr QRect kScanHintLabel(3, 2, 264, 46);
constexpr QRect kControlHint(8, 386, 288, 50);
constexpr QRect kStatusLabel(4, 2, 200, 46);
constexpr QPoint kDisconnectButton(214, 10);
constexpr QRect kShowCodeButton(65, 256, 170, 24);
constexpr QRect kHelpLink(0, 438, 147, 32);

QString Display(std::string_view utf8) {
    return ui::ToDisplayText(utf8);
}

// The window property under which the procedure finds its MainWindow.
constexpr std::string_view kSelfProperty = "ClickvaneMainWindow";

// A state picture larger than the picture box is shrunk to fit; smaller ones
// are shown at their own size, centred.
QPixmap FitPicture(std::string_view resource, QSize box) {
    QPixmap picture = ui::PixmapFromBytes(GetResourceView(resource));
    if (picture.width() > box.width() || picture.height() > box.height()) {
        picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}

ui::PictureButton* MakeButton(QWidget* parent, const char* name, QPoint position,
                              std::string_view images) {
    std::string base(images);
    return new ui::PictureButton(parent, QString::fromUtf8(name), position,
                                 ui::PixmapFromBytes(GetResourceView(base + "_normal")),
                                 ui::PixmapFromBytes(GetResourceView(base + "_hot")),
                                 ui::PixmapFromBytes(GetResourceView(base + "_pressed")));
}

}  // namespace

MainWindow::MainWindow(RemoteController& controller, ui::QtBackend& backend, std::string webAddress)
    : controller_(controller), backend_(backend), webAddress_(std::move(webAddress)) {
    using namespace mainwindow;
    const WindowTexts& texts = Texts();
    window_ = new ui::FramelessWindow(QStringLiteral("MainWindow"), QSize(kWidth, kWindowHeight));
    window_->setWindowTitle(ui::ToDisplayText(kFormCaption));
    window_->setWindowIcon(QIcon(ui::PixmapFromBytes(GetResourceView(res::kIcon))));
    // The slide show keeps the keyboard focus when the window opens: taps
    // would otherwise press keys into this window.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);

    auto* title = new QLabel(window_);
    title->setObjectName(QStringLiteral("title"));
    title->setPixmap(ui::PixmapFromBytes(GetResourceView(res::kTitle)));
    title->setGeometry(8, 10, 250, 32);

    auto* minimize = MakeButton(window_, "图形按钮_最小化", QPoint(235, 0), res::kMinimizeButton);
    auto* close = MakeButton(window_, "图形按钮_关闭", QPoint(266, 0), res::kCloseButton);
    QObject::connect(minimize, &QAbstractButton::clicked, window_, [this] { Minimize(); });
    QObject::connect(close, &QAbstractButton::clicked, window_, [this] { Close(); });

    pictureBox_ = ui::MakePictureBox(window_, QString::fromUtf8("图片框1"),
                                     QRect(35, 53, kPictureBoxSize, kPictureBoxSize));

    // The address as text, for a phone that cannot scan: selectable and copyable.
    addressLabel_ = new QLabel(window_);
    addressLabel_->setObjectName(QStringLiteral("addressText"));
    addressLabel_->setGeometry(kAddressText);
    addressLabel_->setAlignment(Qt::AlignCenter);
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    QFont small = addressLabel_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    addressLabel_->setFont(small);

    // The key pair, one click away: a button per pair, the current one down.
    auto* pairGroup = new QButtonGroup(window_);
    pairGroup->setExclusive(true);
    int left = kPairButtonLeft;
    for (input::KeyPair pair : input::kAllKeyPairs) {
        auto* button = new QPushButton(Display(KeyPairShortLabel(pair)), window_);
        std::string_view name = input::KeyPairName(pair);
        button->setObjectName(QStringLiteral("pair-") +
                              QString::fromUtf8(name.data(), static_cast<int>(name.size())));
        button->setGeometry(left, kPairButtonTop, kPairButtonWidth, kPairButtonHeight);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(Display(KeyPairHint(pair)));
        pairGroup->addButton(button);
        QObject::connect(button, &QAbstractButton::clicked, window_,
                         [this, pair] { ChooseKeyPair(pair); });
        pairButtons_.emplace_back(pair, button);
        left += kPairButtonStep;
    }
    pairHint_ = ui::MakeLabel(window_, QStringLiteral("pairHint"), kPairHint, std::string_view());
    pairHint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pairHint_->setFont(small);

    keyTarget_ =
        ui::MakeLabel(window_, QStringLiteral("keyTarget"), kKeyTarget, std::string_view());
    keyTarget_->setAlignment(Qt::AlignCenter);
    keyTarget_->setWordWrap(false);
    keyTarget_->setFont(small);

    scanHint_ = ui::MakeFrame(window_, QString::fromUtf8("外形框_提示扫描"), kScanHint);
    QLabel* hint =
        ui::MakeLabel(scanHint_, QString::fromUtf8("标签2"), kScanHintLabel, texts.scanHint);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scanHintLabel_ = hint;

    controlHint_ = ui::MakeFrame(window_, QString::fromUtf8("外形框_提示可以控制"), kControlHint);
    statusLabel_ = ui::MakeLabel(controlHint_, QString::fromUtf8("标签_提示可以操作"), kStatusLabel,
                                 std::string_view());
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusLabel_->setFont(small);
    auto* disconnect =
        MakeButton(controlHint_, "图形按钮_断开连接", kDisconnectButton, texts.disconnectButton);
    QObject::connect(disconnect, &QAbstractButton::clicked, window_, [this] { Disconnect(); });
    controlHint_->hide();

    // Once connected, the code can be shown again for a second device or a
    // phone that reloaded the page.
    showCode_ = new QPushButton(Display(texts.showCodeAgain), window_);
    showCode_->setObjectName(QStringLiteral("showCode"));
    showCode_->setGeometry(kShowCodeButton);
    showCode_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(showCode_, &QAbstractButton::clicked, window_, [this] { ToggleCode(); });
    showCode_->hide();

    auto* help = new ui::LinkLabel(window_, QString::fromUtf8("超级链接框2"), kHelpLink,
                                   texts.helpLink, webAddress_);
    help->onPressed = [this] { ShowHelp(); };

    // The key pair is also in the window's context menu: one entry per pair,
    // the current one checked.
    window_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pairs = new QActionGroup(window_);
    pairs->setExclusive(true);
    for (auto [pair, text] :
         {std::pair{input::KeyPair::UpDown, texts.keyPairUpDown},
          std::pair{input::KeyPair::LeftRight, texts.keyPairLeftRight},
          std::pair{input::KeyPair::PageUpPageDown, texts.keyPairPageUpPageDown}}) {
        auto* action = new QAction(ui::ToDisplayText(text), pairs);
        action->setObjectName(QString::fromUtf8(input::KeyPairName(pair).data(),
                                                static_cast<int>(input::KeyPairName(pair).size())));
        action->setCheckable(true);
        QObject::connect(action, &QAction::triggered, window_,
                         [this, pair = pair] { ChooseKeyPair(pair); });
        window_->addAction(action);
        keyPairActions_.emplace_back(pair, action);
    }
    MarkKeyPair(controller_.keyPair());

    // The buttons sit on the top edge, over the title picture's empty right end.
    minimize->raise();
    close->raise();
    showCode_->raise();

    window_->onClose = [this] {
        RunExitCleanup();
        return true;
    };

    handle_ = backend_.AdoptWidget(window_);
    pictureBoxHandle_ = backend_.AdoptWidget(pictureBox_);
    ui::SetProperty(handle_, kSelfProperty, reinterpret_cast<std::intptr_t>(this));
    previousProcedure_ = ui::SetWindowProcedure(handle_, &MainWindow::Procedure);
}

MainWindow::~MainWindow() {
    controller_.SetPressWaker(nullptr);
    controller_.SetKeyPairListener(nullptr);
    if (window_) {
        ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
        ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
        code_.RemoveFromWindow(pictureBoxHandle_);
        ui::RemoveProperty(handle_, kSelfProperty);
        delete window_.data();
    }
}

QWidget* MainWindow::Widget() const {
    return window_.data();
}

std::intptr_t MainWindow::Procedure(ui::WindowHandle window, const ui::Message& message) {
    std::optional<std::intptr_t> self = ui::GetProperty(window, kSelfProperty);
    if (!self)
        return ui::DefaultWindowProcedure(window, message);
    auto* main = reinterpret_cast<MainWindow*>(*self);
    if (message.kind == ui::MessageKind::Timer) {
        if (message.wparam == mainwindow::kWatcherTimer && !main->busy_)
            main->OnWatcherTimer();
        if (message.wparam == mainwindow::kCommandTimer)
            main->OnCommandTimer();
        return 0;
    }
    return ui::CallWindowProcedure(main->previousProcedure_, window, message);
}

void MainWindow::Create() {
    ui::SetTimer(handle_, mainwindow::kCommandTimer, RemoteController::kCommandTimerMillis);
    // A press from the phone is made on this thread as soon as it is queued:
    // a worker thread posts the call into the event loop.
    QObject* receiver = window_.data();
    controller_.SetPressWaker([this, receiver] {
        QMetaObject::invokeMethod(
            receiver, [this] { controller_.RunPendingPresses(); }, Qt::QueuedConnection);
    });
    controller_.SetKeyPairListener([this](input::KeyPair pair) { ChooseKeyPair(pair); });
    Startup();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(mainwindow::kWidth / 2, kWindowHeight / 2));
    }
    window_->show();
}

void MainWindow::Startup() {
    ApplyStartup(controller_.Startup());
}

void MainWindow::ApplyStartup(const StartupResult& result) {
    using namespace mainwindow;
    window_->setWindowTitle(ui::ToDisplayText(kCaption));
    controlHint_->hide();
    showCode_->hide();
    codeShownConnected_ = false;
    scanHint_->show();
    statusLabel_->setText(ui::ToDisplayText(Texts().connectedText));
    if (!result.serverStarted) {
        // The reason in the window, and no code: a code would lead the phone
        // to whatever else answers on that port.
        const std::string why =
            input::ComposeMessage(Texts().programError, {DescribeStartFailure(result)});
        std::fprintf(stderr, "%s\n", why.c_str());
        code_.RemoveFromWindow(pictureBoxHandle_);
        pictureBox_->clear();
        pictureBox_->setWordWrap(true);
        pictureBox_->setText(QString::fromStdString(why));
        scanHint_->hide();
        addressLabel_->clear();
        state_ = State::NoNetwork;
        ui::SetTimer(handle_, kWatcherTimer, 0);
        return;
    }

    if (result.noNetwork) {
        code_.RemoveFromWindow(pictureBoxHandle_);
        ShowPicture(Texts().noNetworkPicture);
        addressLabel_->clear();
        state_ = State::NoNetwork;
    } else {
        addressLabel_->setText(QString::fromStdString(result.addressText));
        ShowCode();
        state_ = State::Scan;
    }
    ui::SetTimer(handle_, kWatcherTimer,
                 static_cast<std::uint32_t>(controller_.watcherPeriodMillis()));
}

void MainWindow::ShowCode() {
    using namespace mainwindow;
    code_.Encode(controller_.addressText(), std::nullopt, kCodeVersion, kCodeLevel, -1,
                 std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0);
    pictureBox_->clear();
    std::span<const uint8_t> fill = GetResourceView(res::kFill);
    code_.ShowOnWindow(pictureBoxHandle_, 0, std::nullopt, kPictureBoxSize, fill, kPictureBoxSize,
                       kPictureBoxSize, 0, 0, std::nullopt);
}

void MainWindow::ToggleCode() {
    if (state_ != State::Connected)
        return;
    codeShownConnected_ = !codeShownConnected_;
    if (codeShownConnected_) {
        ShowCode();
    } else {
        code_.RemoveFromWindow(pictureBoxHandle_);
        ShowPicture(res::kConnected);
    }
    showCode_->setText(
        Display(codeShownConnected_ ? Texts().hideCodeAgain : Texts().showCodeAgain));
}

void MainWindow::ShowKeyTarget(const std::optional<os::KeyTarget>& target) {
    if (!window_ || target == shownTarget_)
        return;
    shownTarget_ = target;
    if (!target) {
        keyTarget_->clear();
        keyTarget_->setToolTip(QString());
        return;
    }
    QString text;
    if (target->own) {
        text = Display(Texts().clickYourSlideShow);
        keyTarget_->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold"));
    } else {
        std::string title =
            target->title.empty() ? std::string(Texts().untitledWindow) : target->title;
        text = Display(input::ComposeMessage(Texts().keysGoTo, {title}));
        keyTarget_->setStyleSheet(QString());
    }
    keyTarget_->setToolTip(text);
    keyTarget_->setText(QFontMetrics(keyTarget_->font())
                            .elidedText(text, Qt::ElideMiddle, keyTarget_->width() - 4));
}

void MainWindow::ShowPicture(std::string_view resource) {
    pictureBox_->setPixmap(FitPicture(resource, pictureBox_->size()));
}

void MainWindow::OnWatcherTimer() {
    if (!controller_.OnWatcherTimer())
        return;
    code_.RemoveFromWindow(pictureBoxHandle_);
    ShowPicture(res::kConnected);
    controlHint_->show();
    scanHint_->hide();
    showCode_->setText(Display(Texts().showCodeAgain));
    showCode_->show();
    codeShownConnected_ = false;
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    state_ = State::Connected;
}

void MainWindow::OnCommandTimer() {
    controller_.OnCommandTimer();
    ShowKeyTarget(controller_.CurrentKeyTarget());
}

void MainWindow::Disconnect() {
    if (closed_)
        return;
    code_.RemoveFromWindow(pictureBoxHandle_);
    ShowPicture(res::kDisconnected);
    showCode_->hide();
    statusLabel_->setText(ui::ToDisplayText(Texts().disconnectingText));
    statusLabel_->show();
    // The whole passage runs inside this click: paint the waiting state now so
    // the user sees it while the server stops.
    window_->repaint();
    busy_ = true;
    const StartupResult& result = controller_.Disconnect();
    busy_ = false;
    ApplyStartup(result);
    // The terminal the window was started from shows every new address too.
    if (!result.noNetwork) {
        std::fprintf(stdout, "%s\n",
                     input::ComposeMessage(Texts().newAddressLine, {result.addressText}).c_str());
        std::fflush(stdout);
    }
    if (closeRequested_)
        Close();
}

void MainWindow::PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::Minimize() {
    window_->showMinimized();
}

void MainWindow::ChooseKeyPair(input::KeyPair pair) {
    controller_.SetKeyPair(pair);
    MarkKeyPair(pair);
    if (onKeyPairChosen)
        onKeyPairChosen(pair);
}

void MainWindow::MarkKeyPair(input::KeyPair pair) {
    for (auto& [each, action] : keyPairActions_) action->setChecked(each == pair);
    for (auto& [each, button] : pairButtons_) button->setChecked(each == pair);
    pairHint_->setText(Display(KeyPairPrograms(pair)));
    pairHint_->setToolTip(Display(KeyPairHint(pair)));
}

void MainWindow::SetKeyStatus(std::string_view backend, const std::vector<std::string>& refusals) {
    if (!window_)
        return;
    for (QAction* action : keyStatusActions_) {
        window_->removeAction(action);
        delete action;
    }
    keyStatusActions_.clear();
    auto addLine = [this](const QString& text) {
        auto* action = new QAction(text, window_);
        if (text.isEmpty())
            action->setSeparator(true);
        action->setEnabled(false);
        window_->addAction(action);
        keyStatusActions_.push_back(action);
    };
    addLine(QString());
    addLine(ui::ToDisplayText(Texts().keyBackend) +
            QString::fromUtf8(backend.data(), static_cast<int>(backend.size())));
    for (const std::string& refusal : refusals) addLine(QString::fromStdString(refusal));
    if (backend == "none") {
        QString text = ui::ToDisplayText(Texts().noKeys);
        for (const std::string& refusal : refusals)
            text += QStringLiteral("\n") + QString::fromStdString(refusal);
        scanHintLabel_->setText(text);
        scanHintLabel_->setWordWrap(true);
        scanHintLabel_->setStyleSheet(QStringLiteral("color: #b00020"));
        scanHintLabel_->setToolTip(text);
    }
}

QList<QAction*> MainWindow::ContextMenuActions() const {
    return window_ ? window_->actions() : QList<QAction*>();
}

void MainWindow::Close() {
    // A signal that arrives while a disconnect is stopping or starting the
    // server closes the window once that has finished.
    if (busy_) {
        closeRequested_ = true;
        return;
    }
    if (window_)
        window_->close();
}

void MainWindow::ShowHelp() {
    HelpWindow help(window_);
    if (onHelpShown) {
        QWidget* shown = help.Widget();
        QTimer::singleShot(0, shown, [this, shown] { onHelpShown(shown); });
    }
    help.ShowModal();
}

void MainWindow::RunExitCleanup() {
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    window_->hide();
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
    busy_ = true;
    controller_.Shutdown();
    busy_ = false;
    closed_ = true;
    if (onClosed)
        onClosed();
}

}  // namespace clickvane
