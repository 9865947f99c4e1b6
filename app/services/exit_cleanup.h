// Exit clean-up of the image folder: a two-line script in the user's own
// temporary directory removes the folder and then itself, run hidden and
// waited for, so the folder goes even when this process is past caring.
// Linux: Speed.sh run by /bin/sh. Windows: Speed.bat run by cmd.exe, its text
// in the code page a new console reads batch files in.
#pragma once

#include <string>
#include <string_view>

namespace clickvane {

// "Speed.sh" on Linux, "Speed.bat" on Windows.
extern const std::string_view kCleanupScriptName;

// The text quoted for the script's interpreter so that no byte of it can end
// the quoting or be expanded. Linux: in single quotes for /bin/sh, every "'"
// written as '\''. Windows: in double quotes for a batch file, every "%"
// doubled; empty for a text with a double quote, a line break or a zero byte,
// none of which a Windows path can hold.
std::string ScriptQuote(std::string_view text);

// The two lines (no line end after the second): remove `folder` (with a
// separator appended when it lacks one), then remove the script by its name,
// relative to the directory it runs in. Empty when the folder cannot be
// written into a script.
std::string CleanupScriptText(const std::string& folder);

// Removes `folder` through the script written to `tempDirectory`: nothing is
// written or run unless `folder` is a real directory. Waits for the script.
// True when the script ran and the folder is gone.
bool RemoveFolderThroughScript(const std::string& folder, const std::string& tempDirectory);

}  // namespace clickvane
