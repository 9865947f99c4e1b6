// The parts of platform/os that need no system call: address texts, the
// route-table reader, the order of the address list and what a listen
// probe's error number means.
#include "platform/os/listen_errors.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace clickvane::os {

namespace {

// Turns raw system data into answers by pure computation on its arguments, so it behaves alike on
// both platforms. The text of the route table yields the default interface's name, which
// OrderAddresses then uses to rank the addresses before FormatIPv4 writes them out.
// ListenRefusalOf is separate: it compares a code from TryListen with the platform's
// kListenErrorNumbers.
constexpr unsigned kRouteFlagUp = 0x0001;  // RTF_UP in /proc/net/route

// Eight digits are the 32 bits of a route field. strtoul stops quietly at the first character it
// cannot use, so the end check is what rejects "12G".
bool ParseHex(const std::string& text, unsigned long& value) {
    if (text.empty() || text.size() > 8)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 16);
    return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

std::string FormatIPv4(std::uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
           "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string DefaultRouteInterface(std::string_view procNetRoute) {
    std::istringstream in{std::string(procNetRoute)};
    std::string line;
    std::getline(in, line);  // column titles
    std::string best;
    unsigned long bestMetric = ULONG_MAX;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >>
              mask))
            continue;
        unsigned long destValue = 0, flagValue = 0, maskValue = 0;
        if (!ParseHex(destination, destValue) || !ParseHex(flags, flagValue) ||
            !ParseHex(mask, maskValue))
            continue;
        if (destValue != 0 || maskValue != 0 || (flagValue & kRouteFlagUp) == 0)
            continue;
        char* end = nullptr;
        errno = 0;
        unsigned long metricValue = std::strtoul(metric.c_str(), &end, 10);
        if (errno != 0 || end != metric.c_str() + metric.size())
            continue;
        // The empty test admits the first route whatever its metric. The strict comparison keeps
        // the earlier of two routes with equal metrics.
        if (best.empty() || metricValue < bestMetric) {
            best = iface;
            bestMetric = metricValue;
        }
    }
    return best;
}

std::vector<std::string> OrderAddresses(const std::vector<InterfaceAddress>& addresses,
                                        std::string_view defaultInterface) {
    std::vector<const InterfaceAddress*> usable;
    for (const auto& a : addresses) {
        // 127/8 counts as loopback even on an interface not flagged so.
        if (a.up && !a.loopback && (a.address >> 24) != 127 && a.address != 0)
            usable.push_back(&a);
    }
    // The sort must be stable, as addresses of one interface compare equal and have to keep their
    // order.
    std::stable_sort(
        usable.begin(), usable.end(), [&](const InterfaceAddress* x, const InterfaceAddress* y) {
            bool xd = !defaultInterface.empty() && x->interfaceName == defaultInterface;
            bool yd = !defaultInterface.empty() && y->interfaceName == defaultInterface;
            // Exactly one of the two is on the default interface, so it wins regardless of index:
            // default eth1 with index 3 comes before eth0 with index 2.
            if (xd != yd)
                return xd;
            return x->interfaceIndex < y->interfaceIndex;
        });
    std::vector<std::string> result;
    for (const auto* a : usable) {
        std::string text = FormatIPv4(a->address);
        // An address found on two interfaces stays at its first, best-ranked place.
        if (std::find(result.begin(), result.end(), text) == result.end())
            result.push_back(text);
    }
    if (result.empty())
        result.push_back("127.0.0.1");
    return result;
}

ListenRefusal ListenRefusalOf(int systemError) {
    const detail::ListenErrorNumbers& n = detail::kListenErrorNumbers;
    if (systemError == 0)
        return ListenRefusal::None;
    if (systemError == n.inUse)
        return ListenRefusal::InUse;
    if (systemError == n.noPrivilege[0] || systemError == n.noPrivilege[1])
        return ListenRefusal::NeedsPrivilege;
    return ListenRefusal::Other;
}

}  // namespace clickvane::os
