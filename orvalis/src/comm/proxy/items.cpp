/*
 * Ties each one-value item's request head to the event tag that reports it and the command kind
 * that sets it. Both lookups scan the same constant table and return a pointer to the matching
 * row, from which a caller gets the other key and the value's form. The emulated radio goes from
 * command kind to tag this way when it stores a set.
 */
#include "comm/proxy/items.hpp"

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;
using V = ProxyValue;

// clang-format off
constexpr ProxyItem kItems[] = {
    {{0x0F},             1, T::Split,          K::SetSplit,          V::Flag},        // split
    {{0x11},             1, T::Attenuator,     K::SetAttenuator,     V::Att},         // attenuator
    {{0x14, 0x01},       2, T::AfGain,         K::SetAfGain,         V::Level},       // AF gain
    {{0x14, 0x02},       2, T::RfGain,         K::SetRfGain,         V::Level},       // RF gain
    {{0x14, 0x03},       2, T::Squelch,        K::SetSquelch,        V::Level},       // squelch
    {{0x14, 0x06},       2, T::NrLevel,        K::SetNrLevel,        V::Level},       // NR level
    {{0x14, 0x0A},       2, T::RfPower,        K::SetRfPower,        V::Level},       // RF power
    {{0x14, 0x0B},       2, T::MicGain,        K::SetMicGain,        V::Level},       // microphone gain
    {{0x14, 0x0E},       2, T::CompLevel,      K::SetCompLevel,      V::Level},       // compressor level
    {{0x14, 0x12},       2, T::NbLevel,        K::SetNbLevel,        V::Level},       // NB level
    {{0x14, 0x15},       2, T::MonitorLevel,   K::SetMonitorLevel,   V::Level},       // monitor level
    {{0x16, 0x02},       2, T::Preamp,         K::SetPreamp,         V::Range, 0, 2}, // preamp off/AMP1/AMP2
    {{0x16, 0x12},       2, T::Agc,            K::SetAgc,            V::Range, 1, 3}, // AGC fast/mid/slow
    {{0x16, 0x22},       2, T::NoiseBlanker,   K::SetNoiseBlanker,   V::Flag},        // noise blanker
    {{0x16, 0x40},       2, T::NoiseReduction, K::SetNoiseReduction, V::Flag},        // noise reduction
    {{0x1A, 0x05, 0x00, 0x60}, 4, T::UsbRxLevel, K::SetUsbRxLevel,   V::Level},       // USB MOD level
    {{0x1A, 0x05, 0x00, 0x65}, 4, T::UsbTxLevel, K::SetUsbTxLevel,   V::Level},       // USB AF level
    {{0x1C, 0x00},       2, T::Transmit,       K::SetPtt,            V::Flag},        // transmit
    {{0x1C, 0x01},       2, T::Tuner,          K::SetTuner,          V::Flag},        // antenna tuner
};
// clang-format on

} // namespace

std::span<const ProxyItem> proxy_items() {
    // The table has static storage, so the span and the row pointers from the lookups stay valid.
    // Compare only head_len bytes of a head: the rest of the four is zero fill, and zero can also
    // be a real byte, as in 1C 00.
    return kItems;
}

// Each tag stands in one row, so the first match is the only one.
const ProxyItem *proxy_item(RadioEventTag tag) {
    for (const ProxyItem &it : kItems)
        if (it.tag == tag) return &it;
    // Tags such as Frequency and OperatingMode have no row, so callers must test for null.
    return nullptr;
}

const ProxyItem *proxy_item(RadioCommandKind kind) {
    // Kinds are unique too; a second row with the same kind would never be found here.
    for (const ProxyItem &it : kItems)
        if (it.kind == kind) return &it;
    return nullptr;
}

} // namespace orvalis
