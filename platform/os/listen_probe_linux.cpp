// Why a port cannot be listened on, and the clean-up of the private temporary
// directory, on Linux.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/listen_errors.h"
#include "platform/os/os.h"

namespace clickvane::os {

void RemoveOwnTempDirectoryIfEmpty() {
    // rmdir takes only an empty directory, and only this user's own name.
    std::string own = "/tmp/clickvane-" + std::to_string(geteuid());
    rmdir(own.c_str());
}

// Binding a port below 1024 without the capability is EACCES; some security
// modules say EPERM.
const detail::ListenErrorNumbers detail::kListenErrorNumbers{EADDRINUSE, {EACCES, EPERM}};

int TryListen(const std::string& ipv4Address, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 1 || port > 65535 || inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1)
        return EINVAL;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int error = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0)
        error = errno;
    close(fd);
    return error;
}

std::string SystemErrorText(int systemError) {
    return std::strerror(systemError);
}

}  // namespace clickvane::os
