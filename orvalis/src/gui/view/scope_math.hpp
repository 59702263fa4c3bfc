#pragma once
// Arithmetic of the spectrum scope window: spans, the cursor frequency under
// the pointer, the curve's colours and the placement of the readout.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>

namespace orvalis {

struct SpanEntry {
    const char *label;
    uint32_t full_span_hz;
};
inline constexpr std::array<SpanEntry, 8> kScopeSpans{{
    {"±2.5 kHz", 5'000},
    {"±5.0 kHz", 10'000},
    {"±10 kHz", 20'000},
    {"±25 kHz", 50'000},
    {"±50 kHz", 100'000},
    {"±100 kHz", 200'000},
    {"±250 kHz", 500'000},
    {"±500 kHz", 1'000'000},
}};

// "±2.5 kHz", "±5 kHz": the half span, whole where it divides evenly.
std::string span_text(uint32_t full_span_hz);

// Frequency under the fraction x (0..1) of the plot's width, rounded to
// 100 Hz up to a 50 kHz span and to 1 kHz above; may be below zero.
double cursor_frequency(uint64_t frequency, uint32_t full_span_hz, float x);
// The same as whole Hz for set_frequency (0 when below zero).
uint64_t cursor_frequency_hz(uint64_t frequency, uint32_t full_span_hz, float x);
// "14.0740" (100 Hz grid) or "14.074" (1 kHz grid), without the unit.
std::string cursor_mhz_text(uint64_t frequency, uint32_t full_span_hz, float x);

// Colour of a curve segment for the mean a of its two bytes: yellow-green
// through yellow to red as the signal rises.
ImU32 spectrum_segment_colour(int a);
// Top colour of the fill under a segment: the segment's colour at alpha 40,
// premultiplied in linear light, in the straight alpha ImGui blends with.
ImU32 spectrum_fill_colour(int a);

// The readout stands right of the cursor line up to 3/4 of the width and
// left of it beyond.
inline bool readout_right_of_cursor(float x) {
    return x <= 0.75f;
}

// Height of a point of the curve above the plot's bottom.
inline float spectrum_point_height(uint8_t value, float plot_height) {
    const float v = static_cast<float>(value) / 160.0f;
    return (v < 1.0f ? v : 1.0f) * plot_height;
}

// One tuning step per frame from the wheel: +1, -1 or 0.
inline int wheel_direction(float scroll_y) {
    return scroll_y > 0 ? 1 : scroll_y < 0 ? -1 : 0;
}

} // namespace orvalis
