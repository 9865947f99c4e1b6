// Payload subcommands of clickvane-qr: `clickvane-qr wifi --ssid Home --wpa
// --key secret -t png -o wifi.png`. Each subcommand is named after a payload
// builder and takes its arguments as named options; what it does not know is
// left for the usual options, and the built text is then encoded like TEXT.
#pragma once

#include <string>
#include <vector>

namespace clickvane::qrtool {

struct PayloadCommand {
    bool matched = false;           // args[0] names a subcommand
    bool ok = false;                // its own options were all valid
    bool help = false;              // --help was given: `text` is the subcommand's help
    bool printPayload = false;      // print the built text instead of encoding it
    std::string text;               // the built payload (or the help text)
    std::string error;              // one line, for a usage error
    std::vector<std::string> rest;  // the arguments left for the usual options
};

// Looks at args (without the program name); matched is false when args[0]
// is not a subcommand name, and nothing else is set then.
PayloadCommand ParsePayloadCommand(const std::vector<std::string>& args);

// The list of subcommands for the program's --help.
std::string PayloadCommandsHelp();

}  // namespace clickvane::qrtool
