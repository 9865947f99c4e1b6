#include "platform/ui/qt/qt_backend.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace clickvane::ui {
namespace {

// Qt's RGB32 wants the unused top byte at 0xFF; our pixels leave it free.
QImage ToQImage(const PixelImage& image) {
    QImage picture(image.width, image.height, QImage::Format_RGB32);
    for (int row = 0; row < image.height; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(row));
        const std::uint32_t* source =
            image.pixels.data() + static_cast<std::size_t>(row) * image.width;
        for (int column = 0; column < image.width; ++column)
            line[column] = source[column] | 0xFF000000u;
    }
    return picture;
}

}  // namespace

struct QtBackend::Window : WindowRecord {
    QPointer<QWidget> widget;
    std::map<int, int> qtTimers;  // our timer id -> Qt's
    QMetaObject::Connection destroyedConnection;
    // Opened by the first PresentPixels of a paint, closed when the paint ends.
    std::unique_ptr<QPainter> painter;
    // Last size announced with Resize: Qt holds back resize events of hidden
    // widgets until they are shown, so SetClientSize announces those itself.
    QSize announcedSize{-1, -1};
};

// Routes the Qt events of every window with a handle into the procedure chain
// (as an event filter on its widget), and owns the Qt timers of all windows.
class QtBackend::Toolkit : public QObject, public WindowToolkit {
  public:
    explicit Toolkit(WindowRegistry& windows) : windows_(windows) {}

    static std::unique_ptr<Window> MakeRecord(QWidget* widget) {
        auto window = std::make_unique<Window>();
        window->native = static_cast<const QObject*>(widget);
        window->widget = widget;
        return window;
    }

    std::unique_ptr<WindowRecord> Create(WindowRecord* parent, int width, int height) override {
        QWidget* parentWidget = nullptr;
        if (parent != nullptr) {
            parentWidget = Of(*parent).widget;
            if (parentWidget == nullptr)
                return nullptr;
        }
        auto* widget = new QWidget(parentWidget);
        widget->resize(width, height);
        return MakeRecord(widget);
    }

    bool Attach(WindowRecord& record) override {
        Window& window = Of(record);
        const WindowHandle handle = window.handle;
        window.destroyedConnection =
            QObject::connect(window.widget, &QObject::destroyed, this, [this, handle] {
                // Qt deleted the widget (for example with its parent): the
                // procedure hears Destroy while the properties still exist,
                // then the handle dies.
                if (WindowRecord* dying = windows_.Find(handle)) {
                    Of(*dying).widget = nullptr;
                    windows_.Deliver(handle, Message{MessageKind::Destroy, 0, 0});
                    windows_.Forget(handle);
                }
            });
        window.widget->installEventFilter(this);
        // A child made by CreateWindow shows with its parent, from the start.
        if (window.owned && window.widget->parentWidget() != nullptr)
            window.widget->show();
        return true;
    }

    void Detach(WindowRecord& record) override {
        Window& window = Of(record);
        QObject::disconnect(window.destroyedConnection);
        if (window.widget)
            window.widget->removeEventFilter(this);
    }

    void Destroy(WindowRecord& record) override {
        const WindowHandle handle = record.handle;
        windows_.Deliver(handle, Message{MessageKind::Destroy, 0, 0});
        WindowRecord* still = windows_.Find(handle);  // the procedure may have destroyed it
        if (still == nullptr)
            return;
        QPointer<QWidget> widget = Of(*still).widget;
        // Children with handles of their own hear Destroy through their
        // destroyed signal when the widget goes.
        windows_.Forget(handle);
        delete widget.data();
    }

    Size ClientSize(const WindowRecord& record) const override {
        const QWidget* widget = Of(record).widget;
        return widget == nullptr ? Size{} : Size{widget->width(), widget->height()};
    }

    bool Resize(WindowRecord& record, int width, int height) override {
        const WindowHandle handle = record.handle;
        QPointer<QWidget> widget = Of(record).widget;
        if (widget == nullptr)
            return false;
        widget->resize(width, height);
        // A visible widget has had its resize event (and the procedure with it,
        // which may have destroyed the window) by now.
        WindowRecord* still = windows_.Find(handle);
        if (still != nullptr && widget != nullptr && !widget->isVisible())
            Announce(Of(*still), QSize(width, height));
        return true;
    }

    bool Invalidate(WindowRecord& record,
                    bool /*eraseBackground: Qt always repaints whole*/) override {
        QWidget* widget = Of(record).widget;
        if (widget == nullptr)
            return false;
        widget->update();
        return true;
    }

    bool Present(WindowRecord& record, int x, int y, const PixelImage& image) override {
        Window& window = Of(record);
        // Qt only lets a widget be painted on inside its paint event.
        if (!window.painting || window.widget == nullptr)
            return false;
        if (image.width == 0 || image.height == 0)
            return true;
        if (!window.painter)
            window.painter = std::make_unique<QPainter>(window.widget.data());
        window.painter->drawImage(x, y, ToQImage(image));
        return true;
    }

    bool StartTimer(WindowRecord& record, int timerId, std::uint32_t periodMillis) override {
        const int qtId = startTimer(
            static_cast<int>(std::min<std::uint32_t>(periodMillis, INT32_MAX)), Qt::PreciseTimer);
        if (qtId == 0)
            return false;
        Of(record).qtTimers[timerId] = qtId;
        ticks_[qtId] = {record.handle, timerId};
        return true;
    }

    void StopTimer(WindowRecord& record, int timerId) override {
        std::map<int, int>& qtTimers = Of(record).qtTimers;
        auto found = qtTimers.find(timerId);
        if (found == qtTimers.end())
            return;
        killTimer(found->second);
        ticks_.erase(found->second);
        qtTimers.erase(found);
    }

    bool SetClipboardImage(PixelImage image) override {
        if (image.width == 0 || image.height == 0)
            return false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr)
            return false;
        clipboard->setImage(ToQImage(image));
        return true;
    }

    bool OpenWebAddress(const std::string& address) override {
        QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            return false;
        return QDesktopServices::openUrl(url);
    }

    static Window& Of(WindowRecord& window) { return static_cast<Window&>(window); }
    static const Window& Of(const WindowRecord& window) {
        return static_cast<const Window&>(window);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint && event->type() != QEvent::Resize)
            return false;
        const WindowHandle handle = windows_.HandleOf(watched);
        WindowRecord* window = windows_.Find(handle);
        if (window == nullptr || Of(*window).widget == nullptr)
            return false;
        if (event->type() == QEvent::Resize) {
            Announce(Of(*window), static_cast<QResizeEvent*>(event)->size());
            return false;
        }
        window = windows_.DeliverPaint(handle);
        // The procedure may have destroyed its own window while painting.
        if (window == nullptr)
            return true;
        Of(*window).painter.reset();
        // A Paint that reached the default procedure lets the widget draw itself.
        return !window->paintLeftToDefault;
    }

    void timerEvent(QTimerEvent* event) override {
        auto found = ticks_.find(event->timerId());
        if (found == ticks_.end())
            return;
        const auto [handle, timerId] = found->second;
        windows_.Deliver(handle, Message{MessageKind::Timer, timerId, 0});
    }

  private:
    void Announce(Window& window, QSize size) {
        if (window.announcedSize == size)
            return;
        window.announcedSize = size;
        windows_.Deliver(window.handle, Message{MessageKind::Resize, size.width(), size.height()});
    }

    WindowRegistry& windows_;
    std::map<int, std::pair<WindowHandle, int>> ticks_;  // Qt timer id -> (window, our id)
};

QtBackend::QtBackend() : WindowRegistry(std::make_unique<Toolkit>(*this)) {}

QtBackend::~QtBackend() {
    std::vector<QPointer<QWidget>> ownedTopLevel;
    for (WindowHandle handle : Handles()) {
        const Window& window = Toolkit::Of(*Find(handle));
        if (window.owned && window.widget != nullptr && window.widget->parentWidget() == nullptr)
            ownedTopLevel.push_back(window.widget);
    }
    ForgetAll();
    // Their children go with them.
    for (QPointer<QWidget>& widget : ownedTopLevel) delete widget.data();
}

WindowHandle QtBackend::AdoptWidget(QWidget* widget) {
    return widget == nullptr ? 0 : Add(Toolkit::MakeRecord(widget));
}

QWidget* QtBackend::GetWidget(WindowHandle handle) const {
    const WindowRecord* window = Find(handle);
    return window == nullptr ? nullptr : Toolkit::Of(*window).widget.data();
}

}  // namespace clickvane::ui
