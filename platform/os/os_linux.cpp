// platform/os on Linux: getifaddrs and /proc/net/route, /proc/self/exe,
// POSIX file modes and ownership, posix_spawn.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/os/os.h"

// Answers the questions of os.h with POSIX calls and two entries under /proc. Failed system calls
// mostly show as an empty text, false, -1 or kNoFile. The address list is only gathered here and
// ranked by OrderAddresses. IsPrivateDirectory is the gate that both UserTempDirectory and
// UserDataDirectory put their candidates through. File handles are plain descriptors, owned by the
// caller from OpenFileForReading until CloseFile.
extern char** environ;

namespace clickvane::os {

std::vector<std::string> LocalIPv4Addresses() {
    std::vector<InterfaceAddress> list;
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) == 0) {
        for (ifaddrs* p = head; p != nullptr; p = p->ifa_next) {
            // An interface without an address has a null ifa_addr, and an interface is listed once
            // per address, so entries of other families are passed over.
            if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET ||
                p->ifa_name == nullptr)
                continue;
            InterfaceAddress a;
            a.interfaceName = p->ifa_name;
            a.interfaceIndex = if_nametoindex(p->ifa_name);
            const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            // The kernel gives network byte order; the 127/8 test and FormatIPv4 need host order.
            a.address = ntohl(sin->sin_addr.s_addr);
            // An interface that is switched on but has no link, such as an unplugged cable, lacks
            // IFF_RUNNING and counts as down.
            a.up = (p->ifa_flags & IFF_UP) != 0 && (p->ifa_flags & IFF_RUNNING) != 0;
            a.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
            list.push_back(std::move(a));
        }
        freeifaddrs(head);
    }
    std::string routes;
    {
        std::ifstream in("/proc/net/route");
        std::ostringstream text;
        // If the file cannot be read, routes stays empty, no interface is preferred and the order
        // falls back to the interface index.
        text << in.rdbuf();
        routes = text.str();
    }
    return OrderAddresses(list, DefaultRouteInterface(routes));
}

std::string ExecutableDirectory() {
    std::error_code ec;
    // The link holds the executable's full path, so the working directory and argv[0] play no
    // part.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return {};
    std::string dir = exe.parent_path().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

bool MakeDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The final state decides, since create_directories also returns false when the directory was
    // already there.
    return std::filesystem::is_directory(path, ec);
}

bool IsRealDirectory(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, where stat would report its target.
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
    struct stat st {};
    // stat follows links, so unlike IsRealDirectory this accepts a link to a directory. Creating
    // an entry needs both write and search permission on the directory.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return false;
    // Mode 0755 passes, as 0755 & 0022 is 0; mode 0775 leaves 0020 and is refused.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string UserTempDirectory() {
    auto trimmed = [](std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    };
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        // A relative value is skipped because its meaning would change with the working directory.
        if (value != nullptr && value[0] == '/' && IsPrivateDirectory(value))
            return trimmed(value);
    }
    std::string own = "/tmp/clickvane-" + std::to_string(geteuid());
    // mkdir never follows a link at the last component; an existing entry is
    // accepted only after the same ownership checks.
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateDirectory(own) ? own : std::string{};
}

bool WriteFileNoFollow(const std::string& path, std::string_view bytes) {
    // Truncation waits until the checks below have passed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // A hard link or a special file planted under the name is not written through.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    if (ok && ftruncate(fd, 0) != 0)
        ok = false;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // write may take only part of the data, so done marks where the next call goes on.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero counts as failure too, or the loop might never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (close(fd) != 0)
        ok = false;
    return ok;
}

int RunHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) {
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken once argvText is complete: a later push_back could move the strings
    // and leave them dangling. argvText must also outlive the spawn.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    bool ready = true;
    // The opens run in the child, each putting the null device on the given descriptor. A failure
    // is only noted in ready, so that actions is still destroyed below.
    for (int fd : {0, 1, 2}) {
        int flags = fd == 0 ? O_RDONLY : O_WRONLY;
        if (posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0) != 0)
            ready = false;
    }
    if (!workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str()) != 0)
        ready = false;
    pid_t pid = -1;
    int rc =
        ready ? posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) : -1;
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A program that exits with 3 gives 3; one killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UserDataDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateDirectory(runtime))
        return runtime;
    return {};
}

FileHandle OpenFileForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kNoFile;
    struct stat st {};
    // The check is made on the open descriptor, so it holds for the very file that will be read,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

std::int64_t FileLength(FileHandle file) {
    struct stat st {};
    if (file == kNoFile || ::fstat(static_cast<int>(file), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::vector<std::uint8_t> ReadFileAt(FileHandle file, std::int64_t offset, std::size_t want) {
    std::vector<std::uint8_t> buf(want);
    ssize_t n = -1;
    if (file != kNoFile && offset >= 0) {
        do {
            // pread takes its own offset and leaves the descriptor's position alone, so reads do
            // not depend on one another.
            n = ::pread(static_cast<int>(file), buf.data(), want, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
    }
    // Cuts the buffer to what was read: offset 90 in a 100-byte file with want 50 gives 10 bytes.
    // An n still at -1 gives an empty result.
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

void CloseFile(FileHandle file) {
    if (file != kNoFile)
        ::close(static_cast<int>(file));
}

}  // namespace clickvane::os
