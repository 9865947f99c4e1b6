#include "app/window_launch.h"

#include "app/window_main.h"

namespace clickvane {

// The Win32 window is part of the program itself.
std::optional<int> RunWindowIfPossible(const CommandLine& line, int argc, char** argv,
                                       std::string& why) {
    std::string reason;
    if (!HasDisplay(reason)) {
        why = "no display for the window (" + reason + ")";
        return std::nullopt;
    }
    return RunWindow(line, argc, argv);
}

}  // namespace clickvane
