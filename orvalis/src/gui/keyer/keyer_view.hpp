#pragma once
// What the keyer window shows, as plain values: its colours by theme, the
// device choices, the editing copies of the selected memory with their
// write-back, and the phase bar.
#include "common/desk_types.hpp"
#include "platform/clock.hpp"

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct App;
struct KeyerMemory;
struct KeyerState;

// The keyer's colours: the Light theme's set, or the set of every other theme.
struct KeyerColours {
    ImU32 text, accent;
    ImU32 running_selected, stopped_selected, other_memory;
    ImU32 routing_radio, routing_other;
    ImU32 stopped_line, transmitting, receiving, warning;
};
KeyerColours keyer_colours(Theme theme);

// The routing label names the radio's sound card ("Icom" or "CODEC", exact case).
bool routing_names_radio(std::string_view label);

// "Sélection automatique", then the display name of every playback device,
// a later equal name followed by " [1]", " [2]"...
std::vector<std::string> keyer_device_choices();

// "{:02}. {}" with the memory's number 1 to 20.
std::string keyer_memory_row(size_t index, const std::string &label);

// Writes the editor's copy into the selected memory and saves every setting
// when any field differs (texts byte for byte, durations bit for bit, so a
// NaN is equal to itself); true when it saved.
bool keyer_write_back(App &app, const KeyerMemory &edit);

// The phase display: the bar's fill (0 to 1) and the seconds left (never below 0).
struct KeyerPhase {
    float fraction = 0;
    float seconds_left = 0;
};
KeyerPhase keyer_phase(const KeyerState &k, plat::Instant now);
// "{:.1}{}": the seconds left and the unit text right after them.
std::string keyer_seconds_left(float seconds, std::string_view unit);

} // namespace orvalis
