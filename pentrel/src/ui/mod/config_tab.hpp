#pragma once
// The nine tabs of the central panel, in selector order.
#include <cstdint>

namespace pentrel::ui {

enum class ConfigTab : uint8_t {
    Memories = 0,
    BandStacking = 1,
    BandEdges = 2,
    Messages = 3,
    Bandscope = 4,
    DataPresets = 5,
    DspFilters = 6,
    SetMode = 7,
    Diagnostics = 8,
};
constexpr int kConfigTabCount = 9;

} // namespace pentrel::ui
