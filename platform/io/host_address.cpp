// The lookup itself is the same on every platform; host_address_posix.cpp and
// host_address_win.cpp only say how the system's resolver is made ready.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include "platform/io/host_address.h"
#include "platform/io/host_address_platform.h"

namespace clickvane::io {

std::string ResolveIPv4(const std::string& name) {
    in_addr probe{};
    if (inet_pton(AF_INET, name.c_str(), &probe) == 1)
        return name;
    ResolverSession session;
    if (!session.ready())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string text;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        char buf[INET_ADDRSTRLEN] = {};
        auto* sa = reinterpret_cast<sockaddr_in*>(found->ai_addr);
        if (inet_ntop(AF_INET, &sa->sin_addr, buf, sizeof buf) != nullptr)
            text = buf;
    }
    if (found != nullptr)
        freeaddrinfo(found);
    return text;
}

}  // namespace clickvane::io
