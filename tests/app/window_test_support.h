// What the window tests of both toolkits share: a ui backend whose desktop
// opener only records (a link pressed in a test opens nothing), the state a
// window test sets up and puts back (language, ui backend, pump, a private
// folder, the controller and the window), and the names of the two languages
// for tests run in each.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/front/window_texts.h"
#include "app/remote/remote_controller.h"
#include "net/tcp/tcp_server.h"
#include "platform/input/key_injector.h"
#include "platform/ui/ui.h"

namespace clickvane::testing_window {

template <typename Backend>
class RecordingBackend : public Backend {
  public:
    bool OpenWebAddress(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

// The language, the ui backend and the pump for one test, with a private
// folder (`root`, made here with run/ and tmp/ in it) for the controller's
// pictures and scripts; Leave puts everything back and removes the folder.
template <typename Backend, typename Window>
class WindowTestState {
  protected:
    void Enter(Language language, PumpMessagesHook pump, std::filesystem::path root) {
        previousLanguage_ = CurrentLanguage();
        SetLanguage(language);
        previous_ = ui::InstallBackend(&backend_);
        SetPumpMessagesHook(pump);
        root_ = std::move(root);
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::create_directories(root_ / "tmp");
    }
    void Leave() {
        window_.reset();
        controller_.reset();
        ui::InstallBackend(previous_);
        SetPumpMessagesHook(nullptr);
        SetLanguage(previousLanguage_);
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    // A controller serving on 127.0.0.1 from the private folder, that lists
    // `addresses` as the LAN's.
    ControllerOptions Options(std::vector<std::string> addresses) const {
        ControllerOptions options;
        options.documentRoot = (root_ / "run").string();
        options.tempDirectory = (root_ / "tmp").string();
        options.localAddresses = std::move(addresses);
        options.listenAddress = "127.0.0.1";
        options.stopPauseMillis = 0;
        return options;
    }

    RecordingBackend<Backend> backend_;
    ui::UiBackend* previous_ = nullptr;
    Language previousLanguage_ = Language::Chinese;
    input::RecordingKeyInjector keys_;
    std::filesystem::path root_;
    std::unique_ptr<RemoteController> controller_;
    std::unique_ptr<Window> window_;
};

inline std::string LanguageName(const ::testing::TestParamInfo<Language>& info) {
    return info.param == Language::Chinese ? "Chinese" : "English";
}

}  // namespace clickvane::testing_window
