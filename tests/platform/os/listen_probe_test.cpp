// Why a port cannot be listened on: the system's error codes, and real
// sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"

namespace clickvane::os {
namespace {

TEST(ListenProbe, SystemErrorsNameTheirCause) {
    struct Case {
        int error;
        ListenRefusal refusal;
    } cases[] = {
        {0, ListenRefusal::None},
        {EADDRINUSE, ListenRefusal::InUse},
        {EACCES, ListenRefusal::NeedsPrivilege},
        {EPERM, ListenRefusal::NeedsPrivilege},
        {EADDRNOTAVAIL, ListenRefusal::Other},
        {EINVAL, ListenRefusal::Other},
        {EMFILE, ListenRefusal::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(ListenRefusalOf(c.error), c.refusal) << c.error;
}

TEST(ListenProbe, TriesThePortAsAServerWould) {
    // A listener of this test holds a port; the probe finds it in use.
    int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int port = ntohs(address.sin_port);

    EXPECT_EQ(TryListen("127.0.0.1", port), EADDRINUSE);
    close(held);
    EXPECT_EQ(TryListen("127.0.0.1", port), 0) << "free again once closed";
    // Nothing it could bind to.
    EXPECT_EQ(ListenRefusalOf(TryListen("not an address", port)), ListenRefusal::Other);
    EXPECT_EQ(ListenRefusalOf(TryListen("127.0.0.1", 0)), ListenRefusal::Other);
    EXPECT_EQ(ListenRefusalOf(TryListen("127.0.0.1", 70000)), ListenRefusal::Other);
    EXPECT_FALSE(SystemErrorText(EADDRINUSE).empty());
}

}  // namespace
}  // namespace clickvane::os
