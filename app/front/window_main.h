// The window front end of the program: the Qt (or Win32) application around
// MainWindow, with SIGINT, SIGTERM and SIGHUP closing the window as its close
// button does.
#pragma once

#include "app/command_line.h"

namespace clickvane {

#ifdef _WIN32
// True when there is a display to open the window on; fills why with the
// reason when there is none. (On Linux the program asks before it loads the
// window; see app/window_probe.h.)
bool HasDisplay(std::string& why);
#endif

// Runs the program in its window until the window is closed; the exit status.
int RunWindow(const CommandLine& line, int argc, char** argv);

}  // namespace clickvane
