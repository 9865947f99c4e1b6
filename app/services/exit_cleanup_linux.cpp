#include "app/services/exit_cleanup.h"

#include "platform/os/os.h"

namespace clickvane {

const std::string_view kCleanupScriptName = "Speed.sh";

std::string ScriptQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted += "'";
    return quoted;
}

std::string CleanupScriptText(const std::string& folder) {
    std::string withSlash = folder;
    if (withSlash.empty() || withSlash.back() != '/')
        withSlash.push_back('/');
    return "rm -rf -- " + ScriptQuote(withSlash) + "\nrm -f -- " + ScriptQuote(kCleanupScriptName);
}

bool RemoveFolderThroughScript(const std::string& folder, const std::string& tempDirectory) {
    if (!os::IsRealDirectory(folder) || tempDirectory.empty())
        return false;
    std::string script = tempDirectory + "/" + std::string(kCleanupScriptName);
    if (!os::WriteFileNoFollow(script, CleanupScriptText(folder)))
        return false;
    return os::RunHiddenAndWait("/bin/sh", {script}, tempDirectory) == 0 &&
           !os::IsRealDirectory(folder);
}

}  // namespace clickvane
