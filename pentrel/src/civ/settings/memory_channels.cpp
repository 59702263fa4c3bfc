/*
 * Converts memory channels between MemoryChannel records and the radio's 1A 00 frames, and selects
 * a channel with 08. A write checks the frequencies, builds the frame, waits for the
 * acknowledgement and then selects the channel. A read decodes the same layout and works out
 * duplex and offset from the two frequencies. Builder and decoder use fixed positions, so a change
 * of field order must be made in both, and in kFullData if the length changes.
 */
#include "civ/settings/memory_channels.hpp"

#include "civ/exchange.hpp"
#include "config_records/radio_range.hpp"
#include "serial_port/client/civ_client.hpp"

namespace pentrel {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kCmdMemory = 0x1A, kSubMemory = 0x00; // 1A 00: memory contents
constexpr uint8_t kCmdSelect = 0x08;                    // 08: select memory channel
constexpr uint8_t kEmpty = 0xFF;                        // split/select byte of a blank channel
constexpr uint8_t kSplit = 0x10;
constexpr size_t kNameBytes = 10;
// 1A 00, channel (2), select, freq (5), mode, filter, data/tone, tone (3),
// tsql (3), second freq (5), mode, filter, data/tone, tone (3), tsql (3), name.
constexpr size_t kFullData = 2 + 2 + 1 + 5 + 3 + 3 + 3 + 5 + 3 + 3 + 3 + kNameBytes;

plat::Error out_of_range(uint16_t channel) {
    return plat::make_error("Canal mémoire " + std::to_string(channel) + " hors limites (1 à 101)");
}

// The high digit carries the data mode and the low one the tone mode: data on with tone mode 2
// gives 12h, which read_memory_channel splits again.
uint8_t data_tone_byte(const MemoryChannel &m) {
    return static_cast<uint8_t>((m.DataMode ? 0x10 : 0x00) | (m.ToneMode & 0x0F));
}

} // namespace

// Two BCD bytes, hundreds first: 42 gives 00 42, 100 gives 01 00 and 101 gives 01 01. Numbers
// outside 1..101 give nothing, and the callers turn that into an error or no frame.
std::optional<std::array<uint8_t, 2>> channel_code(uint16_t channel) {
    if (channel < 1 || channel > 101) return std::nullopt;
    if (channel == 100) return std::array<uint8_t, 2>{0x01, 0x00};
    if (channel == 101) return std::array<uint8_t, 2>{0x01, 0x01};
    return std::array<uint8_t, 2>{0x00, to_bcd(channel)};
}

// Duplex 1 subtracts the offset and 2 adds it: 145600000 Hz with 600000 Hz gives 145000000 or
// 146200000. An offset larger than the frequency gives 0 instead of wrapping round the unsigned
// value.
uint64_t transmit_frequency(const MemoryChannel &m) {
    if (m.Duplex == 2) return m.FrequencyHz + m.OffsetHz;
    if (m.Duplex == 1) return m.OffsetHz > m.FrequencyHz ? 0 : m.FrequencyHz - m.OffsetHz;
    return m.FrequencyHz;
}

// A blank channel, or one at 0 Hz, has no frequencies to check because build_memory_frame sends it
// as blank.
std::vector<StrayFrequency> stray_frequencies(const MemoryChannel &m) {
    std::vector<StrayFrequency> out;
    if (m.IsEmpty || m.FrequencyHz == 0) return out;
    if (!in_radio_range(m.FrequencyHz)) out.push_back({FrequencyRole::Rx, m.FrequencyHz});
    // Compared with the receive frequency first, so a simplex channel out of range is listed once
    // and not twice.
    if (const uint64_t tx = transmit_frequency(m); tx != m.FrequencyHz && !in_radio_range(tx))
        out.push_back({FrequencyRole::Tx, tx});
    return out;
}

plat::Status check_memory_frequencies(const MemoryChannel &m) {
    return unsent_if_stray(stray_frequencies(m));
}

// A blank channel ends after the FF in the select byte. Otherwise both halves are always sent,
// even for simplex, since the layout has a fixed length.
std::optional<Bytes> build_memory_frame(uint8_t radio_address, const MemoryChannel &m) {
    auto code = channel_code(m.Channel);
    if (!code) return std::nullopt;
    if (m.IsEmpty || m.FrequencyHz == 0)
        return civ_frame(radio_address, {kCmdMemory, kSubMemory, (*code)[0], (*code)[1], kEmpty});
    Bytes body{kCmdMemory, kSubMemory, (*code)[0], (*code)[1]};
    body.push_back(m.Duplex != 0 && m.OffsetHz != 0 ? kSplit : 0x00);
    const uint8_t mode = civ_mode_code(m.Mode);
    // Called once per half, receive first. Mode, filter and tones are the same in both; only the
    // frequency differs.
    auto settings = [&](uint64_t hz) {
        append(body, hz_to_bcd5(hz));
        body.push_back(mode);
        body.push_back(m.Filter);
        body.push_back(data_tone_byte(m));
        append(body, tone_bytes(m.ToneHz));
        append(body, tone_bytes(m.TSqlHz));
    };
    settings(m.FrequencyHz);
    settings(transmit_frequency(m));
    const std::string name = radio_field(m.Name, kNameBytes);
    body.insert(body.end(), name.begin(), name.end());
    return civ_frame(radio_address, body);
}

// The record changes only once the answer has been accepted. A blank channel clears name,
// frequency, offset and duplex but leaves mode, filter and tones as they were.
plat::Status read_memory_channel(CivPort *port, uint8_t radio_address, MemoryChannel &m) {
    auto code = channel_code(m.Channel);
    if (!code) return out_of_range(m.Channel);
    const Bytes request = civ_frame(radio_address, {kCmdMemory, kSubMemory, (*code)[0], (*code)[1]});
    auto answer = civ_transact(port, request, 400ms, Awaited::Data);
    if (!answer) return answer.error();
    const Bytes &r = answer.value();
    // Only the bytes before the closing FD carry values.
    auto found = data_from(r, {kCmdMemory, kSubMemory});
    if (!found) return plat::make_error("En-tête CI-V 1A 00 non trouvé");
    const std::span<const uint8_t> d = *found;
    // `d` starts at the command bytes, so d[2] and d[3] are the channel and d[4] is the select
    // byte, the last one needed to recognise a blank channel.
    if (d.size() < 5) return plat::make_error("Trame trop courte");
    if (d[4] == kEmpty) {
        m.IsEmpty = 1;
        m.Name.clear();
        m.FrequencyHz = 0;
        m.OffsetHz = 0;
        m.Duplex = 0;
        return {};
    }
    if (d.size() < kFullData) return plat::make_error("Données de mémoire incomplètes");
    // Decoded into a copy, so fields not carried by the frame keep their values.
    MemoryChannel out = m;
    out.IsEmpty = 0;
    out.FrequencyHz = bcd5_value(d.subspan(5, 5));
    out.Mode = mode_from_civ_code(d[10]);
    out.Filter = d[11] == 2 || d[11] == 3 ? d[11] : 1;
    out.DataMode = d[12] >= 0x10 ? 1 : 0;
    out.ToneMode = (d[12] & 0x0F) == 1 || (d[12] & 0x0F) == 2 ? d[12] & 0x0F : 0;
    out.ToneHz = tone_from_bytes(d[14], d[15]);
    out.TSqlHz = tone_from_bytes(d[17], d[18]);
    // Duplex comes from comparing the frequencies, not from the split byte: 145600000 then
    // 145000000 gives Duplex 1 and an offset of 600000. A second frequency of 0 or equal to the
    // first means simplex.
    const uint64_t second = bcd5_value(d.subspan(19, 5));
    if (second != 0 && second != out.FrequencyHz) {
        out.Duplex = second < out.FrequencyHz ? 1 : 2;
        out.OffsetHz = second < out.FrequencyHz ? out.FrequencyHz - second : second - out.FrequencyHz;
    } else {
        out.Duplex = 0;
        out.OffsetHz = 0;
    }
    out.Name = printable_trimmed(d.last(kNameBytes));
    m = std::move(out);
    return {};
}

// The range check comes before anything is sent, so a refused channel leaves the radio's memory
// untouched.
plat::Status write_memory_channel(CivPort *port, uint8_t radio_address, const MemoryChannel &m) {
    if (auto st = check_memory_frequencies(m); !st) return st;
    auto request = build_memory_frame(radio_address, m);
    if (!request) return out_of_range(m.Channel);
    auto answer = civ_transact(port, *request, 500ms, Awaited::Ack);
    if (!answer) return answer.error();
    if (contains_nak(answer.value())) return plat::make_error(frames_text("NAK 0xFA", *request, answer.value()));
    // Reached only after the acknowledgement. The selection that follows is a convenience: its
    // failure is dropped because the channel is already written.
    port->pause(20ms);
    (void)select_memory_channel(port, radio_address, m.Channel);
    return {};
}

plat::Status select_memory_channel(CivPort *port, uint8_t radio_address, uint16_t channel) {
    auto code = channel_code(channel);
    if (!code) return out_of_range(channel);
    return civ_command(port, civ_frame(radio_address, {kCmdSelect, (*code)[0], (*code)[1]}), 200ms);
}

} // namespace pentrel
