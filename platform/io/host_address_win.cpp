// The resolver needs Windows Sockets started; the start is counted and undone
// at the end of the lookup.
#include <winsock2.h>

#include "platform/io/host_address_platform.h"

namespace clickvane::io {

ResolverSession::ResolverSession() {
    WSADATA data;
    ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

ResolverSession::~ResolverSession() {
    if (ready_)
        WSACleanup();
}

}  // namespace clickvane::io
