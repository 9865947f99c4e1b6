// What the window tests share: the Qt backend with the desktop's opener
// replaced by a record, a scan of what the window shows, named children, and a
// fixture that opens the main window over a controller serving on 127.0.0.1
// from a private folder, in the language it is given.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/front/qt/main_window.h"
#include "platform/input/key_injector.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/app/window_test_support.h"

namespace clickvane::testing_window {

using RecordingQtBackend = RecordingBackend<ui::QtBackend>;

// The image as zbarimg reads it, framed by a white quiet zone.
inline std::string Scan(const QImage& shot, const std::filesystem::path& folder) {
    QImage framed(shot.width() + 40, shot.height() + 40, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(20, 20, shot);
    std::filesystem::path file = folder / "shot.png";
    framed.save(QString::fromStdString(file.string()));
    std::string command = "zbarimg --quiet --raw '" + file.string() + "' 2>/dev/null";
    std::string decoded;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) decoded.append(buffer, n);
        pclose(pipe);
    }
    while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
    return decoded;
}

template <typename T>
T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromUtf8(name));
}

// `Base` is ::testing::Test or a parameterized test; the derived fixture calls
// Begin from its SetUp with the language of the windows.
template <typename Base>
class WindowFixture : public Base, protected WindowTestState<ui::QtBackend, MainWindow> {
  protected:
    void Begin(Language language) {
        char pattern[] = "/tmp/clickvane-window-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        // As in the program: the window keeps painting while the server starts and stops.
        Enter(language, &MainWindow::PumpMessages, made);
    }
    void TearDown() override { Leave(); }

    // The main window over a controller that lists `addresses` as the LAN's.
    void Open(std::vector<std::string> addresses) {
        controller_ = std::make_unique<RemoteController>(keys_, Options(std::move(addresses)));
        controller_->SetKeyTargetSource([this] { return keyTarget_; });
        window_ = std::make_unique<MainWindow>(*controller_, backend_);
        window_->Create();
    }

    // What the controller's key target source answers.
    std::optional<os::KeyTarget> keyTarget_;
};

}  // namespace clickvane::testing_window
