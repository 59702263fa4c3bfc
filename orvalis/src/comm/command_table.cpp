#include "comm/command_table.hpp"

#include "comm/radio_items.hpp"

#include <array>

namespace orvalis {
namespace {

using K = RadioCommandKind;

enum class Payload : uint8_t {
    None,      // no data
    Frequency, // five BCD bytes of d
    ModeFilter,
    DataMode,   // 01 <filter> or 00 00
    Unselected, // 01 + frequency, or 01 <mode> <data> <filter>
    Bit0,       // <a & 1>
    NonZero,    // 01 when a != 0, else 00
    Level,      // level pair of a
    Raw,        // <a>
    Times32,    // <a * 32>
    Scope,      // two frames, see below
    ScopeSpan,
    Special, // handled by the link (SetPower, Stop)
    Read,    // the read of the item named by a
};

struct Row {
    K kind;
    uint8_t cmd;
    int16_t sub; // -1: none
    Payload payload;
};

constexpr int kNoSub = -1;

// clang-format off
constexpr std::array<Row, kRadioCommandKinds> kTable{{
    {K::SetFrequency,      0x05, kNoSub, Payload::Frequency},  // set operating frequency
    {K::SetMode,           0x06, kNoSub, Payload::ModeFilter}, // set mode and filter
    {K::SetDataMode,       0x1A, 0x06,   Payload::DataMode},   // data mode with filter
    {K::SetPtt,            0x1C, 0x00,   Payload::Bit0},       // transmit on/off
    {K::SelectVfo,         0x07, kNoSub, Payload::NonZero},    // 07 00 VFO A, 07 01 VFO B
    {K::SwapVfo,           0x07, 0xB0,   Payload::None},       // exchange main/sub
    {K::EqualizeVfo,       0x07, 0xA0,   Payload::None},       // copy A to B
    {K::SetSplit,          0x0F, kNoSub, Payload::Bit0},       // split off/on
    {K::SetAfGain,         0x14, 0x01,   Payload::Level},      // AF gain
    {K::SetRfGain,         0x14, 0x02,   Payload::Level},      // RF gain
    {K::SetSquelch,        0x14, 0x03,   Payload::Level},      // squelch
    {K::SetMicGain,        0x14, 0x0B,   Payload::Level},      // microphone gain
    {K::SetRfPower,        0x14, 0x0A,   Payload::Level},      // RF power
    {K::SetCompLevel,      0x14, 0x0E,   Payload::Level},      // speech compressor level
    {K::SetMonitorLevel,   0x14, 0x15,   Payload::Level},      // monitor level
    {K::SetPreamp,         0x16, 0x02,   Payload::Raw},        // preamp off/AMP1/AMP2
    {K::SetAttenuator,     0x11, kNoSub, Payload::Times32},    // attenuator 00 / 20 dB
    {K::SetAgc,            0x16, 0x12,   Payload::Raw},        // AGC fast/mid/slow
    {K::SetTuner,          0x1C, 0x01,   Payload::Bit0},       // antenna tuner
    {K::SetNoiseBlanker,   0x16, 0x22,   Payload::Bit0},       // noise blanker
    {K::SetNoiseReduction, 0x16, 0x40,   Payload::Bit0},       // noise reduction
    {K::SetNbLevel,        0x14, 0x12,   Payload::Level},      // NB level
    {K::SetNrLevel,        0x14, 0x06,   Payload::Level},      // NR level
    {K::SetScopeEnabled,   0x27, 0x10,   Payload::Scope},      // scope on/off, then data output 27 11
    {K::SetScopeSpan,      0x27, 0x14,   Payload::ScopeSpan},  // centre mode 27 14 00 00, then span 27 15
    {K::SetPower,          0x18, 0x00,   Payload::Special},    // power off (on: wake-up sequence)
    {K::SetUsbRxLevel,     0x1A, 0x05,   Payload::Level},      // 1A 05 00 60: USB MOD level (RX)
    {K::SetUsbTxLevel,     0x1A, 0x05,   Payload::Level},      // 1A 05 00 65: USB AF level (TX)
    {K::Stop,              0x00, kNoSub, Payload::Special},    // ends the link loop
    {K::SetUnselectedFrequency, 0x25, 0x01, Payload::Unselected}, // frequency of the unselected VFO
    {K::SetUnselectedMode, 0x26, 0x01,   Payload::Unselected}, // mode, data and filter of the unselected VFO
    {K::ReadItem,          0x00, kNoSub, Payload::Read},       // read one item again
}};
// clang-format on

constexpr bool table_in_kind_order() {
    for (size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<size_t>(kTable[i].kind) != i) return false;
    return true;
}
static_assert(table_in_kind_order());

constexpr plat::Duration kScopeEnablePause = std::chrono::milliseconds(20);
constexpr plat::Duration kScopeSpanPause = std::chrono::milliseconds(25);

} // namespace

std::optional<Bytes> read_request(RadioEventTag tag) {
    switch (tag) {
    case RadioEventTag::Frequency: return Bytes{0x03};
    case RadioEventTag::OperatingMode: return Bytes{0x04};
    case RadioEventTag::ScopeSpan: return Bytes{0x27, 0x15};
    default: break;
    }
    const RadioItem *it = radio_item(tag);
    if (!it) return std::nullopt;
    return Bytes(it->head.begin(), it->head.begin() + it->head_len);
}

uint32_t scope_half_span_for(int32_t full_span_hz) {
    switch (full_span_hz) {
    case 5'000: return 2'500;
    case 20'000: return 10'000;
    case 50'000: return 25'000;
    case 100'000: return 50'000;
    case 200'000: return 100'000;
    case 500'000: return 250'000;
    case 1'000'000: return 500'000;
    default: return 5'000;
    }
}

std::optional<CommandFrames> command_frames(const RadioCommand &cmd, LinkMemory &mem, uint8_t address) {
    const auto idx = static_cast<size_t>(cmd.kind);
    if (idx >= kTable.size()) return std::nullopt;
    const Row &row = kTable[idx];
    const std::optional<uint8_t> sub = row.sub < 0 ? std::nullopt : std::optional<uint8_t>(row.sub);
    const uint8_t bit0 = cmd.a & 1;
    Bytes data;
    switch (row.payload) {
    case Payload::None: break;
    case Payload::Frequency: {
        auto bcd = freq_to_bcd(cmd.d);
        data.assign(bcd.begin(), bcd.end());
        break;
    }
    case Payload::ModeFilter:
        mem.last_filter = cmd.a;
        data = {cmd.b, cmd.a};
        break;
    case Payload::DataMode:
        mem.data_flag = bit0 != 0;
        // Data on takes the filter it is sent with, the radio's own.
        if (bit0 && is_filter_code(cmd.b)) mem.last_filter = cmd.b;
        data = bit0 ? Bytes{0x01, mem.last_filter} : Bytes{0x00, 0x00};
        break;
    case Payload::Unselected:
        if (cmd.kind == K::SetUnselectedFrequency) {
            auto bcd = freq_to_bcd(cmd.d);
            data.assign(bcd.begin(), bcd.end());
        } else {
            data = {cmd.b, static_cast<uint8_t>(cmd.data() ? 1 : 0), cmd.a};
        }
        break;
    case Payload::Bit0:
        if (cmd.kind == K::SetPtt) mem.transmit = bit0 != 0;
        data = {bit0};
        break;
    case Payload::NonZero: data = {static_cast<uint8_t>(cmd.a != 0 ? 1 : 0)}; break;
    case Payload::Level: {
        if (cmd.kind == K::SetUsbRxLevel) data = {0x00, 0x60};
        if (cmd.kind == K::SetUsbTxLevel) data = {0x00, 0x65};
        auto lp = level_pair(cmd.a);
        data.insert(data.end(), lp.begin(), lp.end());
        break;
    }
    case Payload::Raw: data = {cmd.a}; break;
    case Payload::Times32: data = {static_cast<uint8_t>(cmd.a * 32)}; break;
    case Payload::Scope: {
        mem.scope = bit0 != 0;
        const uint8_t v[1] = {bit0};
        return CommandFrames{build_civ_frame(address, 0x27, 0x10, v), build_civ_frame(address, 0x27, 0x11, v),
                             kScopeEnablePause};
    }
    case Payload::ScopeSpan: {
        const uint8_t centre[2] = {0x00, 0x00};
        Bytes span{0x00};
        auto bcd = freq_to_bcd(scope_half_span_for(cmd.c));
        span.insert(span.end(), bcd.begin(), bcd.end());
        return CommandFrames{build_civ_frame(address, 0x27, 0x14, centre), build_civ_frame(address, 0x27, 0x15, span),
                             kScopeSpanPause};
    }
    case Payload::Read: {
        if (cmd.a >= kRadioEventTags) return std::nullopt;
        const auto body = read_request(static_cast<RadioEventTag>(cmd.a));
        if (!body) return std::nullopt;
        return CommandFrames{build_civ_frame(address, (*body)[0], std::nullopt, std::span(*body).subspan(1)),
                             std::nullopt,
                             {}};
    }
    case Payload::Special:
        if (cmd.kind == K::SetPower && !bit0) {
            const uint8_t v[1] = {0x00};
            return CommandFrames{build_civ_frame(address, 0x18, std::nullopt, v), std::nullopt, {}};
        }
        return std::nullopt;
    }
    return CommandFrames{build_civ_frame(address, row.cmd, sub, data), std::nullopt, {}};
}

Bytes wake_preamble() {
    return Bytes(150, 0xFE);
}

Bytes wake_sequence(uint8_t address) {
    Bytes b = wake_preamble();
    const uint8_t on[1] = {0x01};
    Bytes f = build_civ_frame(address, 0x18, std::nullopt, on);
    b.insert(b.end(), f.begin(), f.end());
    return b;
}

} // namespace orvalis
