// The terminal front end: runs the controller's start-up, prints the address
// and its QR code, drives the command timer and the connection watcher on the
// calling thread, and on SIGINT or SIGTERM runs the exit clean-up.
#pragma once

#include "app/command_line.h"

namespace clickvane {

// The exit status of the program.
int RunHeadless(const CommandLine& line);

}  // namespace clickvane
