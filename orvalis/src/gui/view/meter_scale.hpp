#pragma once
// Meter readings in operator units, the 60-segment bar and the colours of the
// metering window.
#include <imgui.h>

#include <cstdint>
#include <string>

namespace orvalis {

enum class MeterKind { S, Po, Swr, Alc, Comp };

inline constexpr int kMeterSegments = 60;

// S9 +10dB, 1.5, 50%, 13dB, 50W (no space before the unit).
std::string meter_value_label(uint8_t value, MeterKind kind);

// Segments lit for a raw value against the value of a full bar (0..60).
int meter_lit_segments(uint8_t value, float full_scale);
// Green, yellow and red bands, the same for every meter.
ImU32 meter_segment_colour(int index, bool lit);

// Value text of the S-meter: green at 0, yellow at half scale, red from 241.
ImU32 s_meter_colour(uint8_t s_meter);

// Button widths of the control rows for the available width L: the
// three-button rows after a 54-point label, and the two-button rows.
float metering_width_three(float available);
float metering_width_two(float available);

} // namespace orvalis
