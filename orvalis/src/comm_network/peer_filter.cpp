/*
 * Decides whether a peer is admitted by testing its address against a list of prefix ranges.
 * Addresses and ranges are held as 16 bytes, IPv4 in its ::ffff:a.b.c.d form, so the comparison in
 * allowed16() serves both families, including an IPv4 peer seen through an IPv6 socket. Built-in
 * and added ranges both go through parse_range(); added items that do not parse are kept in
 * rejected_.
 */
#include "comm_network/peer_filter.hpp"

#include "comm/proxy.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace orvalis {
namespace {

constexpr int kV4Offset = 96; // prefix bits of ::ffff:0:0/96

std::array<uint8_t, 16> mapped_v4(const in_addr &a) {
    std::array<uint8_t, 16> out{};
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out.data() + 12, &a, 4);
    return out;
}

bool parse_prefix(const std::string &s, int max, int &out) {
    // Three digits at most keep the value under 1000, so the sum below cannot overflow.
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// Loopback, private and link-local ranges.
const char *const kDefaultRanges[] = {
    "127.0.0.0/8",    "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
    "169.254.0.0/16", "::1/128",    "fc00::/7",      "fe80::/10",
};

} // namespace

PeerFilter::PeerFilter(const std::string &extra) {
    for (const char *r : kDefaultRanges) {
        Range range;
        parse_range(r, range);
        ranges_.push_back(range);
    }
    add(extra);
}

PeerFilter PeerFilter::exactly(const std::string &ranges) {
    PeerFilter f;
    // The constructor has already added the default ranges. Once they are cleared, a list in which
    // nothing parses admits nobody.
    f.ranges_.clear();
    f.add(ranges);
    return f;
}

void PeerFilter::add(const std::string &extra) {
    for (const std::string &item : split_list_items(extra)) {
        Range range;
        if (parse_range(item, range))
            ranges_.push_back(range);
        else
            rejected_.push_back(item);
    }
}

bool PeerFilter::parse_range(const std::string &text, Range &out) {
    const size_t slash = text.find('/');
    const std::string addr = text.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    in_addr v4{};
    in6_addr v6{};
    int bits = 0;
    if (inet_pton(AF_INET, addr.c_str(), &v4) == 1) {
        if (slash == std::string::npos)
            bits = 32;
        else if (!parse_prefix(prefix, 32, bits))
            return false;
        out.net = mapped_v4(v4);
        out.prefix = kV4Offset + bits;
        return true;
    }
    if (inet_pton(AF_INET6, addr.c_str(), &v6) == 1) {
        if (slash == std::string::npos)
            bits = 128;
        else if (!parse_prefix(prefix, 128, bits))
            return false;
        std::memcpy(out.net.data(), &v6, 16);
        out.prefix = bits;
        return true;
    }
    return false;
}

bool PeerFilter::allowed16(const std::array<uint8_t, 16> &a) const {
    for (const Range &r : ranges_) {
        int bits = r.prefix;
        bool match = true;
        for (int i = 0; i < 16 && bits > 0 && match; ++i, bits -= 8) {
            const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
            match = (a[i] & mask) == (r.net[i] & mask);
        }
        if (match) return true;
    }
    return false;
}

bool PeerFilter::allowed(const sockaddr *peer) const {
    if (peer->sa_family == AF_INET) return allowed16(mapped_v4(reinterpret_cast<const sockaddr_in *>(peer)->sin_addr));
    if (peer->sa_family == AF_INET6) {
        std::array<uint8_t, 16> a{};
        std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_addr, 16);
        return allowed16(a);
    }
    return false;
}

bool PeerFilter::allowed(const std::string &address) const {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return allowed16(mapped_v4(v4));
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        std::array<uint8_t, 16> a{};
        std::memcpy(a.data(), &v6, 16);
        return allowed16(a);
    }
    return false;
}

} // namespace orvalis
