#include "gui/scope/waterfall.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvalis {

namespace {

struct Rgb {
    float r, g, b;
};

struct StopPalette {
    int segments;
    float k;
    std::array<float, 4> bounds;
    std::array<Rgb, 6> stops;
};

constexpr StopPalette kViridis{
    4,
    4.0f,
    {0.25f, 0.5f, 0.75f, 0},
    {{{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}, {0, 0, 0}}}};
constexpr StopPalette kMagma{
    5,
    5.0f,
    {0.2f, 0.4f, 0.6f, 0.8f},
    {{{0, 0, 4}, {28, 16, 68}, {87, 22, 116}, {148, 41, 112}, {221, 85, 70}, {252, 253, 191}}}};
constexpr StopPalette kInferno{
    5,
    5.0f,
    {0.2f, 0.4f, 0.6f, 0.8f},
    {{{0, 0, 4}, {31, 11, 72}, {87, 16, 110}, {143, 37, 98}, {221, 80, 41}, {252, 255, 164}}}};
constexpr StopPalette kPlasma{
    5,
    5.0f,
    {0.2f, 0.4f, 0.6f, 0.8f},
    {{{13, 8, 135}, {84, 2, 163}, {141, 12, 163}, {190, 52, 133}, {240, 114, 82}, {240, 249, 33}}}};

uint32_t channel(float c) {
    c = std::clamp(c, 0.0f, 255.0f);
    return static_cast<uint32_t>(c);
}

uint32_t word(float r, float g, float b) {
    return channel(r) | channel(g) << 8 | channel(b) << 16 | kOpaqueBlack;
}

uint32_t interpolate(const StopPalette &p, float v) {
    int seg = 0;
    float lower = 0.0f;
    for (int i = 0; i < p.segments - 1; ++i) {
        if (v >= p.bounds[i]) {
            seg = i + 1;
            lower = p.bounds[i];
        }
    }
    const float t = (v - lower) * p.k;
    const Rgb &a = p.stops[seg];
    const Rgb &b = p.stops[seg + 1];
    return word(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
}

uint32_t rainbow(float v) {
    if (v < 0.2f) return word(0, 0, (v * 5.0f) * 64.0f);
    if (v < 0.5f) {
        const float d = (v - 0.2f) * 3.33f;
        return word(0, 200.0f * d, 64.0f + static_cast<float>(static_cast<int>(100.0f * d)));
    }
    if (v < 0.8f) {
        const float t = (v - 0.5f) * 3.33f;
        return word(255.0f * t, 200.0f + static_cast<float>(static_cast<int>(55.0f * t)), 164.0f - 164.0f * t);
    }
    return word(255, ((v - 0.8f) * -5.0f) * 255.0f + 255.0f, 0);
}

void colour_row(const ScopeState &s, const uint8_t *bytes, size_t n, uint32_t *out) {
    for (size_t i = 0; i < n; ++i)
        out[i] = palette_color(s, bytes[i]);
}

} // namespace

void reset_waterfall_picture(ScopeState &s, size_t width, size_t height) {
    s.scope_waterfall_width = width;
    s.scope_waterfall_height = height;
    s.waterfall_pixels.assign(width * height, kOpaqueBlack);
    s.spectrum_smoothed.assign(width, 0);
    s.waterfall_dirty = true;
}

uint32_t palette_color_at(WaterfallPalette p, float v) {
    switch (p) {
    case palette::kRainbow: return rainbow(v);
    case palette::kViridis: return interpolate(kViridis, v);
    case palette::kIce: return word((v * v) * 180.0f, 240.0f * v, v * 205.0f + 50.0f);
    case palette::kMagma: return interpolate(kMagma, v);
    case palette::kInferno: return interpolate(kInferno, v);
    case palette::kPlasma: return interpolate(kPlasma, v);
    default: return word(255.0f * v, 255.0f * v, 255.0f * v);
    }
}

uint32_t palette_color(const ScopeState &s, uint8_t value) {
    float v = ((static_cast<float>(value) - s.scope_waterfall_offset) * s.scope_waterfall_gain) / 160.0f;
    // NaN (from a NaN threshold or contrast) colours as the bottom of the scale.
    v = (v > 0.0f) ? std::min(v, 1.0f) : 0.0f;
    return palette_color_at(s.scope_waterfall_palette, v);
}

void waterfall_fill_pixels(ScopeState &s) {
    const size_t w = s.scope_waterfall_width, h = s.scope_waterfall_height;
    if (w == 0 || h == 0 || s.waterfall_pixels.size() != w * h) {
        s.waterfall_dirty = true;
        return;
    }
    for (size_t r = 0; r < h; ++r) {
        uint32_t *row = s.waterfall_pixels.data() + r * w;
        if (r < s.waterfall_history.size() && s.waterfall_history[r].size() == w)
            colour_row(s, s.waterfall_history[r].data(), w, row);
        else
            std::fill(row, row + w, kOpaqueBlack);
    }
    s.waterfall_dirty = true;
}

void apply_scope_line(ScopeState &s, std::span<const uint8_t> line) {
    const size_t n = line.size();
    const size_t h = s.scope_waterfall_height;
    if (n == 0) return;
    if (n != s.scope_waterfall_width) {
        s.waterfall_pixels.assign(n * h, kOpaqueBlack);
        s.scope_waterfall_width = n;
        s.waterfall_history.clear();
    }
    if (s.spectrum_smoothed.size() != n) {
        s.spectrum_smoothed.assign(line.begin(), line.end());
    } else {
        for (size_t i = 0; i < n; ++i)
            s.spectrum_smoothed[i] = static_cast<uint8_t>((s.spectrum_smoothed[i] * 3u + line[i] + 2u) / 4u);
    }
    // A height of 0 keeps no history and no picture.
    if (h == 0) {
        s.waterfall_dirty = true;
        return;
    }
    const bool full = s.waterfall_history.size() >= h;
    s.waterfall_history.emplace_front(line.begin(), line.end());
    if (full) s.waterfall_history.pop_back();
    if (h >= 2) std::memmove(s.waterfall_pixels.data() + n, s.waterfall_pixels.data(), (h - 1) * n * sizeof(uint32_t));
    colour_row(s, line.data(), n, s.waterfall_pixels.data());
    s.waterfall_dirty = true;
}

} // namespace orvalis
