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

struct QtBackend::Window {
    WindowHandle handle = 0;
    QPointer<QWidget> widget;
    bool owned = false;  // made by CreateWindow, so deleted by us
    WindowProcedure procedure = DefaultWindowProcedure;
    std::map<std::string, std::intptr_t, std::less<>> properties;
    std::map<int, std::pair<int, std::uint32_t>> timers;  // our timer id -> (Qt timer id, period)
    QMetaObject::Connection destroyedConnection;
    // Set while the procedure chain handles a Paint message of this window.
    bool inPaint = false;
    bool defaultPaint = false;
    std::unique_ptr<QPainter> painter;
    // Last size announced with Resize: Qt holds back resize events of hidden
    // widgets until they are shown, so SetClientSize announces those itself.
    QSize announcedSize{-1, -1};
};

// Routes the Qt events of every window with a handle into the procedure chain,
// and owns the Qt timers of all windows.
class QtBackend::Filter : public QObject {
  public:
    explicit Filter(QtBackend& backend) : backend_(backend) {}

    std::map<int, std::pair<WindowHandle, int>> timers;  // Qt timer id -> (window, our id)
    std::map<const QObject*, WindowHandle> handles;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint && event->type() != QEvent::Resize)
            return false;
        auto found = handles.find(watched);
        if (found == handles.end())
            return false;
        WindowHandle handle = found->second;
        Window* window = backend_.Find(handle);
        if (window == nullptr || window->widget == nullptr)
            return false;
        if (event->type() == QEvent::Resize) {
            backend_.AnnounceSize(*window, static_cast<QResizeEvent*>(event)->size());
            return false;
        }
        window->inPaint = true;
        window->defaultPaint = false;
        window->procedure(handle, Message{MessageKind::Paint, 0, 0});
        // The procedure may have destroyed its own window while painting.
        window = backend_.Find(handle);
        if (window == nullptr)
            return true;
        window->painter.reset();
        window->inPaint = false;
        // A Paint that reached the default procedure lets the widget draw itself.
        return !window->defaultPaint;
    }

    void timerEvent(QTimerEvent* event) override {
        auto found = timers.find(event->timerId());
        if (found == timers.end())
            return;
        auto [handle, timerId] = found->second;
        if (Window* window = backend_.Find(handle)) {
            window->procedure(handle, Message{MessageKind::Timer, timerId, 0});
        }
    }

  private:
    QtBackend& backend_;
};

QtBackend::QtBackend() : filter_(std::make_unique<Filter>(*this)) {}

QtBackend::~QtBackend() {
    // Windows outlive the backend only as plain widgets: no procedure runs for
    // them any more. Our own top-level widgets go with us (children go with them).
    std::vector<QPointer<QWidget>> ownedTopLevel;
    for (auto& [handle, window] : windows_) {
        QObject::disconnect(window->destroyedConnection);
        for (auto& [ourId, timer] : window->timers) filter_->killTimer(timer.first);
        if (window->widget) {
            window->widget->removeEventFilter(filter_.get());
            if (window->owned && window->widget->parentWidget() == nullptr) {
                ownedTopLevel.push_back(window->widget);
            }
        }
    }
    windows_.clear();
    for (QPointer<QWidget>& widget : ownedTopLevel) delete widget.data();
}

QtBackend::Window* QtBackend::Find(WindowHandle window) const {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.get();
}

void QtBackend::Forget(WindowHandle handle) {
    auto found = windows_.find(handle);
    if (found == windows_.end())
        return;
    Window& window = *found->second;
    QObject::disconnect(window.destroyedConnection);
    for (auto& [ourId, timer] : window.timers) {
        filter_->killTimer(timer.first);
        filter_->timers.erase(timer.first);
    }
    if (window.widget)
        window.widget->removeEventFilter(filter_.get());
    for (auto it = filter_->handles.begin(); it != filter_->handles.end();) {
        it = it->second == handle ? filter_->handles.erase(it) : std::next(it);
    }
    windows_.erase(found);
}

WindowHandle QtBackend::AdoptWidget(QWidget* widget) {
    if (widget == nullptr)
        return 0;
    auto known = filter_->handles.find(widget);
    if (known != filter_->handles.end())
        return known->second;
    // Handles count up from an odd base so that they are never 0, never look
    // like small integers of other kinds, and are not reused within a run.
    if (nextHandle_ == 0)
        nextHandle_ = 0x10001;
    WindowHandle handle = nextHandle_;
    nextHandle_ += 2;
    auto window = std::make_unique<Window>();
    window->handle = handle;
    window->widget = widget;
    window->destroyedConnection = QObject::connect(widget, &QObject::destroyed, [this, handle] {
        // Qt deleted the widget (for example with its parent): the procedure
        // hears Destroy while the properties still exist, then the handle dies.
        if (Window* dying = Find(handle)) {
            dying->widget = nullptr;
            dying->procedure(handle, Message{MessageKind::Destroy, 0, 0});
            Forget(handle);
        }
    });
    filter_->handles[widget] = handle;
    widget->installEventFilter(filter_.get());
    windows_[handle] = std::move(window);
    return handle;
}

QWidget* QtBackend::GetWidget(WindowHandle window) const {
    Window* found = Find(window);
    return found == nullptr ? nullptr : found->widget.data();
}

std::size_t QtBackend::WindowCount() const {
    return windows_.size();
}

std::optional<std::uint32_t> QtBackend::TimerPeriod(WindowHandle handle, int timerId) const {
    Window* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->timers.find(timerId);
    if (found == window->timers.end())
        return std::nullopt;
    return found->second.second;
}

WindowHandle QtBackend::CreateWindow(WindowHandle parent, int width, int height) {
    if (width < 0 || height < 0)
        return 0;
    QWidget* parentWidget = nullptr;
    if (parent != 0) {
        parentWidget = GetWidget(parent);
        if (parentWidget == nullptr)
            return 0;
    }
    auto* widget = new QWidget(parentWidget);
    widget->resize(width, height);
    WindowHandle handle = AdoptWidget(widget);
    Find(handle)->owned = true;
    if (parentWidget != nullptr)
        widget->show();
    return handle;
}

bool QtBackend::DestroyWindow(WindowHandle handle) {
    Window* window = Find(handle);
    if (window == nullptr)
        return false;
    window->procedure(handle, Message{MessageKind::Destroy, 0, 0});
    window = Find(handle);  // the procedure may have destroyed it already
    if (window == nullptr)
        return true;
    QPointer<QWidget> widget = window->widget;
    // Children with handles of their own hear Destroy through their destroyed
    // signal when the widget goes.
    Forget(handle);
    delete widget.data();
    return true;
}

bool QtBackend::IsWindow(WindowHandle window) const {
    return Find(window) != nullptr;
}

Size QtBackend::GetClientSize(WindowHandle handle) const {
    QWidget* widget = GetWidget(handle);
    if (widget == nullptr)
        return {};
    return {widget->width(), widget->height()};
}

bool QtBackend::SetClientSize(WindowHandle handle, int width, int height) {
    QWidget* widget = GetWidget(handle);
    if (widget == nullptr || width < 0 || height < 0)
        return false;
    widget->resize(width, height);
    if (!widget->isVisible())
        AnnounceSize(*Find(handle), QSize(width, height));
    return true;
}

void QtBackend::AnnounceSize(Window& window, QSize size) {
    if (window.announcedSize == size)
        return;
    window.announcedSize = size;
    window.procedure(window.handle, Message{MessageKind::Resize, size.width(), size.height()});
}

bool QtBackend::SetProperty(WindowHandle handle, std::string_view name, std::intptr_t value) {
    Window* window = Find(handle);
    if (window == nullptr || name.empty())
        return false;
    window->properties.insert_or_assign(std::string(name), value);
    return true;
}

std::optional<std::intptr_t> QtBackend::GetProperty(WindowHandle handle,
                                                    std::string_view name) const {
    Window* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->properties.find(name);
    if (found == window->properties.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::intptr_t> QtBackend::RemoveProperty(WindowHandle handle, std::string_view name) {
    Window* window = Find(handle);
    if (window == nullptr)
        return std::nullopt;
    auto found = window->properties.find(name);
    if (found == window->properties.end())
        return std::nullopt;
    std::intptr_t value = found->second;
    window->properties.erase(found);
    return value;
}

WindowProcedure QtBackend::GetWindowProcedure(WindowHandle handle) const {
    Window* window = Find(handle);
    return window == nullptr ? nullptr : window->procedure;
}

WindowProcedure QtBackend::SetWindowProcedure(WindowHandle handle, WindowProcedure procedure) {
    Window* window = Find(handle);
    if (window == nullptr || procedure == nullptr)
        return nullptr;
    WindowProcedure previous = window->procedure;
    window->procedure = procedure;
    return previous;
}

std::intptr_t QtBackend::DefaultProcedure(WindowHandle handle, const Message& message) {
    Window* window = Find(handle);
    if (window != nullptr && message.kind == MessageKind::Paint && window->inPaint) {
        window->defaultPaint = true;
    }
    return 0;
}

bool QtBackend::Invalidate(WindowHandle handle,
                           bool /*eraseBackground: Qt always repaints whole*/) {
    QWidget* widget = GetWidget(handle);
    if (widget == nullptr)
        return false;
    widget->update();
    return true;
}

bool QtBackend::PresentPixels(WindowHandle handle, int x, int y, const PixelImage& image) {
    Window* window = Find(handle);
    // Qt only lets a widget be painted on inside its paint event.
    if (window == nullptr || window->widget == nullptr || !window->inPaint || !image.IsValid()) {
        return false;
    }
    if (image.width == 0 || image.height == 0)
        return true;
    QImage picture = ToQImage(image);
    if (!window->painter)
        window->painter = std::make_unique<QPainter>(window->widget.data());
    window->painter->drawImage(x, y, picture);
    return true;
}

bool QtBackend::SetTimer(WindowHandle handle, int timerId, std::uint32_t periodMillis) {
    Window* window = Find(handle);
    if (window == nullptr)
        return false;
    auto running = window->timers.find(timerId);
    if (running != window->timers.end()) {
        filter_->killTimer(running->second.first);
        filter_->timers.erase(running->second.first);
        window->timers.erase(running);
    }
    if (periodMillis == 0)
        return true;
    int qtId = filter_->startTimer(
        static_cast<int>(std::min<std::uint32_t>(periodMillis, INT32_MAX)), Qt::PreciseTimer);
    if (qtId == 0)
        return false;
    window->timers[timerId] = {qtId, periodMillis};
    filter_->timers[qtId] = {handle, timerId};
    return true;
}

bool QtBackend::SetClipboardImage(PixelImage image) {
    if (!image.IsValid() || image.width == 0 || image.height == 0)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    QImage picture = ToQImage(image);
    clipboard->setImage(picture);
    return true;
}

bool QtBackend::OpenWebAddress(const std::string& address) {
    if (address.empty())
        return false;
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace clickvane::ui
