/*
 * Holds the arithmetic of the metering window: raw meter bytes become reading texts, counts of lit
 * segments and colours, and the available width becomes button widths. The functions keep no state
 * and draw nothing.
 */
#include "gui/view/meter_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvalis {

namespace {
int nearest(float x) {
    return static_cast<int>(std::round(x));
}

uint8_t channel(float c) {
    return static_cast<uint8_t>(std::clamp(c, 0.0f, 255.0f));
}
} // namespace

std::string meter_value_label(uint8_t value, MeterKind kind) {
    const unsigned v = value;
    const float fv = static_cast<float>(v);
    char buf[32];
    switch (kind) {
    case MeterKind::S:
        if (v <= 12) return "S0";
        // Steps of 13 give S1 at 13 and S9 from 117 to 119. From 120 on, two raw steps make one
        // dB, so 140 reads S9 +10dB.
        if (v <= 119) return "S" + std::to_string(v / 13);
        return "S9 +" + std::to_string((v - 120) / 2) + "dB";
    case MeterKind::Swr:
        if (v == 0) return "1.0";
        if (v > 120) return ">3.0";
        // Linear from 1.0 at 0 to 3.0 at 120, so 30 reads 1.5.
        std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>((fv / 120.0f) * 2.0f + 1.0f));
        return buf;
    case MeterKind::Alc: return std::to_string(std::min(nearest(fv / 120.0f * 100.0f), 100)) + "%";
    // The cap matters at the top: 210 gives 25.5, which would otherwise round to 26.
    case MeterKind::Comp: return std::to_string(std::min(nearest(fv / 210.0f * 25.5f), 25)) + "dB";
    case MeterKind::Po: return std::to_string(std::min(nearest(fv * 0.46948355f), 100)) + "W";
    }
    return {};
}

int meter_lit_segments(uint8_t value, float full_scale) {
    // A full scale of zero or less lights the whole bar instead of dividing by it. With 241, a
    // value of 120 gives 29.9 and lights 30 segments.
    float f = full_scale > 0 ? static_cast<float>(value) / full_scale : 1.0f;
    if (!(f >= 0)) f = 0; // NaN
    f = std::clamp(f, 0.0f, 1.0f);
    return std::clamp(nearest(f * kMeterSegments), 0, kMeterSegments);
}

ImU32 meter_segment_colour(int index, bool lit) {
    if (index < 36) return lit ? IM_COL32(0, 230, 118, 255) : IM_COL32(10, 45, 25, 255);
    if (index < 50) return lit ? IM_COL32(255, 215, 0, 255) : IM_COL32(55, 45, 10, 255);
    return lit ? IM_COL32(255, 40, 40, 255) : IM_COL32(55, 15, 15, 255);
}

ImU32 s_meter_colour(uint8_t s_meter) {
    const float f = std::min(1.0f, static_cast<float>(s_meter) / 241.0f);
    // Both halves meet at 255, 215, 0, so the colour does not jump at half scale. Values above 241
    // stay at the final red.
    if (f < 0.5f) {
        const float t = 2.0f * f;
        return IM_COL32(channel(255.0f * t), channel(230.0f - 15.0f * t), channel(118.0f * (1.0f - t)), 255);
    }
    const float t = 2.0f * (f - 0.5f);
    return IM_COL32(255, channel(215.0f * (1.0f - t)), channel(40.0f * t), 255);
}

float metering_width_three(float available) {
    // For 300 points this gives 76: label 54, its gap 6, three buttons 228 and two gaps 12 add up
    // to 300. The 2 taken off each button make room for the gap after the label.
    return std::max(10.0f, (available - 54.0f - 12.0f) / 3.0f - 2.0f);
}

float metering_width_two(float available) {
    return std::max(10.0f, (available - 6.0f) / 2.0f - 2.0f);
}

} // namespace orvalis
