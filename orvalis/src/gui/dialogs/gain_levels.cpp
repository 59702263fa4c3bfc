/*
 * Holds the gain table and turns a slider position into a level, a level into percent text, and a
 * changed level into a radio edit. Each row ties a RadioState field to the command kind that sets
 * it, so set_gain_level serves every row without a case per gain. Levels are whole bytes from 0 to
 * 255.
 */
#include "gui/dialogs/gain_levels.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvalis {

namespace {
constexpr Rgb8 kBlue{13, 71, 161};
constexpr Rgb8 kRed{183, 28, 28};
using K = RadioCommandKind;
} // namespace

const std::array<GainRow, 11> kGainRows{{
    {"slider_af_gain", &RadioState::af_gain, K::SetAfGain, kBlue},
    {"slider_rf_gain", &RadioState::rf_gain, K::SetRfGain, kBlue},
    {"slider_squelch", &RadioState::squelch, K::SetSquelch, kBlue},
    {"slider_nb", &RadioState::noise_blanker_level, K::SetNbLevel, kBlue},
    {"slider_nr", &RadioState::noise_reduction_level, K::SetNrLevel, kBlue},
    {"slider_microphone", &RadioState::mic_gain, K::SetMicGain, kBlue},
    {"slider_compressor", &RadioState::comp_level, K::SetCompLevel, kBlue},
    {"slider_monitor", &RadioState::monitor_level, K::SetMonitorLevel, kBlue},
    {"slider_rf_power", &RadioState::rf_power, K::SetRfPower, kRed},
    {"slider_usb_rx_volume", &RadioState::usb_rx_level, K::SetUsbRxLevel, kBlue},
    {"slider_usb_tx_modulation", &RadioState::usb_tx_level, K::SetUsbTxLevel, kRed},
}};

int level_percent(uint8_t level) {
    return static_cast<int>(std::lround(static_cast<float>(level) / 255.0f * 100.0f));
}

std::string level_percent_text(uint8_t level) {
    return std::to_string(level_percent(level)) + " %";
}

uint8_t level_at(float x, float left, float right) {
    const float span = right - left;
    // An empty or inverted track gives 0 instead of dividing by zero. With edges 100 and 300, x =
    // 200 gives t = 0.5, then 127.5, which rounds to level 128.
    float t = span > 0 ? (x - left) / span : 0.0f;
    if (!(t >= 0)) t = 0; // NaN too
    t = std::min(t, 1.0f);
    return static_cast<uint8_t>(std::clamp<long>(std::lround(t * 255.0f), 0, 255));
}

bool set_gain_level(App &app, const GainRow &row, uint8_t level) {
    if (app.radio.*row.field == level) return false;
    const RadioCommand c = RadioCommand::make(row.kind, level);
    // The edit and the send share one command, so both carry the same level. With the link closed
    // the edit and the save still happen.
    edit_radio(app, c);
    if (app.link.link_open) send_command(app, c);
    desk_save(app);
    return true;
}

} // namespace orvalis
