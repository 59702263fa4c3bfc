/*
 * Turns memory channels into display texts and typed text back into field values. Numbers pass
 * through a formatter and a parser in MHz or kHz, and the setters then clamp and round before
 * storing Hz, so a typed value can't leave the limits. The search yields positions in the list and
 * leaves the list itself as it is.
 */
#include "ui/tab_memories/memory_rows.hpp"

#include "config_records/text.hpp"
#include "ui/mod/frequency.hpp"
#include "ui/mod/text_case.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pentrel::ui {

std::string memory_channel_label(uint16_t channel) {
    if (channel == 100) return "P1";
    if (channel == 101) return "P2";
    char b[8];
    std::snprintf(b, sizeof b, "%02u", static_cast<unsigned>(channel));
    return b;
}

std::string tone_text(uint16_t tenths) {
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u Hz", static_cast<unsigned>(tenths / 10), static_cast<unsigned>(tenths % 10));
    return b;
}

const char *filter_text(uint8_t filter) {
    switch (filter) {
    case 2: return "FIL2";
    case 3: return "FIL3";
    default: return "FIL1";
    }
}

const char *duplex_text(uint8_t duplex) {
    switch (duplex) {
    case 0: return "OFF (Simplex)";
    case 1: return "-DUP (Relais -)";
    case 2: return "+DUP (Relais + / Split)";
    default: return "OFF";
    }
}

const char *tone_mode_text(uint8_t tone_mode) {
    switch (tone_mode) {
    case 1: return "TONE";
    case 2: return "TSQL";
    default: return "OFF";
    }
}

// The search text has to arrive in lower case, since only the channel's texts are lowered here. A
// frequency matches in its displayed form or as plain digits in Hz.
bool memory_matches(const MemoryChannel &m, std::string_view lowered) {
    if (lowered.empty()) return true;
    auto has = [&](const std::string &text) { return text.find(lowered) != std::string::npos; };
    return has(lower_case(memory_channel_label(m.Channel))) || has(lower_case(m.Name)) ||
           has(lower_case(mode_name(m.Mode))) || has(lower_case(frequency_text(m.FrequencyHz))) ||
           has(std::to_string(m.FrequencyHz));
}

std::vector<size_t> filter_memories(const std::vector<MemoryChannel> &memories, std::string_view lowered) {
    std::vector<size_t> rows;
    rows.reserve(memories.size());
    for (size_t i = 0; i < memories.size(); ++i)
        if (memory_matches(memories[i], lowered)) rows.push_back(i);
    return rows;
}

namespace {

uint64_t mhz_to_hz(double mhz) {
    // A decimal MHz value may land just under the whole Hz once multiplied, and a plain cast would
    // then lose 1 Hz.
    return static_cast<uint64_t>(std::llround(std::clamp(mhz, kMinFrequencyMhz, kMaxFrequencyMhz) * 1'000'000.0));
}

} // namespace

std::string format_frequency(double mhz) {
    return frequency_text(mhz <= 0 ? 0 : static_cast<uint64_t>(std::llround(mhz * 1'000'000.0)));
}

std::optional<double> parse_frequency_text(std::string_view text) {
    auto hz = parse_frequency_mhz_text(text);
    if (!hz) return std::nullopt;
    return static_cast<double>(hz.value()) / 1'000'000.0;
}

std::string format_offset(double khz) {
    return std::to_string(std::llround(std::max(khz, 0.0))) + " kHz";
}

std::optional<double> parse_offset_text(std::string_view text) {
    std::string_view t = trim(text);
    if (t.size() >= 3 && lower_case(t.substr(t.size() - 3)) == "khz") t = trim(t.substr(0, t.size() - 3));
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be consumed: "600 kHz" is cut to "600" and accepted, while "600x" or a
    // lone "kHz" is refused. from_chars also takes "inf" and "nan", hence the finite test.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

void set_frequency_mhz(MemoryChannel &m, double mhz) {
    m.FrequencyHz = mhz_to_hz(mhz);
    // Giving an empty channel a frequency makes it a used one.
    m.IsEmpty = 0;
}

void set_offset_khz(MemoryChannel &m, double khz) {
    const double k = std::clamp(std::round(khz), 0.0, static_cast<double>(kMaxOffsetKhz));
    m.OffsetHz = static_cast<uint64_t>(k) * 1'000;
}

void set_duplex(MemoryChannel &m, uint8_t duplex) {
    m.Duplex = duplex;
    // Simplex drops the offset; choosing a direction again doesn't bring it back.
    if (duplex == 0) m.OffsetHz = 0;
}

bool limit_name(std::string &name) {
    size_t i = 0;
    for (size_t count = 0; i < name.size() && count < kNameLength; ++count)
        next_code_point(name, i);
    if (i >= name.size()) return false;
    // The limit counts code points, not bytes, so i sits on a boundary and the cut doesn't split
    // an accented letter.
    name.resize(i);
    return true;
}

// Null means the tone mode has no tone to edit, so callers must test the pointer; otherwise it
// points into m.
uint16_t *ctcss_field(MemoryChannel &m) {
    switch (m.ToneMode) {
    case 1: return &m.ToneHz;
    case 2: return &m.TSqlHz;
    default: return nullptr;
    }
}

} // namespace pentrel::ui
