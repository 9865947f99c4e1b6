// The exit clean-up on Windows: Speed-PID-RANDOM.bat, run by cmd.exe in the
// temporary folder. A batch file is read in the code page of the console cmd.exe runs
// in, which for a new console is the OEM code page; a folder name that code
// page cannot spell is written as its short (8.3) form, which it can.
#include <windows.h>

#include "app/services/exit_cleanup.h"
#include "platform/os/os.h"
#include "platform/os/wide_text.h"

namespace clickvane {
namespace {

// The text in the batch file's code page, or empty when a character has no
// exact form there (no best-fit look-alikes: "∕" must not become "/").
std::string InBatchCodePage(const std::wstring& wide) {
    UINT codePage = GetOEMCP();
    if (codePage == CP_UTF8)
        return os::Narrow(wide);
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                     static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        text.data(), length, nullptr, &lossy);
    return lossy ? std::string{} : text;
}

std::string CommandInterpreter() {
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return os::Narrow(std::wstring(system, n) + L"\\cmd.exe");
}

}  // namespace

const std::string_view kCleanupScriptExtension = ".bat";

const std::string& CleanupScriptName() {
    static const std::string name = CleanupScriptNameFor(
        static_cast<unsigned long>(GetCurrentProcessId()), CleanupScriptRandomPart());
    return name;
}

std::string ScriptQuote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Inside double quotes cmd.exe takes & ^ | < > ( ) and blanks as they
        // are; "%" still starts a variable in a batch file unless doubled, and
        // "!" only would with delayed expansion, which the script runs without.
        if (c == '"' || c == '\r' || c == '\n' || c == '\0')
            return {};
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CleanupScriptText(const std::string& folder, std::string_view scriptName) {
    std::wstring wide = os::Widen(folder, true);
    if (wide.empty())
        return {};
    for (auto& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    if (wide.back() != L'\\')
        wide += L'\\';
    std::string spelled = InBatchCodePage(wide);
    if (spelled.empty()) {
        std::wstring shortForm(32768, L'\0');
        DWORD n =
            GetShortPathNameW(wide.c_str(), shortForm.data(), static_cast<DWORD>(shortForm.size()));
        if (n == 0 || n >= shortForm.size())
            return {};
        shortForm.resize(n);
        spelled = InBatchCodePage(shortForm);
        if (spelled.empty())
            return {};
    }
    std::string quotedFolder = ScriptQuote(spelled);
    if (quotedFolder.empty())
        return {};
    return "Rd /s /q " + quotedFolder + "\r\nDel /f /q " + ScriptQuote(scriptName);
}

bool RemoveFolderThroughScript(const std::string& folder, const std::string& tempDirectory,
                               const std::string& scriptName) {
    if (!os::IsRealDirectory(folder) || tempDirectory.empty())
        return false;
    std::string text = CleanupScriptText(folder, scriptName);
    std::string interpreter = CommandInterpreter();
    if (text.empty() || interpreter.empty())
        return false;
    std::string script = tempDirectory + "\\" + scriptName;
    if (!os::WriteFileNoFollow(script, text))
        return false;
    // The script is named relative to the folder it runs in, so the temporary
    // folder's own name never meets cmd.exe's parser; no AutoRun commands, no
    // delayed expansion.
    if (os::RunHiddenAndWait(interpreter, {"/d", "/v:off", "/c", scriptName}, tempDirectory) < 0) {
        return false;
    }
    return !os::IsRealDirectory(folder);
}

}  // namespace clickvane
