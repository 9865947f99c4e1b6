// The window as a module loaded at run time: the call the program makes into
// it. The program and its module come from one build; the version and the size
// of the command line guard against a module left over from another one.
#pragma once

#include <cstddef>

#include "app/command_line.h"

namespace clickvane {

inline constexpr int kWindowModuleVersion = 1;
// The module's file name, beside the program or in kWindowModuleInstallDir
// relative to the program's folder.
inline constexpr char kWindowModuleFile[] = "clickvane-window.so";
inline constexpr char kWindowModuleInstallDir[] = "../lib/clickvane";
inline constexpr char kWindowModuleEntry[] = "clickvane_window_run";
// What the entry returns when the call does not fit the module.
inline constexpr int kWindowModuleMismatch = -1;

struct WindowModuleCall {
    int version = kWindowModuleVersion;
    std::size_t commandLineSize = sizeof(CommandLine);
    const CommandLine* line = nullptr;
    // Qt's platforms to try, best first, joined by ';'.
    const char* platforms = nullptr;
    int argc = 0;
    char** argv = nullptr;
};

// Runs the window until it is closed and returns the exit status, or
// kWindowModuleMismatch.
using WindowModuleEntry = int (*)(const WindowModuleCall*);

}  // namespace clickvane
