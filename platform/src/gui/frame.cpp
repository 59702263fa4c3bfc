/*
 * Derives stable viewport ids from text keys and converts premultiplied sRGB bytes to
 * straight-alpha ImGui colours.
 */
#include "platform/gui/types.hpp"

#include <algorithm>
#include <cmath>

namespace plat::gui {

ViewportId viewport_id(std::string_view key) {
    // Unseeded 64-bit FNV-1a, so a key gives the same id in every run.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h == root_viewport ? 1 : h;
}

namespace {
double to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double to_srgb(double l) {
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}
} // namespace

ImU32 colour_from_premultiplied(int r, int g, int b, int a) {
    // Leaving here keeps the division by alpha below from meeting zero.
    if (a <= 0) return IM_COL32(0, 0, 0, 0);
    const double alpha = std::min(a, 255) / 255.0;
    auto un = [alpha](int c) {
        // Alpha is divided out in linear light: 128 at alpha 128 gives 175, not 255.
        double l = to_linear(std::clamp(c, 0, 255) / 255.0) / alpha;
        return int(std::lround(to_srgb(std::min(l, 1.0)) * 255.0));
    };
    return IM_COL32(un(r), un(g), un(b), std::min(a, 255));
}

} // namespace plat::gui
