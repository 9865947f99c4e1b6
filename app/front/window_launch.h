// Opening the window from the program: on Linux through the window module,
// loaded only when a display can show it; on Windows directly.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"

namespace clickvane {

// Runs the program in its window and returns the exit status; or, when the
// window cannot be opened, returns nothing and says why (an empty reason when
// this build has no window at all), and the caller runs in the terminal.
std::optional<int> RunWindowIfPossible(const CommandLine& line, int argc, char** argv,
                                       std::string& why);

}  // namespace clickvane
