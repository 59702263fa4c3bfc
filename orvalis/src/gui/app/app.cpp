#include "gui/app/app.hpp"

#include <cstdio>

namespace orvalis {

std::array<WindowGeometry, kWindowCount> WindowsState::default_geometry() {
    std::array<WindowGeometry, kWindowCount> g{};
    for (size_t i = 0; i < kWindowCount; ++i)
        g[i] = {kWindowInfos[i].width, kWindowInfos[i].height, kWindowInfos[i].x, kWindowInfos[i].y};
    return g;
}

std::string frequency_mhz_text(uint64_t hz) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(hz / 1000000),
                  static_cast<unsigned long long>(hz % 1000000));
    return buf;
}

} // namespace orvalis
