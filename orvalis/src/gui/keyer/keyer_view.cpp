/*
 * Turns the keyer's state into values ready to draw: colours, device names, row texts and the
 * phase bar. Most of it works from its arguments alone; the device list asks the audio layer, and
 * the write-back changes the selected memory in App and saves the settings.
 */
#include "gui/keyer/keyer_view.hpp"

#include "gui/app/app.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/desk_services.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace orvalis {

KeyerColours keyer_colours(Theme theme) {
    if (theme == Theme::Light)
        return {IM_COL32(70, 70, 75, 255),    IM_COL32(13, 71, 161, 255),   IM_COL32(0, 150, 60, 255),
                IM_COL32(255, 255, 255, 255), IM_COL32(30, 30, 35, 255),    IM_COL32(0, 150, 60, 255),
                IM_COL32(220, 100, 0, 255),   IM_COL32(100, 100, 105, 255), IM_COL32(183, 28, 28, 255),
                IM_COL32(46, 125, 50, 255),   IM_COL32(255, 152, 0, 255)};
    return {IM_COL32(220, 220, 220, 255), IM_COL32(100, 200, 255, 255), IM_COL32(0, 230, 118, 255),
            IM_COL32(0, 0, 0, 255),       IM_COL32(255, 255, 255, 255), IM_COL32(0, 230, 118, 255),
            IM_COL32(255, 152, 0, 255),   IM_COL32(160, 160, 160, 255), IM_COL32(239, 83, 80, 255),
            IM_COL32(102, 187, 106, 255), IM_COL32(255, 152, 0, 255)};
}

bool routing_names_radio(std::string_view label) {
    return label.find("Icom") != std::string_view::npos || label.find("CODEC") != std::string_view::npos;
}

std::vector<std::string> keyer_device_choices() {
    std::vector<std::string> names;
    // A device whose name cannot be read is left out of the list.
    for (const auto &d : devices_of(Direction::Playback))
        if (auto desc = plat::audio::device_name(d)) names.push_back(keyer_device_display_name(*desc));
    // The automatic entry goes in ahead of the numbered names and takes no part in the numbering.
    std::vector<std::string> out{kKeyerAutoDevice};
    for (auto &n : keyer_numbered_names(names))
        out.push_back(std::move(n));
    return out;
}

std::string keyer_memory_row(size_t index, const std::string &label) {
    // Eight bytes hold up to five digits, the dot, the space and the terminator; index 4 gives
    // "05. ".
    char num[8];
    std::snprintf(num, sizeof num, "%02zu. ", index + 1);
    return num + label;
}

bool keyer_write_back(App &app, const KeyerMemory &e) {
    auto &m = app.keyer.memories[app.keyer.selected];
    // The editor calls this in every frame, so with a plain float comparison a NaN would differ
    // from itself and save each time.
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    if (e.label == m.label && e.mp3path == m.mp3path && bits(e.duration) == bits(m.duration) &&
        bits(e.interval) == bits(m.interval) && e.datamode == m.datamode)
        return false;
    m = e;
    desk_save(app);
    return true;
}

namespace {
float seconds_of(plat::Duration d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    // The part below a second is converted apart from the whole seconds: 2500 ms gives 2 +
    // 500000000 / 1e9 = 2.5.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    return static_cast<float>(s.count()) + static_cast<float>(ns.count()) / 1e9f;
}
} // namespace

KeyerPhase keyer_phase(const KeyerState &k, plat::Instant now) {
    // An instant before the phase's start counts as nothing elapsed, so the bar does not go
    // negative.
    const float elapsed = seconds_of(now > k.phase_start ? now - k.phase_start : plat::Duration::zero());
    const float length = seconds_of(k.phase_length);
    KeyerPhase p;
    // A phase without length shows a full bar instead of dividing by zero. With a length of 4 s
    // and 1 s elapsed, the fill is 0.25 and 3 s are left.
    p.fraction = length > 0 ? std::min(1.0f, elapsed / length) : 1.0f;
    p.seconds_left = std::max(length - elapsed, 0.0f);
    return p;
}

std::string keyer_seconds_left(float seconds, std::string_view unit) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(seconds));
    return buf + std::string(unit);
}

} // namespace orvalis
