// Exit clean-up of the image folder: a two-line shell script in the user's own
// temporary directory removes the folder and then itself, run hidden and
// waited for, so the folder goes even when this process is past caring.
#pragma once

#include <string>
#include <string_view>

namespace clickvane {

inline constexpr std::string_view kCleanupScriptName = "Speed.sh";

// The text in single quotes for /bin/sh, every "'" written as '\'' so that no
// byte of the text can end the quoting.
std::string ShellQuote(std::string_view text);

// The two lines (no line end after the second): remove `folder` (with a "/"
// appended when it lacks one), then remove the script by its name, relative to
// the directory it runs in.
std::string CleanupScriptText(const std::string& folder);

// Removes `folder` through the script written to `tempDirectory`: nothing is
// written or run unless `folder` is a real directory. Waits for the script.
// True when the script ran and ended with status 0.
bool RemoveFolderThroughScript(const std::string& folder, const std::string& tempDirectory);

}  // namespace clickvane
