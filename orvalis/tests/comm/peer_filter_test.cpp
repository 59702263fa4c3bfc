/*
 * Checks which peer addresses the filter admits, first with its built-in ranges and then with a
 * setting that adds more. Addresses go in as text, IPv4 and IPv6 alike, and text that is no
 * address is expected to be denied.
 */
#include "comm_network/peer_filter.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

TEST(PeerFilter, DefaultRanges) {
    PeerFilter f;
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},       {"127.255.0.9", true},     {"10.1.2.3", true},     {"172.16.0.1", true},
        {"172.31.255.255", true},  {"172.32.0.1", false},     {"192.168.1.20", true}, {"169.254.7.7", true},
        {"8.8.8.8", false},        {"100.64.0.1", false},     {"192.169.0.1", false}, {"::1", true},
        {"fe80::1", true},         {"fd12::5", true},         {"2001:db8::1", false}, {"::ffff:192.168.1.2", true},
        {"::ffff:1.2.3.4", false}, {"not an address", false},
    };
    for (const auto &[addr, ok] : cases)
        EXPECT_EQ(f.allowed(std::string(addr)), ok) << addr;
}

TEST(PeerFilter, SettingWidensTheRanges) {
    // Mixes both separators and stray blanks. A bare address admits itself alone, and /40 is
    // rejected because an IPv4 prefix has at most 32 bits.
    PeerFilter f("203.0.113.0/24; 198.51.100.7 , 2001:db8::/32, nonsense, 1.2.3.4/40");
    EXPECT_TRUE(f.allowed(std::string("203.0.113.200")));
    EXPECT_FALSE(f.allowed(std::string("203.0.114.1")));
    EXPECT_TRUE(f.allowed(std::string("198.51.100.7")));
    EXPECT_FALSE(f.allowed(std::string("198.51.100.8")));
    EXPECT_TRUE(f.allowed(std::string("2001:db8:1::1")));
    EXPECT_TRUE(f.allowed(std::string("10.0.0.1")));
    EXPECT_EQ(f.rejected(), (std::vector<std::string>{"nonsense", "1.2.3.4/40"}));
    PeerFilter all("0.0.0.0/0");
    EXPECT_TRUE(all.allowed(std::string("8.8.8.8")));
}

} // namespace
} // namespace orvalis
