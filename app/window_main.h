// The window front end of the program: the Qt application around MainWindow,
// with SIGINT and SIGTERM closing the window as its close button does.
#pragma once

#include "app/command_line.h"

namespace clickvane {

// True when there is a display to open the window on: a Qt platform chosen
// through QT_QPA_PLATFORM, a Wayland socket, or an X server that answers.
// Fills why with the reason when there is none.
bool HasDisplay(std::string& why);

// Runs the program in its window until the window is closed; the exit status.
int RunWindow(const CommandLine& line, int argc, char** argv);

}  // namespace clickvane
