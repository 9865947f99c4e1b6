// platform/os on Windows: GetAdaptersAddresses and GetBestInterface, the wide
// file API (so that every path of any script works), CreateProcessW without a
// window. Texts are UTF-8 in the program and UTF-16 at the system boundary.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/os/os.h"
#include "platform/os/wide_text.h"

namespace clickvane::os {

// Converts between UTF-8 and UTF-16 and puts the wide Windows calls behind the interface of os.h.
// Paths from callers pass through ToPath, and those from the system come back through Narrow.
// Widen and Narrow first measure, then fill, and return an empty text when nothing can be
// converted; with strict, Widen fails on invalid bytes. The directory checks build on one another
// up to UserTempDirectory. File handles are Windows HANDLEs stored as integers, and the caller
// owns them until CloseFile.
std::wstring Widen(std::string_view utf8, bool strict) {
    if (utf8.empty())
        return {};
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    int length =
        MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    // The size is passed explicitly, so length counts no terminator and the text holds just the
    // converted bytes.
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

namespace {

// A UTF-8 text that does not survive the trip to UTF-16 (bytes that are not
// UTF-8) names no file.
bool ToPath(const std::string& utf8, std::wstring& wide) {
    if (utf8.empty())
        return false;
    wide = Widen(utf8);
    // If an invalid byte became a replacement character, the path would name a different file. The
    // comparison catches this, since the replacement comes back as three other bytes.
    return !wide.empty() && Narrow(wide) == utf8;
}

// Stops at three characters so that "C:\" keeps its separator; "C:" alone would mean the current
// directory of that drive. "C:\Temp\" becomes "C:\Temp".
void TrimSeparators(std::wstring& path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
}

DWORD Attributes(const std::string& path) {
    std::wstring wide;
    // An unusable text gives the same value as a missing file, so callers need only one test.
    if (!ToPath(path, wide))
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide.c_str());
}

// One argument quoted the way the C runtime's command-line parser (and
// CommandLineToArgvW) reads it back: backslashes are literal unless they come
// before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    // Without blanks or quotes the argument can go in as it is. An empty one must be quoted, or it
    // would vanish from the child's argument list.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubles the backslashes seen so far and adds one to escape the quote: one backslash
            // and a quote become three backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes before an ordinary character are written once each, so C:\my dir keeps
            // its single one.
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A handle on the null device that the child inherits.
HANDLE OpenNull(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An address outside every local network (TEST-NET-1, never routed): the
// interface the system would send it through carries the default route. Only
// the routing table is consulted; nothing is sent.
constexpr std::uint32_t kOutsideAddress = 0xC0000201;  // 192.0.2.1

}  // namespace

std::vector<std::string> LocalIPv4Addresses() {
    std::vector<InterfaceAddress> list;
    std::string defaultInterface;
    ULONG size = 16 * 1024;
    std::vector<std::uint8_t> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the size it needs in size, and the next round allocates that
    // much. Several rounds are allowed because the adapters can change in between; the limit keeps
    // the loop finite.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        rc = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    DWORD best = 0;
    // The call takes the address in network byte order. If it fails, defaultInterface stays empty
    // and the list is ordered by index alone.
    bool haveBest = GetBestInterface(htonl(kOutsideAddress), &best) == NO_ERROR;
    if (rc == NO_ERROR) {
        // The adapter records and the addresses they point to lie inside buffer, which must stay
        // unchanged during the walk. After a failed query the list stays empty, and OrderAddresses
        // supplies the loopback address.
        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
             adapter != nullptr; adapter = adapter->Next) {
            std::string name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
            if (haveBest && adapter->IfIndex == best)
                defaultInterface = name;
            for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
                 unicast = unicast->Next) {
                const sockaddr* sa = unicast->Address.lpSockaddr;
                if (sa == nullptr || sa->sa_family != AF_INET)
                    continue;
                InterfaceAddress a;
                a.interfaceName = name;
                a.interfaceIndex = adapter->IfIndex;
                // InterfaceAddress holds host byte order, while the socket address holds network
                // order.
                a.address = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
                a.up = adapter->OperStatus == IfOperStatusUp;
                a.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
                list.push_back(std::move(a));
            }
        }
    }
    return OrderAddresses(list, defaultInterface);
}

std::string ExecutableDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A cut-off path returns the full buffer size, so only a smaller n proves that the whole
        // path fitted.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        // The buffer doubles from 260 characters; after seven doublings it has 33280, and if that
        // is still too small the search ends.
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    path.resize(slash);
    TrimSeparators(path);
    return Narrow(path);
}

bool MakeDirectories(const std::string& path) {
    std::wstring wide;
    if (!ToPath(path, wide))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(wide), ec);
    // The attributes decide, not ec, so a directory that already existed counts as success.
    DWORD attrs = GetFileAttributesW(wide.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRealDirectory(const std::string& path) {
    DWORD attrs = Attributes(path);
    // Junctions and directory links carry the directory attribute as well, so the reparse bit has
    // to be tested separately.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsWritableDirectory(const std::string& path) {
    std::wstring wide;
    if (!ToPath(path, wide))
        return false;
    DWORD attrs = GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    // Access lists decide, and only trying tells: a probe file that goes
    // away with its handle.
    TrimSeparators(wide);
    std::wstring probe = wide + L"\\.clickvane-probe-" + std::to_wstring(GetCurrentProcessId()) +
                         L"-" + std::to_wstring(GetTickCount64());
    // CREATE_NEW fails if the name is taken, so the probe can never open an existing file and
    // delete it on close.
    HANDLE h = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool IsPrivateDirectory(const std::string& path) {
    // The order matters: the probe file is written only after the path has proved to be a real
    // directory and not a link.
    return IsRealDirectory(path) && IsWritableDirectory(path);
}

std::string UserTempDirectory() {
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // On success n is the length without the terminator. A larger value than the buffer is the
    // size that would have been needed, and buffer then holds no usable path.
    if (n == 0 || n > MAX_PATH + 1)
        return {};
    std::wstring path(buffer, n);
    TrimSeparators(path);
    std::string text = Narrow(path);
    return IsPrivateDirectory(text) ? text : std::string{};
}

bool WriteFileNoFollow(const std::string& path, std::string_view bytes) {
    std::wstring wide;
    if (!ToPath(path, wide))
        return false;
    // The reparse point itself is opened, never its target; truncation waits
    // until the checks below have passed.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // Tested on the open handle, so the answer holds for the file about to be written. More than
    // one link means that the data has another name elsewhere.
    bool ok =
        GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        info.nNumberOfLinks == 1;
    // SetFilePointer returns the new position, so 0 is success here. SetEndOfFile then cuts the
    // file at that point.
    if (ok)
        ok = SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(h) != 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // WriteFile counts in a DWORD, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
        // takes pieces of 1, 1 and 0.5 MiB.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        // A write that succeeds with zero bytes is treated as failure, as the loop would otherwise
        // make no progress.
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        done += written;
    }
    if (!CloseHandle(h))
        ok = false;
    return ok;
}

int RunHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) {
    std::wstring application;
    if (!ToPath(program, application))
        return -1;
    std::wstring line;
    // The program's own path comes first on the line, because the child's runtime reads the first
    // item as argv[0].
    AppendQuoted(line, application);
    for (const auto& argument : arguments) {
        line += L' ';
        AppendQuoted(line, Widen(argument));
    }
    std::wstring directory;
    if (!workingDirectory.empty() && !ToPath(workingDirectory, directory))
        return -1;

    HANDLE input = OpenNull(GENERIC_READ);
    HANDLE output = OpenNull(GENERIC_WRITE);
    // One of the two may have opened, so each is checked before it is closed.
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        return -1;
    }
    // The child inherits the two null handles and nothing else of ours.
    HANDLE inherited[2] = {input, output};
    SIZE_T listSize = 0;
    // This first call is expected to fail; it only stores the needed size in listSize.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<std::uint8_t> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    // The attribute list keeps a pointer to inherited and does not copy it, so the array has to
    // live until the list is deleted.
    bool haveList = listSize > 0 && InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                              sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    // The size is that of the extended structure, which EXTENDED_STARTUPINFO_PRESENT calls for.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (haveList) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the modifiable line.data(). Handle
    // inheritance must be TRUE for the null handles to reach the child. A null directory starts
    // the child in this process's own.
    BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                  nullptr, directory.empty() ? nullptr : directory.c_str(),
                                  &startup.StartupInfo, &process);
    if (haveList)
        DeleteProcThreadAttributeList(list);
    // A started child has its own copies of these handles, so ours can be closed whether or not
    // the start succeeded.
    CloseHandle(input);
    CloseHandle(output);
    if (!started)
        return -1;
    // The thread handle is not needed, but the process handle must stay open until the exit code
    // has been read.
    CloseHandle(process.hThread);
    DWORD code = 0;
    bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hProcess);
    // Codes above 0x7FFFFFFF come out negative: 0xC0000005 reads as -1073741819.
    return ended ? static_cast<int>(code) : -1;
}

std::string UserDataDirectory() {
    wchar_t* folder = nullptr;
    std::string text;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK &&
        folder != nullptr) {
        std::wstring path(folder);
        TrimSeparators(path);
        text = Narrow(path);
    }
    // The buffer must be released even when the call failed; CoTaskMemFree accepts null.
    CoTaskMemFree(folder);
    return text;
}

FileHandle OpenFileForReading(const std::string& path) {
    std::wstring wide;
    if (!ToPath(path, wide))
        return kNoFile;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return kNoFile;
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes and devices can be opened by name as well, so the type is checked on the handle before
    // it is given out.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return kNoFile;
    }
    // INVALID_HANDLE_VALUE is -1 as an integer, the same as kNoFile, so one test serves both
    // platforms.
    return reinterpret_cast<FileHandle>(h);
}

std::int64_t FileLength(FileHandle file) {
    LARGE_INTEGER size{};
    if (file == kNoFile || !GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size))
        return -1;
    return size.QuadPart;
}

std::vector<std::uint8_t> ReadFileAt(FileHandle file, std::int64_t offset, std::size_t want) {
    std::vector<std::uint8_t> buf(want);
    DWORD got = 0;
    // One call reads at most 1 GiB, which fits the DWORD count; a larger want returns fewer bytes
    // than asked for.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(want, 0x40000000u));
    if (file == kNoFile || offset < 0)
        return {};
    // A positioned read; the file position it moves is not used by anyone.
    OVERLAPPED at{};
    // The 64-bit offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    // With an explicit offset, a read starting at the end of the file fails instead of returning
    // zero bytes, so end and error both give an empty result.
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buf.data(), chunk, &got, &at))
        got = 0;
    buf.resize(got);
    return buf;
}

void CloseFile(FileHandle file) {
    if (file != kNoFile)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace clickvane::os
