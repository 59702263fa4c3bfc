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

// The sub-tabs of the messages tab, as ConfigApp.message_subtab keeps them.
enum class MessageSubTab : uint8_t { Cw = 0, Rtty = 1, RttyDecoder = 2, VoiceKeyer = 3 };

} // namespace pentrel::ui
