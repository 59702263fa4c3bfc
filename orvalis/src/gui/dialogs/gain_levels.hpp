#pragma once
// The gains window's eleven levels as a table, the slider's arithmetic and
// what a new level does, apart from the drawing.
#include "comm/messages.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace orvalis {

struct App;
struct RadioState;

struct Rgb8 {
    uint8_t r, g, b;
};

struct GainRow {
    const char *name_key;
    uint8_t RadioState::*field; // also the settings key of the same name
    RadioCommandKind kind;
    Rgb8 colour;
};
// In display order; the transmit-side levels are red.
extern const std::array<GainRow, 11> kGainRows;

// level / 255 x 100 rounded half away from zero (128 gives 50).
int level_percent(uint8_t level);
// "50 %".
std::string level_percent_text(uint8_t level);
// The level under x on a track from left to right: 0 at or before the left
// edge, 255 at or after the right edge, rounded half away from zero between.
uint8_t level_at(float x, float left, float right);

// A new level of a row: stamps the edit time, sends it while a link runs
// (answered or not) and saves all settings. The same level does nothing;
// returns whether the level changed.
bool set_gain_level(App &app, const GainRow &row, uint8_t level);

} // namespace orvalis
