#pragma once
// Which network peers the bridge serves: loopback, private and link-local
// addresses, plus the ranges an operator adds in the settings.
#include <array>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace orvalis {

class PeerFilter {
public:
    // Default ranges plus each item of `extra` ("a.b.c.d", "a.b.c.d/n", IPv6
    // likewise), separated by ';' or ','. Items that do not parse are skipped
    // and listed in rejected().
    explicit PeerFilter(const std::string &extra = {});
    // Only the given ranges, without the default ones.
    static PeerFilter exactly(const std::string &ranges);

    bool allowed(const sockaddr *peer) const;
    // The same for a numeric address text without port.
    bool allowed(const std::string &address) const;
    const std::vector<std::string> &rejected() const { return rejected_; }

private:
    struct Range {
        std::array<uint8_t, 16> net{}; // IPv4 as ::ffff:a.b.c.d
        int prefix = 0;                // over the 128 bits
    };
    void add(const std::string &ranges);
    static bool parse_range(const std::string &text, Range &out);
    bool allowed16(const std::array<uint8_t, 16> &a) const;

    std::vector<Range> ranges_;
    std::vector<std::string> rejected_;
};

} // namespace orvalis
