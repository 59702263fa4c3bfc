/*
 * Supplies the window table's starting geometry and formats hertz as megahertz using integers
 * only.
 */
#include "gui/app/app.hpp"

#include <charconv>

namespace orvalis {

std::array<WindowGeometry, kWindowCount> WindowsState::default_geometry() {
    std::array<WindowGeometry, kWindowCount> g{};
    for (size_t i = 0; i < kWindowCount; ++i)
        g[i] = {kWindowInfos[i].width, kWindowInfos[i].height, kWindowInfos[i].x, kWindowInfos[i].y};
    return g;
}

std::string frequency_mhz_text(uint64_t hz) {
    char buf[32];
    char *end = std::to_chars(buf, buf + 20, hz / 1000000).ptr;
    *end++ = '.';
    uint64_t hz_part = hz % 1000000;
    // Filling from the right keeps leading zeros: 7005000 leaves 5000, written as 005000, giving
    // "7.005000".
    for (int i = 5; i >= 0; --i, hz_part /= 10)
        end[i] = static_cast<char>('0' + hz_part % 10);
    return std::string(buf, end + 6);
}

} // namespace orvalis
