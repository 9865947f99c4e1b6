// platform/io: host names to IPv4 addresses for the listen address of a server.
#pragma once

#include <string>

namespace clickvane::io {

// `name` itself when it is a dotted IPv4 address; else the first IPv4 address
// the system's resolver gives for it; empty when there is none.
std::string ResolveIPv4(const std::string& name);

}  // namespace clickvane::io
