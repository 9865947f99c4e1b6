// Exit clean-up of the image folder: a two-line script in the user's own
// temporary directory removes the folder and then itself, run hidden and
// waited for, so the folder goes even when this process is past caring.
// Linux: Speed-PID-RANDOM.sh run by /bin/sh. Windows: Speed-PID-RANDOM.bat run
// by cmd.exe, its text in the code page a new console reads batch files in.
// Each instance has a script name of its own, so that instances stopping at
// the same moment never overwrite or remove each other's script.
#pragma once

#include <chrono>
#include <random>
#include <string>
#include <string_view>

namespace clickvane {

// ".sh" on Linux, ".bat" on Windows.
extern const std::string_view kCleanupScriptExtension;

// "Speed-" + process id + "-" + a random number + the extension: this
// instance's script, the same for the whole run.
const std::string& CleanupScriptName();
// The name for a process id and a random number.
inline std::string CleanupScriptNameFor(unsigned long processId, unsigned long random) {
    return "Speed-" + std::to_string(processId) + "-" + std::to_string(random) +
           std::string(kCleanupScriptExtension);
}
// A number below 10^9 for the name: the process id alone may come back after
// a restart, and a script a crashed instance left must never be taken for
// this one's. The system's random device; the clock where it has none.
inline unsigned long CleanupScriptRandomPart() {
    try {
        std::random_device device;
        return static_cast<unsigned long>(device()) % 1000000000UL;
    } catch (...) {
        return static_cast<unsigned long>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) %
               1000000000UL;
    }
}

// The text quoted for the script's interpreter so that no byte of it can end
// the quoting or be expanded. Linux: in single quotes for /bin/sh, every "'"
// written as '\''. Windows: in double quotes for a batch file, every "%"
// doubled; empty for a text with a double quote, a line break or a zero byte,
// none of which a Windows path can hold.
std::string ScriptQuote(std::string_view text);

// The two lines (no line end after the second): remove `folder` (with a
// separator appended when it lacks one), then remove the script by its name
// `scriptName`, relative to the directory it runs in. Empty when the folder
// cannot be written into a script.
std::string CleanupScriptText(const std::string& folder, std::string_view scriptName);

// Removes `folder` through the script `scriptName` (this instance's unless
// told otherwise) written to `tempDirectory`: nothing is written or run
// unless `folder` is a real directory. Waits for the script. True when the
// script ran and the folder is gone.
bool RemoveFolderThroughScript(const std::string& folder, const std::string& tempDirectory,
                               const std::string& scriptName = CleanupScriptName());

}  // namespace clickvane
