/*
 * Writes two rm commands to a script in the temporary directory and has /bin/sh run it there, so
 * that the script's bare name resolves.
 */
#include "app/services/exit_cleanup.h"

#include <unistd.h>

#include "platform/os/os.h"

namespace clickvane {

const std::string_view kCleanupScriptExtension = ".sh";

const std::string& CleanupScriptName() {
    static const std::string name =
        CleanupScriptNameFor(static_cast<unsigned long>(getpid()), CleanupScriptRandomPart());
    return name;
}

std::string ScriptQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted += "'";
    return quoted;
}

std::string CleanupScriptText(const std::string& folder, std::string_view scriptName) {
    std::string withSlash = folder;
    if (withSlash.empty() || withSlash.back() != '/')
        withSlash.push_back('/');
    return "rm -rf -- " + ScriptQuote(withSlash) + "\nrm -f -- " + ScriptQuote(scriptName);
}

bool RemoveFolderThroughScript(const std::string& folder, const std::string& tempDirectory,
                               const std::string& scriptName) {
    if (!os::IsRealDirectory(folder) || tempDirectory.empty())
        return false;
    std::string script = tempDirectory + "/" + scriptName;
    if (!os::WriteFileNoFollow(script, CleanupScriptText(folder, scriptName)))
        return false;
    // The shell returns the status of its last command, the script's own removal, so a folder that
    // stayed shows only in the second check.
    return os::RunHiddenAndWait("/bin/sh", {script}, tempDirectory) == 0 &&
           !os::IsRealDirectory(folder);
}

}  // namespace clickvane
