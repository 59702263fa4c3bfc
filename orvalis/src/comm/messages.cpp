/*
 * Builds CI-V frames, converts numbers to and from packed BCD, and makes the events that link
 * threads send. Frequencies go lowest digit pair first, levels highest pair first, so the two
 * kinds of helper are not interchangeable. The functions keep no state, so threads can call them
 * at the same time on their own data. Each event maker starts from a default RadioEvent and fills
 * in the fields of its tag.
 */
#include "comm/messages.hpp"

#include <algorithm>

namespace orvalis {

Bytes build_civ_frame(uint8_t address, uint8_t command, std::optional<uint8_t> sub, std::span<const uint8_t> data) {
    Bytes f;
    // Seven covers the two FE, both addresses, the command, an optional sub-command and the FD.
    f.reserve(7 + data.size());
    f.push_back(0xFE);
    f.push_back(0xFE);
    f.push_back(address);
    f.push_back(kControllerAddress);
    f.push_back(command);
    if (sub) f.push_back(*sub);
    for (uint8_t b : data)
        f.push_back(b);
    f.push_back(0xFD);
    return f;
}

// Each turn takes two digits, the lower into the low nibble. 14250000 Hz gives 00 00 25 14 00;
// digits past the tenth are lost.
std::array<uint8_t, 5> freq_to_bcd(uint64_t hz) {
    std::array<uint8_t, 5> out{};
    for (auto &b : out) {
        const uint8_t lo = hz % 10;
        hz /= 10;
        const uint8_t hi = hz % 10;
        hz /= 10;
        b = static_cast<uint8_t>((hi << 4) | lo);
    }
    return out;
}

uint64_t bcd_to_freq(std::span<const uint8_t, 5> bytes) {
    uint64_t hz = 0;
    // Starts from the last byte, which holds the highest digits: 00 00 25 14 00 grows from 14 to
    // 1425 and ends at 14250000. Nibbles are not checked, so bytes that may not be BCD need
    // is_bcd() first.
    for (int k = 4; k >= 0; --k)
        hz = hz * 100 + (bytes[k] >> 4) * 10 + (bytes[k] & 0x0F);
    return hz;
}

uint8_t bcd_to_level(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return 0;
    if (bytes.size() == 1) return static_cast<uint8_t>((bytes[0] >> 4) * 10 + (bytes[0] & 0x0F));
    // Any non-zero pair at weight 100 or more already passes 255.
    uint32_t sum = 0;
    uint32_t weight = 1;
    // Adds pairs from the last byte backwards: 02 55 gives 55 + 2 * 100 = 255, while 02 56 passes
    // 255 and is clamped.
    for (size_t i = bytes.size(); i-- > 0;) {
        const uint32_t pair = (bytes[i] >> 4) * 10u + (bytes[i] & 0x0Fu);
        if (pair != 0 && weight > 255) return 255;
        sum += pair * weight;
        if (sum > 255) return 255;
        // Stops growing at 10000, so long input cannot overflow it; leading zero pairs still add
        // nothing.
        if (weight <= 255) weight *= 100;
    }
    return static_cast<uint8_t>(sum);
}

// 128 gives 01 28 and 255 gives 02 55. The first byte is at most 2, so it is valid BCD without
// packing.
std::array<uint8_t, 2> level_pair(uint8_t level) {
    const uint8_t r = level % 100;
    return {static_cast<uint8_t>(level / 100), static_cast<uint8_t>((r / 10) * 16 + r % 10)};
}

bool is_bcd(std::span<const uint8_t> bytes) {
    // An empty span passes, so callers that need digits must check the length themselves.
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; });
}

// Refuses where bcd_to_level() clamps: 02 55 gives 255, but 02 56 and 02 5A give none.
std::optional<uint8_t> level_from_pair(std::span<const uint8_t, 2> pair) {
    if (!is_bcd(pair)) return std::nullopt;
    const unsigned v = (pair[0] >> 4) * 1000u + (pair[0] & 0x0Fu) * 100u + (pair[1] >> 4) * 10u + (pair[1] & 0x0Fu);
    if (v > 255) return std::nullopt;
    return static_cast<uint8_t>(v);
}

// Frequencies and levels, where a newer value makes the older one pointless. A kind not listed
// keeps every queued entry, as toggles such as SwapVfo must: two swaps are not the same as one.
bool command_is_coalesced(RadioCommandKind k) {
    switch (k) {
    case RadioCommandKind::SetFrequency:
    case RadioCommandKind::SetUnselectedFrequency:
    case RadioCommandKind::SetAfGain:
    case RadioCommandKind::SetRfGain:
    case RadioCommandKind::SetSquelch:
    case RadioCommandKind::SetMicGain:
    case RadioCommandKind::SetRfPower:
    case RadioCommandKind::SetCompLevel:
    case RadioCommandKind::SetMonitorLevel:
    case RadioCommandKind::SetNbLevel:
    case RadioCommandKind::SetNrLevel:
    case RadioCommandKind::SetUsbRxLevel:
    case RadioCommandKind::SetUsbTxLevel: return true;
    default: return false;
    }
}

// Fields outside the tag keep their defaults here and in the makers below; this matters because
// operator== compares all of them.
RadioEvent RadioEvent::make_frequency(uint64_t hz) {
    RadioEvent e;
    e.tag = RadioEventTag::Frequency;
    e.frequency = hz;
    return e;
}

// data_reported stays true, so a caller whose data flag did not come from the reply has to clear
// it.
RadioEvent RadioEvent::make_operating_mode(uint8_t filter, uint8_t mode, bool data) {
    RadioEvent e;
    e.tag = RadioEventTag::OperatingMode;
    e.filter = filter;
    e.mode = mode;
    e.data = data;
    return e;
}

// The tag is not checked: it must be one whose meaning lies in `flag`, or readers will look at a
// field left at its default.
RadioEvent RadioEvent::make_flag(RadioEventTag t, bool on) {
    RadioEvent e;
    e.tag = t;
    e.flag = on;
    return e;
}

RadioEvent RadioEvent::make_value(RadioEventTag t, uint8_t value) {
    RadioEvent e;
    e.tag = t;
    e.value = value;
    return e;
}

RadioEvent RadioEvent::make_meter(uint8_t sub, uint8_t value) {
    RadioEvent e;
    e.tag = RadioEventTag::Meter;
    e.meter = sub;
    e.value = value;
    return e;
}

RadioEvent RadioEvent::make_scope_line(Bytes points) {
    RadioEvent e;
    e.tag = RadioEventTag::ScopeLine;
    e.line = std::move(points);
    return e;
}

RadioEvent RadioEvent::make_scope_span(uint32_t full_span_hz) {
    RadioEvent e;
    e.tag = RadioEventTag::ScopeSpan;
    e.span = full_span_hz;
    return e;
}

RadioEvent RadioEvent::make_status(std::string text) {
    RadioEvent e;
    e.tag = RadioEventTag::Status;
    e.text = std::move(text);
    return e;
}

RadioEvent RadioEvent::make_written(const RadioCommand &c, uint64_t seq) {
    RadioEvent e;
    e.tag = RadioEventTag::Written;
    e.command = c;
    e.seq = seq;
    return e;
}

// The outcome shares `flag` with the on/off events, so readers must look at the tag before using
// it.
RadioEvent RadioEvent::make_answered(const RadioCommand &c, uint64_t seq, bool taken, bool merged, bool late) {
    RadioEvent e;
    e.tag = RadioEventTag::Answered;
    e.command = c;
    e.seq = seq;
    e.flag = taken;
    e.merged = merged;
    e.late = late;
    return e;
}

RadioEvent RadioEvent::make_port_error(std::string text) {
    RadioEvent e;
    e.tag = RadioEventTag::PortError;
    e.text = std::move(text);
    return e;
}

RadioEvent radio_event_clone(const RadioEvent &e) {
    return e;
}

std::string status_serial_suspended(const std::string &error) {
    return "Liaison série suspendue : " + error;
}

std::string port_open_failed(const std::string &port, const std::string &error) {
    return "Impossible d'ouvrir le port " + port + " : " + error;
}

} // namespace orvalis
