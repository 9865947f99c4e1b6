// The terminal front end: runs the controller's start-up, prints the address
// and its QR code, drives the command timer and the connection watcher on the
// calling thread, and on SIGINT, SIGTERM or SIGHUP runs the exit clean-up.
#pragma once

#include <string>

#include "app/command_line.h"
#include "platform/os/focus.h"

namespace clickvane {

// The exit status of the program.
int RunHeadless(const CommandLine& line);

// The line that says where the keys go: the window's title, or a plea to
// click the slide show when the window is this program's own.
std::string KeyTargetLine(const os::KeyTarget& target);

}  // namespace clickvane
