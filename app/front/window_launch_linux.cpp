/*
 * Picks the platforms that can show a window, loads the window module with dlopen, looks up its
 * entry function and calls it with the command line. A step that fails before the entry runs fills
 * why and returns nothing, so the caller can go on in the terminal, and so does an entry that
 * returns kWindowModuleMismatch. Any other status from the entry is the exit status of the
 * program.
 */
#include "app/front/window_launch.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "app/front/qt/window_module.h"
#include "app/front/window_probe.h"
#include "app/front/window_texts.h"

#ifndef CLICKVANE_QT_PLATFORMS_DIR
#error "CLICKVANE_QT_PLATFORMS_DIR names the folder of Qt's platform plugins"
#endif

namespace clickvane {
namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the length it returns.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string program(path, static_cast<std::size_t>(length));
    auto slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

// The module beside the program (the build tree), else where the install puts it.
void* OpenWindowModule(std::string& why) {
    std::string folder = ProgramFolder();
    std::string errors;
    for (const std::string& path :
         {folder + "/" + kWindowModuleFile,
          folder + "/" + kWindowModuleInstallDir + "/" + kWindowModuleFile}) {
        // A path that does not exist is passed over without a note, so errors stays empty only
        // when neither file is there. A module that exists but will not load leaves its dlerror
        // text instead.
        if (access(path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW resolves the module's functions here, where a missing one can still be reported
        // in why, and not at some later call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr)
            return module;
        const char* error = dlerror();
        errors = error != nullptr ? error : path;
    }
    why = errors.empty() ? input::ComposeMessage(Texts().windowModuleMissing,
                                                 {kWindowModuleFile, kWindowModuleInstallDir})
                         : errors;
    return nullptr;
}

}  // namespace

std::optional<int> RunWindowIfPossible(const CommandLine& line, int argc, char** argv,
                                       std::string& why) {
    WindowPlatforms choice =
        ChooseWindowPlatforms(ProcessWindowProbeInputs(CLICKVANE_QT_PLATFORMS_DIR));
    if (choice.platforms.empty()) {
        why = input::ComposeMessage(Texts().noDisplayForWindow, {choice.why});
        return std::nullopt;
    }
    std::string reason;
    void* module = OpenWindowModule(reason);
    if (module == nullptr) {
        why = input::ComposeMessage(Texts().windowCannotLoad, {reason});
        return std::nullopt;
    }
    auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, kWindowModuleEntry));
    if (entry == nullptr) {
        why = input::ComposeMessage(Texts().windowModuleNoEntry, {kWindowModuleEntry});
        return std::nullopt;
    }
    WindowModuleCall call;
    call.line = &line;
    call.platforms = choice.platforms.c_str();
    call.argc = argc;
    call.argv = argv;
    int status = entry(&call);
    if (status == kWindowModuleMismatch) {
        why = std::string(Texts().windowModuleMismatch);
        return std::nullopt;
    }
    // The module stays loaded: Qt's libraries are not made to be unloaded.
    return status;
}

}  // namespace clickvane
