#include "app/front/window_launch.h"

namespace clickvane {

// A build without the window always runs in the terminal.
std::optional<int> RunWindowIfPossible(const CommandLine&, int, char**, std::string& why) {
    why.clear();
    return std::nullopt;
}

}  // namespace clickvane
