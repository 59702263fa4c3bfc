/*
 * Turns the byte stream buffered from the radio into RadioEvents. Complete frames are cut from the
 * buffer, filtered by address, counted as a sign of life in Liveness, and then decoded by command
 * byte into at most one event each. Two things outlast a single frame: LinkMemory, which lends its
 * data flag to short mode replies and records transmit, and the scope line, which grows over
 * several frames. A frame too short or with an unknown code yields no event, yet still proves the
 * link alive.
 */
#include "comm/reply_parser.hpp"

#include "comm/console.hpp"
#include "comm/frames.hpp"

namespace orvalis {
namespace {

using T = RadioEventTag;

constexpr size_t kScopeLinePoints = 475;

// Half span from the three BCD bytes after the two lowest digits.
uint32_t half_span_of(uint8_t x, uint8_t y, uint8_t z) {
    // Each byte holds two decimal digits, lowest pair first: 25 00 00 gives 2'500, while 00 25 00
    // gives 250'000.
    return (x >> 4) * 1'000u + (x & 0x0F) * 100u + (y >> 4) * 100'000u + (y & 0x0F) * 10'000u + (z >> 4) * 10'000'000u +
           (z & 0x0F) * 1'000'000u;
}

std::optional<RadioEvent> span_event(uint8_t x, uint8_t y, uint8_t z) {
    const uint32_t full = full_span_for_half(half_span_of(x, y, z));
    // A half span outside the table gives 0, so a garbled or unsupported value raises no event.
    if (full == 0) return std::nullopt;
    return RadioEvent::make_scope_span(full);
}

// Level of a 14 or 15 reply: one data byte by the one-byte rule, more as BCD.
uint8_t level_of(std::span<const uint8_t> f) {
    if (f.size() == 8) return bcd_to_level(f.subspan(6, 1));
    // The size less 7 leaves out the six leading bytes and the closing FD: a 9-byte frame has two
    // data bytes.
    return bcd_to_level(f.subspan(6, f.size() - 7));
}

// `line` belongs to the caller and must survive between calls, since one sweep arrives as several
// divisions.
std::optional<RadioEvent> decode_scope(std::span<const uint8_t> f, Bytes &line) {
    const size_t L = f.size();
    if (f[5] == 0x15) {
        if (L < 13) return std::nullopt;
        return span_event(f[8], f[9], f[10]);
    }
    if (f[5] != 0x00 || L < 9) return std::nullopt;
    const uint8_t division = f[7];
    if (division == 0x01) {
        // The first division starts a new sweep, so whatever an incomplete one left behind is
        // dropped here and cannot mix with the new points.
        line.clear();
        if (L >= 22 && (f[9] == 0x00 || f[9] == 0x02)) return span_event(f[16], f[17], f[18]);
        return std::nullopt;
    }
    if (division < 0x02 || division > 0x11) return std::nullopt;
    // Points run from offset 9 up to the closing FD; in a 9-byte frame offset 8 is already FD, so
    // there are none.
    if (L >= 10) line.insert(line.end(), f.begin() + 9, f.end() - 1);
    // The number of points gathered, not the division number, decides when a sweep is complete.
    if (line.size() < kScopeLinePoints) return std::nullopt;
    RadioEvent e = RadioEvent::make_scope_line(line);
    line.clear();
    return e;
}

std::optional<RadioEvent> decode_mode(std::span<const uint8_t> f, const LinkMemory &mem) {
    const uint8_t mode = f[5];
    if (!is_mode_code(mode)) return std::nullopt;
    if (f.size() == 8) {
        // An 8-byte reply has only mode and filter. The remembered data flag fills the event, and
        // clearing data_reported keeps RadioPicture from taking it as the radio's word.
        RadioEvent e = RadioEvent::make_operating_mode(f[6], mode, mem.data_flag);
        e.data_reported = false;
        return e;
    }
    // In the longer form the data flag comes before the filter, which moves to offset 7.
    return RadioEvent::make_operating_mode(f[7], mode, f[6] == 0x01);
}

std::optional<RadioEvent> decode_level(std::span<const uint8_t> f) {
    T tag;
    switch (f[5]) {
    case 0x01: tag = T::AfGain; break;
    case 0x02: tag = T::RfGain; break;
    case 0x03: tag = T::Squelch; break;
    case 0x06: tag = T::NrLevel; break;
    case 0x0A: tag = T::RfPower; break;
    case 0x0B: tag = T::MicGain; break;
    case 0x0E: tag = T::CompLevel; break;
    case 0x12: tag = T::NbLevel; break;
    case 0x15: tag = T::MonitorLevel; break;
    default: return std::nullopt;
    }
    return RadioEvent::make_value(tag, level_of(f));
}

std::optional<RadioEvent> decode_function(std::span<const uint8_t> f) {
    switch (f[5]) {
    case 0x02: return RadioEvent::make_value(T::Preamp, f[6]);
    case 0x12: return RadioEvent::make_value(T::Agc, f[6]);
    case 0x22: return RadioEvent::make_flag(T::NoiseBlanker, f[6] == 0x01);
    case 0x40: return RadioEvent::make_flag(T::NoiseReduction, f[6] == 0x01);
    default: return std::nullopt;
    }
}

} // namespace

uint32_t full_span_for_half(uint32_t half) {
    switch (half) {
    case 2'500: return 5'000;
    case 5'000: return 10'000;
    case 10'000: return 20'000;
    case 25'000: return 50'000;
    case 50'000: return 100'000;
    case 100'000: return 200'000;
    case 250'000: return 500'000;
    case 500'000: return 1'000'000;
    default: return 0;
    }
}

bool frame_accepted(std::span<const uint8_t> f, uint8_t address) {
    // The size test comes first because the address bytes are read after it. Destination 0x00 is
    // the broadcast address; the sender must be the radio itself.
    return f.size() >= 6 && (f[2] == kControllerAddress || f[2] == 0x00) && f[3] == address;
}

// Each case reads only offsets its length check covers; b(L-1) is always FD.
std::optional<RadioEvent> decode_reply(std::span<const uint8_t> f, uint8_t address, LinkMemory &mem,
                                       Bytes &scope_line) {
    const size_t L = f.size();
    if (L < 6) return std::nullopt;
    switch (f[4]) {
    case 0x27: return decode_scope(f, scope_line);
    case 0x03:
    case 0x00: {
        if (L < 11) return std::nullopt;
        const uint64_t hz = bcd_to_freq(f.subspan<5, 5>());
        // Digits that decode to a frequency outside the range for this radio address are dropped,
        // so they never reach the picture.
        if (!frequency_in_range(hz, address)) return std::nullopt;
        return RadioEvent::make_frequency(hz);
    }
    case 0x04:
    case 0x01:
        if (L < 8) return std::nullopt;
        return decode_mode(f, mem);
    case 0x07:
        if (L < 7 || f[5] > 0x01) return std::nullopt;
        return RadioEvent::make_flag(T::ActiveVfo, f[5] == 0x01);
    case 0x0F:
        if (L < 7) return std::nullopt;
        return RadioEvent::make_flag(T::Split, f[5] == 0x01);
    case 0x15:
        if (L < 8) return std::nullopt;
        return RadioEvent::make_meter(f[5], level_of(f));
    case 0x11:
        if (L < 7) return std::nullopt;
        return RadioEvent::make_flag(T::Attenuator, f[5] == 0x20);
    case 0x14:
        if (L < 8) return std::nullopt;
        return decode_level(f);
    case 0x16:
        // A value byte is needed before FD.
        if (L < 8) return std::nullopt;
        return decode_function(f);
    case 0x1A:
        if (L < 11 || f[5] != 0x05 || f[6] != 0x00) return std::nullopt;
        // Data starts at offset 8, after the sub-command and its three-byte item number; L - 9
        // excludes FD, so 11 bytes give two.
        if (f[7] == 0x60) return RadioEvent::make_value(T::UsbRxLevel, bcd_to_level(f.subspan(8, L - 9)));
        if (f[7] == 0x65) return RadioEvent::make_value(T::UsbTxLevel, bcd_to_level(f.subspan(8, L - 9)));
        return std::nullopt;
    case 0x1C:
        if (L < 8) return std::nullopt;
        if (f[5] == 0x00) {
            // Kept in the link's memory as well as sent as an event, so the state outlives this
            // call.
            mem.transmit = f[6] == 0x01;
            return RadioEvent::make_flag(T::Transmit, mem.transmit);
        }
        if (f[5] == 0x01) return RadioEvent::make_flag(T::Tuner, f[6] == 0x01);
        return std::nullopt;
    default: return std::nullopt;
    }
}

ReplyParser::ReplyParser(uint8_t address, std::string active_notice)
    : address_(address), active_notice_(std::move(active_notice)) {
    buf_.reserve(4096);
    scope_line_.reserve(512);
}

void ReplyParser::parse(plat::Instant now, Liveness &live, LinkMemory &mem,
                        const std::function<void(RadioEvent)> &emit,
                        const std::function<void(std::span<const uint8_t>)> &accepted) {
    extract_frames(buf_, [&](std::span<const uint8_t> f) {
        if (!frame_accepted(f, address_)) return;
        live.watchdog_base = now;
        // Must be tested before active is set below: the notice goes out only when the link turns
        // from inactive to active, not on every frame.
        if (!live.active) notice_out(active_notice_);
        live.active = true;
        live.waking = false;
        // Runs before decoding and also for frames that yield no event; this callback may be
        // empty, whereas `emit` is called unchecked and must be set.
        if (accepted) accepted(f);
        if (auto e = decode_reply(f, address_, mem, scope_line_)) emit(std::move(*e));
    });
}

} // namespace orvalis
