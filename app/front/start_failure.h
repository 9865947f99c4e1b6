// Why the server did not start, said in the user's language.
#pragma once

#include <string>

#include "app/remote/remote_controller.h"

namespace clickvane {

// One line without its line end; empty when the server started. A refused
// port names its cause: in use (EADDRINUSE, WSAEADDRINUSE) apart from a
// missing privilege (EACCES, WSAEACCES), else the system's own words.
std::string DescribeStartFailure(const StartupResult& result);

}  // namespace clickvane
