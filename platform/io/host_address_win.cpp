#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/io/host_address.h"

namespace clickvane::io {

std::string ResolveIPv4(const std::string& name) {
    in_addr probe{};
    if (inet_pton(AF_INET, name.c_str(), &probe) == 1) return name;
    // The resolver needs Windows Sockets started; the start is counted and
    // undone at the end.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string text;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        char buf[INET_ADDRSTRLEN] = {};
        auto* sa = reinterpret_cast<sockaddr_in*>(found->ai_addr);
        if (inet_ntop(AF_INET, &sa->sin_addr, buf, sizeof buf) != nullptr) text = buf;
    }
    if (found != nullptr) freeaddrinfo(found);
    WSACleanup();
    return text;
}

}  // namespace clickvane::io
