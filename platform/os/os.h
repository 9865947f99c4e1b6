// platform/os: the operating-system services the application needs, one
// implementation per platform (os_linux.cpp, os_win.cpp) behind one interface.
//
// What it does: lists the host's IPv4 addresses (default-route interface first),
// finds the executable's directory, creates directories, finds a temporary
// directory that only this user can write to, writes a file without following
// links, and starts a program with no terminal or window and waits for it.
// Texts are UTF-8 on both platforms; on Windows they cross the system boundary
// as wide strings, so folders with any characters (Chinese user names) work.
// What it does not: no host-name lookup (addresses come from the interfaces),
// no hidden attribute, no path translation of separators (Windows accepts "/"
// beside "\"; the paths it returns use "\").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane::os {

// One IPv4 address of one interface, as the interface list gives it.
struct InterfaceAddress {
    std::string interfaceName;
    unsigned interfaceIndex = 0;  // kernel interface index; the list is ordered by it
    std::uint32_t address = 0;    // host byte order
    bool up = false;
    bool loopback = false;
};

// Dotted decimal text of a host-order IPv4 address, e.g. 0x7F000001 -> "127.0.0.1".
std::string FormatIPv4(std::uint32_t address);

// The interface that carries the default IPv4 route in the text of
// /proc/net/route (lowest metric wins among up default routes); empty if none.
std::string DefaultRouteInterface(std::string_view procNetRoute);

// Orders addresses the way a phone is most likely to reach the host: those of
// the default-route interface first, then the other up non-loopback interfaces
// by interface index (the order within one interface kept), never a loopback
// address; when none is left the single text "127.0.0.1".
std::vector<std::string> OrderAddresses(const std::vector<InterfaceAddress>& addresses,
                                        std::string_view defaultInterface);

// The live list ordered by OrderAddresses. Linux: getifaddrs and the default
// route of /proc/net/route. Windows: GetAdaptersAddresses, the interface
// GetBestInterface picks for an address outside every local network first.
std::vector<std::string> LocalIPv4Addresses();

// The directory holding the running executable, without a trailing separator;
// empty when it cannot be found (/proc/self/exe, GetModuleFileNameW).
std::string ExecutableDirectory();

// Creates a directory and its missing parents. True when it exists afterwards.
bool MakeDirectories(const std::string& path);

// True when `path` is a directory (a symbolic link to one does not count).
bool IsRealDirectory(const std::string& path);

// True when this process may create files in the directory.
bool IsWritableDirectory(const std::string& path);

// A directory owned by this user that no other user can write to. Linux:
// $TMPDIR or $XDG_RUNTIME_DIR when either qualifies, else a private directory
// /tmp/clickvane-<uid> created with mode 0700 (and checked when it exists).
// Windows: the user's temporary folder (GetTempPathW), which lives in the
// user's profile. Empty when none qualifies. No trailing separator.
std::string UserTempDirectory();

// Removes the private directory UserTempDirectory makes when nothing is left
// in it (Linux: /tmp/clickvane-<uid>); a directory taken from the environment
// is never touched. Windows: nothing to do, the profile's folder stays.
void RemoveOwnTempDirectoryIfEmpty();

// Why a listening TCP socket could not be had.
enum class ListenRefusal { None, InUse, NeedsPrivilege, Other };
// The refusal a bind's system error code means: errno on Linux (EADDRINUSE,
// EACCES), the socket error on Windows (WSAEADDRINUSE, WSAEACCES); 0 is None.
ListenRefusal ListenRefusalOf(int systemError);
// Binds and listens on an IPv4 TCP socket at address:port as a server does
// (address reuse on Linux, exclusive use on Windows) and closes it again:
// the system error code, 0 when the port could be had.
int TryListen(const std::string& ipv4Address, int port);
// The system's text for an error code.
std::string SystemErrorText(int systemError);

// A folder for this user's own data of the program, without a trailing
// separator: Linux: $XDG_RUNTIME_DIR when it is a private directory; Windows:
// the local application data folder (%LOCALAPPDATA%). Empty when there is none.
std::string UserDataDirectory();

// Checks one candidate for UserTempDirectory: a real directory (not a link)
// owned by this user, not writable by group or others. Windows: a real
// directory (no reparse point) this process can create files in; who else may
// is the folder's access list's business (the profile's temporary folder
// admits its user alone).
bool IsPrivateDirectory(const std::string& path);

// Writes `bytes` to `path`, creating or truncating it (mode 0600 on Linux), and
// refuses when `path` is a symbolic link or other reparse point, a directory or
// a file with more than one name. True when every byte was written.
bool WriteFileNoFollow(const std::string& path, std::string_view bytes);

// Starts `program` with `arguments` (argv[1..]) in `workingDirectory` with
// standard input, output and error on the null device and no window, and waits
// without a time limit until it ends. The exit status, or -1 when it could not
// be started or did not exit normally. On Windows the arguments are quoted so
// that the program's C runtime reads them back unchanged.
int RunHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory);

// An open file: a descriptor on Linux, a HANDLE on Windows (the same values
// the I/O layer's file sends take).
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Opens a regular file for reading, others left free to read, write and delete
// it. kNoFile when the path names no regular file that could be opened.
FileHandle OpenFileForReading(const std::string& path);
// The file's length now (it may have grown or shrunk since it was opened); -1
// on error.
std::int64_t FileLength(FileHandle file);
// Up to `want` bytes from `offset`; empty at the end, for a negative offset or
// on error.
std::vector<std::uint8_t> ReadFileAt(FileHandle file, std::int64_t offset, std::size_t want);
void CloseFile(FileHandle file);

}  // namespace clickvane::os
