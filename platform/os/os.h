// platform/os: the operating-system services the application needs, on Linux.
//
// What it does: lists the host's IPv4 addresses (default-route interface first),
// finds the executable's directory, creates directories, finds a temporary
// directory that only this user can write to, writes a file without following
// links, and starts a program with no terminal and waits for it.
// What it does not: no host-name lookup (addresses come from the interfaces),
// no hidden attribute (Linux has none), no path translation of backslashes (the
// callers here speak native paths).
#pragma once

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

// The live list: getifaddrs plus /proc/net/route, ordered by OrderAddresses.
std::vector<std::string> LocalIPv4Addresses();

// The directory holding the running executable, without a trailing slash;
// empty when /proc/self/exe cannot be read.
std::string ExecutableDirectory();

// Creates a directory and its missing parents. True when it exists afterwards.
bool MakeDirectories(const std::string& path);

// True when `path` is a directory (a symbolic link to one does not count).
bool IsRealDirectory(const std::string& path);

// True when this process may create files in the directory.
bool IsWritableDirectory(const std::string& path);

// A directory owned by this user that no other user can write to:
// $TMPDIR or $XDG_RUNTIME_DIR when either qualifies, else a private directory
// /tmp/clickvane-<uid> created with mode 0700 (and checked when it exists).
// Empty when none qualifies. No trailing slash.
std::string UserTempDirectory();

// Checks one candidate for UserTempDirectory: a real directory (not a link)
// owned by this user, not writable by group or others.
bool IsPrivateDirectory(const std::string& path);

// Writes `bytes` to `path`, creating or truncating it with mode 0600, and
// refuses when `path` is a symbolic link. True when every byte was written.
bool WriteFileNoFollow(const std::string& path, std::string_view bytes);

// Starts `program` with `arguments` (argv[1..]) in `workingDirectory` with
// standard input, output and error on /dev/null, and waits without a time limit
// until it ends. The exit status, or -1 when it could not be started or did not
// exit normally.
int RunHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory);

}  // namespace clickvane::os
