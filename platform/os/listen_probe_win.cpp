// Why a port cannot be listened on, on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "platform/os/listen_errors.h"
#include "platform/os/os.h"

namespace clickvane::os {

// Tries a real bind and listen on a TCP socket and returns the Winsock error code. ListenRefusalOf
// sorts that code by the numbers defined here, and SystemErrorText turns it into UTF-8 text. Each
// probe starts and ends its own Winsock use, so it needs no set-up by the caller.
void RemoveOwnTempDirectoryIfEmpty() {}

// One Windows code covers refused access, so it fills both places of the pair.
const detail::ListenErrorNumbers detail::kListenErrorNumbers{WSAEADDRINUSE, {WSAEACCES, WSAEACCES}};

int TryListen(const std::string& ipv4Address, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // The range check catches what the cast above hides: port 65537 would become 1.
    if (port < 1 || port > 65535 || inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1)
        return WSAEINVAL;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return WSASYSNOTREADY;
    int error = 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
    } else {
        // With exclusive use the bind fails when another socket already holds the port, even one
        // that allows address reuse.
        BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on);
        // The error is fetched before closesocket, which could replace it.
        if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(s, 1) != 0)
            error = WSAGetLastError();
        closesocket(s);
    }
    WSACleanup();
    return error;
}

std::string SystemErrorText(int systemError) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0 && text != nullptr) {
        // Cuts the sentence ending, so "Access is denied.\r\n" becomes "Access is denied".
        while (length > 0 &&
               (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.'))
            --length;
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes,
                                nullptr, nullptr);
    }
    if (text != nullptr)
        LocalFree(text);
    // A code without a system message still gives a text, such as "error 12345".
    return utf8.empty() ? "error " + std::to_string(systemError) : utf8;
}

}  // namespace clickvane::os
