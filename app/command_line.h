// The program's command line: what the user (or a test) chose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/input/key_injector.h"

namespace clickvane {

struct CommandLine {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<int> port;
    std::optional<input::KeyBackend> keys;
    std::optional<input::KeyPair> keyPair;  // given: used and remembered for later runs
    std::optional<int> idleTimeoutSeconds;  // for tests: shorter idle time-out
    bool open = false;                      // also serve the routes without the secret
    bool classicPage = false;               // the one-line page instead of the remote page
    std::optional<int> clientLimit;         // connections per client address, 0: no limit
    std::string error;                      // non-empty: a usage error, exit status 2
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, ending with a line feed.
std::string UsageText();
// "clickvane 1.0.0", ending with a line feed.
std::string VersionText();

}  // namespace clickvane
