#include "app/front/qt/main_window.h"

#include "app/front/qt/help_window.h"
#include "res/resources.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace clickvane {
namespace {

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
    window_ = new ui::FramelessWindow(QStringLiteral("MainWindow"), QSize(kWidth, kHeight));
    window_->setWindowTitle(ui::ToDisplayText(kFormCaption));
    window_->setWindowIcon(QIcon(ui::PixmapFromBytes(GetResourceView(res::kIcon))));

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

    scanHint_ =
        ui::MakeFrame(window_, QString::fromUtf8("外形框_提示扫描"), QRect(17, 285, 272, 67));
    QLabel* hint =
        ui::MakeLabel(scanHint_, QString::fromUtf8("标签2"), QRect(3, 18, 264, 48), texts.scanHint);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scanHintLabel_ = hint;

    controlHint_ =
        ui::MakeFrame(window_, QString::fromUtf8("外形框_提示可以控制"), QRect(8, 232, 288, 128));
    statusLabel_ = ui::MakeLabel(controlHint_, QString::fromUtf8("标签_提示可以操作"),
                                 QRect(16, 8, 256, 72), std::string_view());
    statusLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* disconnect =
        MakeButton(controlHint_, "图形按钮_断开连接", QPoint(111, 91), texts.disconnectButton);
    QObject::connect(disconnect, &QAbstractButton::clicked, window_, [this] { Disconnect(); });
    controlHint_->hide();

    auto* help = new ui::LinkLabel(window_, QString::fromUtf8("超级链接框2"),
                                   QRect(0, 360, 147, 32), texts.helpLink, webAddress_);
    help->onPressed = [this] { ShowHelp(); };
    new ui::LinkLabel(window_, QString::fromUtf8("超级链接框1"), QRect(153, 360, 147, 32),
                      texts.praiseLink, webAddress_);

    // The key pair is chosen from the window's context menu: one entry per
    // pair, the current one checked.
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
        action->setChecked(pair == controller_.keyPair());
        QObject::connect(action, &QAction::triggered, window_,
                         [this, pair = pair] { ChooseKeyPair(pair); });
        window_->addAction(action);
        keyPairActions_.emplace_back(pair, action);
    }

    // The buttons sit on the top edge, over the title picture's empty right end.
    minimize->raise();
    close->raise();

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
    Startup();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(mainwindow::kWidth / 2, mainwindow::kHeight / 2));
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
    scanHint_->show();
    statusLabel_->setText(ui::ToDisplayText(Texts().connectedText));
    if (!result.serverStarted)
        std::fprintf(stderr, "%s\n",
                     input::ComposeMessage(Texts().programError, {result.failure}).c_str());

    if (result.noNetwork) {
        code_.RemoveFromWindow(pictureBoxHandle_);
        ShowPicture(Texts().noNetworkPicture);
        state_ = State::NoNetwork;
    } else {
        code_.Encode(result.addressText, std::nullopt, kCodeVersion, kCodeLevel, -1, std::nullopt,
                     std::nullopt, std::nullopt, 0, 0, 0, 0);
        pictureBox_->clear();
        std::span<const uint8_t> fill = GetResourceView(res::kFill);
        code_.ShowOnWindow(pictureBoxHandle_, 0, std::nullopt, kPictureBoxSize, fill,
                           kPictureBoxSize, kPictureBoxSize, 0, 0, std::nullopt);
        state_ = State::Scan;
    }
    ui::SetTimer(handle_, kWatcherTimer,
                 static_cast<std::uint32_t>(controller_.watcherPeriodMillis()));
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
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    state_ = State::Connected;
}

void MainWindow::OnCommandTimer() {
    controller_.OnCommandTimer();
}

void MainWindow::Disconnect() {
    if (closed_)
        return;
    ShowPicture(res::kDisconnected);
    statusLabel_->setText(ui::ToDisplayText(Texts().disconnectingText));
    statusLabel_->show();
    // The whole passage runs inside this click: paint the waiting state now so
    // the user sees it while the server stops.
    window_->repaint();
    busy_ = true;
    const StartupResult& result = controller_.Disconnect();
    busy_ = false;
    ApplyStartup(result);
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
    for (auto& [each, action] : keyPairActions_) action->setChecked(each == pair);
    if (onKeyPairChosen)
        onKeyPairChosen(pair);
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
