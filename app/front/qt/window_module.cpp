// The window module's entry: the Qt application around the main window, given
// the platforms the program found usable (Qt's -platform option, which takes
// precedence over QT_QPA_PLATFORM and is not inherited by child processes).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/front/window_main.h"
#include "app/front/qt/window_module.h"
#include "app/front/window_texts.h"

extern "C" __attribute__((visibility("default"))) int clickvane_window_run(
    const clickvane::WindowModuleCall* call) {
    using namespace clickvane;
    if (call == nullptr || call->version != kWindowModuleVersion ||
        call->commandLineSize != sizeof(CommandLine) || call->line == nullptr ||
        call->platforms == nullptr || call->argc < 1 || call->argv == nullptr)
        return kWindowModuleMismatch;
    // The module keeps its own copy of the texts' state: the user's language here too.
    SetLanguage(UserLanguage());
    std::vector<char*> arguments{call->argv[0], const_cast<char*>("-platform"),
                                 const_cast<char*>(call->platforms)};
    arguments.insert(arguments.end(), call->argv + 1, call->argv + call->argc);
    arguments.push_back(nullptr);
    try {
        return RunWindow(*call->line, static_cast<int>(arguments.size() - 1), arguments.data());
    } catch (const std::exception& error) {
        std::string what = std::string(Texts().windowFailed) + ": " + error.what();
        std::fprintf(stderr, "%s\n", input::ComposeMessage(Texts().programError, {what}).c_str());
    } catch (...) {
        std::fprintf(stderr, "%s\n",
                     input::ComposeMessage(Texts().programError, {Texts().windowFailed}).c_str());
    }
    return 1;
}
