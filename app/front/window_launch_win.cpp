#include "app/front/window_launch.h"

#include "app/front/window_main.h"
#include "app/front/window_texts.h"

namespace clickvane {

// The Win32 window is part of the program itself.
std::optional<int> RunWindowIfPossible(const CommandLine& line, int argc, char** argv,
                                       std::string& why) {
    std::string reason;
    if (!HasDisplay(reason)) {
        why = input::ComposeMessage(Texts().noDisplayForWindow, {reason});
        return std::nullopt;
    }
    return RunWindow(line, argc, argv);
}

}  // namespace clickvane
