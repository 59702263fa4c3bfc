/*
 * Describes each one-value item once: its request head, event tag, command kind, value form and
 * the picture field that holds it. The fields are member pointers, so one row serves whichever
 * picture object a caller applies it to. A compile-time check ties the kind of pointer to the
 * value form, and the lookups by tag and by kind then hand out rows of the same table.
 */
#include "comm/radio_items.hpp"

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;
using V = ItemValue;
using P = RadioPicture;

// clang-format off
constexpr RadioItem kItems[] = {
    {{0x0F},             1, T::Split,          K::SetSplit,          V::Flag,  0, 1, nullptr, &P::split_active},    // split
    {{0x11},             1, T::Attenuator,     K::SetAttenuator,     V::Att,   0, 1, nullptr, &P::attenuator},      // attenuator
    {{0x14, 0x01},       2, T::AfGain,         K::SetAfGain,         V::Level, 0, 1, &P::af_gain},                  // AF gain
    {{0x14, 0x02},       2, T::RfGain,         K::SetRfGain,         V::Level, 0, 1, &P::rf_gain},                  // RF gain
    {{0x14, 0x03},       2, T::Squelch,        K::SetSquelch,        V::Level, 0, 1, &P::squelch},                  // squelch
    {{0x14, 0x06},       2, T::NrLevel,        K::SetNrLevel,        V::Level, 0, 1, &P::noise_reduction_level},    // NR level
    {{0x14, 0x0A},       2, T::RfPower,        K::SetRfPower,        V::Level, 0, 1, &P::rf_power},                 // RF power
    {{0x14, 0x0B},       2, T::MicGain,        K::SetMicGain,        V::Level, 0, 1, &P::mic_gain},                 // microphone gain
    {{0x14, 0x0E},       2, T::CompLevel,      K::SetCompLevel,      V::Level, 0, 1, &P::comp_level},               // compressor level
    {{0x14, 0x12},       2, T::NbLevel,        K::SetNbLevel,        V::Level, 0, 1, &P::noise_blanker_level},      // NB level
    {{0x14, 0x15},       2, T::MonitorLevel,   K::SetMonitorLevel,   V::Level, 0, 1, &P::monitor_level},            // monitor level
    {{0x16, 0x02},       2, T::Preamp,         K::SetPreamp,         V::Range, 0, 2, &P::preamp},                   // preamp off/AMP1/AMP2
    {{0x16, 0x12},       2, T::Agc,            K::SetAgc,            V::Range, 1, 3, &P::agc},                      // AGC fast/mid/slow
    {{0x16, 0x22},       2, T::NoiseBlanker,   K::SetNoiseBlanker,   V::Flag,  0, 1, nullptr, &P::noise_blanker},   // noise blanker
    {{0x16, 0x40},       2, T::NoiseReduction, K::SetNoiseReduction, V::Flag,  0, 1, nullptr, &P::noise_reduction}, // noise reduction
    {{0x1A, 0x05, 0x00, 0x60}, 4, T::UsbRxLevel, K::SetUsbRxLevel,   V::Level, 0, 1, &P::usb_rx_level},             // USB MOD level
    {{0x1A, 0x05, 0x00, 0x65}, 4, T::UsbTxLevel, K::SetUsbTxLevel,   V::Level, 0, 1, &P::usb_tx_level},             // USB AF level
    {{0x1C, 0x00},       2, T::Transmit,       K::SetPtt,            V::Flag,  0, 1, nullptr, &P::ptt},             // transmit
    {{0x1C, 0x01},       2, T::Tuner,          K::SetTuner,          V::Flag,  0, 1, nullptr, &P::tuner},           // antenna tuner
};
// clang-format on

// Every item has its field in the picture, of its kind.
constexpr bool every_item_held() {
    // An on/off row must have `on` and no `byte`, any other row the reverse. Split passes with
    // only split_active; a Level row naming both fields fails on the second test.
    for (const RadioItem &it : kItems)
        if ((it.byte == nullptr) != it.is_flag() || (it.on == nullptr) == it.is_flag()) return false;
    return true;
}
// Stops the build on a bad row, so code may pick the pointer by is_flag() without a null test. It
// does not prove that the row names the right field of that kind.
static_assert(every_item_held());

} // namespace

std::span<const RadioItem> radio_items() {
    // The request handler takes the first row whose head begins the request, so no head may be the
    // start of a later one. For 14 0A 01 28 the two-byte head 14 0A matches RF power, and 01 28 is
    // left as the level 128.
    return kItems;
}

const RadioItem *radio_item(RadioEventTag tag) {
    for (const RadioItem &it : kItems)
        if (it.tag == tag) return &it;
    // Frequency, mode and VFO events have no row and end here, so test the result before use.
    return nullptr;
}

const RadioItem *radio_item(RadioCommandKind kind) {
    // Finds the row by the command that sets the item; each kind stands in one row.
    for (const RadioItem &it : kItems)
        if (it.kind == kind) return &it;
    return nullptr;
}

} // namespace orvalis
