// The platform-free parts of platform/os: address texts, the route table
// reader and the order of the address list; and the list this machine gives,
// which every platform checks the same way.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os/os.h"

namespace clickvane::os {
namespace {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(FormatIPv4, WritesEachByteWithoutLeadingZeros) {
    EXPECT_EQ(FormatIPv4(Ip(127, 0, 0, 1)), "127.0.0.1");
    EXPECT_EQ(FormatIPv4(Ip(192, 168, 1, 5)), "192.168.1.5");
    EXPECT_EQ(FormatIPv4(Ip(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_EQ(FormatIPv4(0), "0.0.0.0");
}

TEST(DefaultRouteInterface, PicksTheUpDefaultRouteWithTheLowestMetric) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "down0\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"
        "eth1\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    EXPECT_EQ(DefaultRouteInterface(table), "eth1");
}

TEST(DefaultRouteInterface, EmptyOrMalformedTablesGiveNoInterface) {
    const char* cases[] = {
        "",
        "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n",
        "Iface\tDestination\n eth0\t00000000\t0101A8C0\n",
        "Iface\nbad0\tZZZZZZZZ\t0101A8C0\t0003\t0\t0\t0\t00000000\n",
        "Iface\nbad1\t00000000\t0101A8C0\t0003\t0\t0\tnotanumber\t00000000\n",
        "Iface\nnet0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n",
    };
    for (const char* c : cases) EXPECT_EQ(DefaultRouteInterface(c), "") << c;
}

TEST(OrderAddresses, DefaultRouteFirstThenInterfaceOrderNeverLoopback) {
    std::vector<InterfaceAddress> list = {
        {"lo", 1, Ip(127, 0, 0, 1), true, true},
        {"eth0", 2, Ip(10, 0, 0, 2), true, false},
        {"docker0", 4, Ip(172, 17, 0, 1), false, false},  // down
        {"wlan0", 3, Ip(192, 168, 43, 10), true, false},
        {"wlan0", 3, Ip(192, 168, 44, 10), true, false},
        {"tun0", 5, Ip(100, 64, 0, 1), true, false},
    };
    EXPECT_EQ(
        OrderAddresses(list, "wlan0"),
        (std::vector<std::string>{"192.168.43.10", "192.168.44.10", "10.0.0.2", "100.64.0.1"}));
    // Without a default route: interface index order, whatever order the list came in.
    EXPECT_EQ(OrderAddresses(list, ""), (std::vector<std::string>{"10.0.0.2", "192.168.43.10",
                                                                  "192.168.44.10", "100.64.0.1"}));
    // A default route through an interface that has no usable address changes nothing.
    EXPECT_EQ(OrderAddresses(list, "ppp9"), OrderAddresses(list, ""));
}

TEST(OrderAddresses, OnlyLoopbackOrNothingGivesTheLoopbackTextAlone) {
    const std::vector<std::string> loopback = {"127.0.0.1"};
    EXPECT_EQ(OrderAddresses({}, ""), loopback);
    EXPECT_EQ(OrderAddresses({{"lo", 1, Ip(127, 0, 0, 1), true, true}}, "lo"), loopback);
    EXPECT_EQ(OrderAddresses({{"eth0", 2, Ip(10, 1, 1, 1), false, false}}, ""), loopback);
    // A 127/8 address on a non-loopback interface is still not reachable by a phone.
    EXPECT_EQ(OrderAddresses({{"dummy0", 7, Ip(127, 0, 1, 1), true, false}}, ""), loopback);
}

TEST(LocalIPv4Addresses, GivesAtLeastOneDottedAddressAndNoLoopbackBesideOthers) {
    auto list = LocalIPv4Addresses();
    ASSERT_FALSE(list.empty());
    for (const auto& a : list) {
        EXPECT_EQ(std::count(a.begin(), a.end(), '.'), 3) << a;
        if (list.size() > 1) {
            EXPECT_NE(a.rfind("127.", 0), 0u) << a;
        }
    }
}

}  // namespace
}  // namespace clickvane::os
