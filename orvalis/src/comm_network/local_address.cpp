#include "comm/link.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace orvalis {
namespace {

std::string first_interface_address() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return "127.0.0.1";
    std::string found = "127.0.0.1";
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the
        // family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        char buf[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, buf, sizeof buf)) {
            found = buf;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

} // namespace

const std::string &local_ip_address() {
    static const std::string address = first_interface_address();
    return address;
}

} // namespace orvalis
