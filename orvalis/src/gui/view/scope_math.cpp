/*
 * Turns pointer positions on the scope into frequencies, and signal levels into colours. The
 * whole-Hz value and the text both come from cursor_frequency, so a click tunes to the frequency
 * that the readout shows. Colours are looked up in tables filled at first use, with direct
 * calculation for levels outside them.
 */
#include "gui/view/scope_math.hpp"

#include "gui/app/themes.hpp"
#include "gui/view_layout/theme_style.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace orvalis {

namespace {
double cursor_grid(uint32_t full_span_hz) {
    return full_span_hz <= 50'000 ? 100.0 : 1000.0;
}

uint8_t channel(float c) {
    // Clamped first, because converting a float outside 0..255 to a byte is undefined.
    return static_cast<uint8_t>(std::clamp(c, 0.0f, 255.0f));
}
} // namespace

std::string span_text(uint32_t full_span_hz) {
    char buf[40];
    if (full_span_hz % 2000 == 0)
        std::snprintf(buf, sizeof buf, "±%u kHz", full_span_hz / 2000);
    else
        std::snprintf(buf, sizeof buf, "±%.1f kHz", full_span_hz / 2000.0);
    return buf;
}

double cursor_frequency(uint64_t frequency, uint32_t full_span_hz, float x) {
    // x = 0.5 is the tuned frequency; 0.75 on a 200 kHz span is 50 kHz above it.
    const float offset = static_cast<float>(full_span_hz) * (x - 0.5f);
    const double g = cursor_grid(full_span_hz);
    const double f = static_cast<double>(frequency) + static_cast<double>(offset);
    return std::round(f / g) * g;
}

uint64_t cursor_frequency_hz(uint64_t frequency, uint32_t full_span_hz, float x) {
    const double f = cursor_frequency(frequency, full_span_hz, x);
    // Written as a negation so that NaN gives 0 as well.
    if (!(f > 0)) return 0;
    // Just under 2^64, so the cast below stays in range.
    if (f >= 1.8e19) return UINT64_MAX;
    return static_cast<uint64_t>(f);
}

std::string cursor_mhz_text(uint64_t frequency, uint32_t full_span_hz, float x) {
    const double mhz = cursor_frequency(frequency, full_span_hz, x) / 1'000'000.0;
    char buf[48];
    // The decimals follow the grid: 100 Hz is 0.0001 MHz, 1 kHz is 0.001 MHz.
    std::snprintf(buf, sizeof buf, full_span_hz <= 50'000 ? "%.4f" : "%.3f", mhz);
    return buf;
}

namespace {
ImU32 segment_colour_of(int a) {
    const float divisor = 0.65f - 0.15f;
    // Levels 24 to 104 spread over 0..1: up to 24 is yellow-green, 64 is yellow (255, 235, 0),
    // from 104 on is red.
    const float c = std::clamp((static_cast<float>(a) / 160.0f - 0.15f) / divisor, 0.0f, 1.0f);
    if (c < 0.5f) {
        const float t = 2.0f * c;
        return IM_COL32(channel(255.0f * t), channel(220.0f + 15.0f * t), channel(80.0f - 80.0f * t), 255);
    }
    const float t = 2.0f * (c - 0.5f);
    return IM_COL32(255, channel(235.0f - 205.0f * t), 0, 255);
}

ImU32 fill_colour_of(int a) {
    const ImU32 c = segment_colour_of(a);
    const Rgba straight{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                        static_cast<uint8_t>((c >> 16) & 0xFF), 40};
    return im_color(straight_from_premultiplied(premultiply_linear(straight)));
}

// Means of two bytes lie in 0..255: both colours come from tables built once.
struct CurveColours {
    std::array<ImU32, 256> segment{}, fill{};
    CurveColours() {
        for (int a = 0; a < 256; ++a) {
            segment[static_cast<size_t>(a)] = segment_colour_of(a);
            fill[static_cast<size_t>(a)] = fill_colour_of(a);
        }
    }
};
const CurveColours &curve_colours() {
    static const CurveColours c;
    return c;
}
} // namespace

ImU32 spectrum_segment_colour(int a) {
    return a >= 0 && a < 256 ? curve_colours().segment[static_cast<size_t>(a)] : segment_colour_of(a);
}

ImU32 spectrum_fill_colour(int a) {
    return a >= 0 && a < 256 ? curve_colours().fill[static_cast<size_t>(a)] : fill_colour_of(a);
}

} // namespace orvalis
