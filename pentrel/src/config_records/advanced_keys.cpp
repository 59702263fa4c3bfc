/*
 * Gives access to the advanced settings by name, through a constant table that ties each key text
 * to a kind and a pointer to the member. A caller walks the table or looks up one key, then passes
 * the entry to the getter or setter, which carry every value as int64_t. The entries hold no
 * values, so the same entry works on whichever AdvancedSettings object is passed along with it.
 */
#include "config_records/advanced_keys.hpp"

#include <array>
#include <type_traits>

namespace pentrel {
namespace {

using K = FieldKind;
// Each key is spelled exactly like its member. The size is written out, so a new row needs it
// raised: too many rows do not compile, while too few leave blank entries at the end that
// advanced_keys() would hand out too. The kind must be kept in line with the member's type by
// hand, because the getter and setter go by the pointer and would not show a mismatch.
const std::array<AdvancedKey, 62> kKeys{{
    {"SSB_TX_Bass", K::I8, &AdvancedSettings::SSB_TX_Bass},
    {"SSB_TX_Treble", K::I8, &AdvancedSettings::SSB_TX_Treble},
    {"SSB_RX_Bass", K::I8, &AdvancedSettings::SSB_RX_Bass},
    {"SSB_RX_Treble", K::I8, &AdvancedSettings::SSB_RX_Treble},
    {"AM_TX_Bass", K::I8, &AdvancedSettings::AM_TX_Bass},
    {"AM_TX_Treble", K::I8, &AdvancedSettings::AM_TX_Treble},
    {"AM_RX_Bass", K::I8, &AdvancedSettings::AM_RX_Bass},
    {"AM_RX_Treble", K::I8, &AdvancedSettings::AM_RX_Treble},
    {"FM_TX_Bass", K::I8, &AdvancedSettings::FM_TX_Bass},
    {"FM_TX_Treble", K::I8, &AdvancedSettings::FM_TX_Treble},
    {"FM_RX_Bass", K::I8, &AdvancedSettings::FM_RX_Bass},
    {"FM_RX_Treble", K::I8, &AdvancedSettings::FM_RX_Treble},
    {"RTTY_RX_Bass", K::I8, &AdvancedSettings::RTTY_RX_Bass},
    {"RTTY_RX_Treble", K::I8, &AdvancedSettings::RTTY_RX_Treble},
    {"CW_Pitch_Hz", K::U16, &AdvancedSettings::CW_Pitch_Hz},
    {"Beep_Level", K::U8, &AdvancedSettings::Beep_Level},
    {"TBW_Selected", K::U8, &AdvancedSettings::TBW_Selected},
    {"USB_AF_Out_Level", K::U8, &AdvancedSettings::USB_AF_Out_Level},
    {"USB_MOD_Level", K::U8, &AdvancedSettings::USB_MOD_Level},
    {"ACC_AF_Out_Level", K::U8, &AdvancedSettings::ACC_AF_Out_Level},
    {"ACC_MOD_Level", K::U8, &AdvancedSettings::ACC_MOD_Level},
    {"USB_Send", K::U8, &AdvancedSettings::USB_Send},
    {"USB_Keying_CW", K::U8, &AdvancedSettings::USB_Keying_CW},
    {"USB_Keying_RTTY", K::U8, &AdvancedSettings::USB_Keying_RTTY},
    {"CIV_Transceive", K::Flag, &AdvancedSettings::CIV_Transceive},
    {"CIV_Baud_Rate", K::U32, &AdvancedSettings::CIV_Baud_Rate},
    {"CIV_USB_Port_Unlink", K::Flag, &AdvancedSettings::CIV_USB_Port_Unlink},
    {"CIV_USB_Echo_Back", K::Flag, &AdvancedSettings::CIV_USB_Echo_Back},
    {"RF_Power", K::U8, &AdvancedSettings::RF_Power},
    {"Mic_Gain", K::U8, &AdvancedSettings::Mic_Gain},
    {"Compressor_On", K::Flag, &AdvancedSettings::Compressor_On},
    {"Compressor_Level", K::U8, &AdvancedSettings::Compressor_Level},
    {"Drive_Gain", K::U8, &AdvancedSettings::Drive_Gain},
    {"Monitor_On", K::Flag, &AdvancedSettings::Monitor_On},
    {"Monitor_Level", K::U8, &AdvancedSettings::Monitor_Level},
    {"VOX_On", K::Flag, &AdvancedSettings::VOX_On},
    {"VOX_Gain", K::U8, &AdvancedSettings::VOX_Gain},
    {"VOX_Delay_ms", K::U16, &AdvancedSettings::VOX_Delay_ms},
    {"Anti_VOX", K::U8, &AdvancedSettings::Anti_VOX},
    {"CW_Break_In", K::U8, &AdvancedSettings::CW_Break_In},
    {"CW_Break_In_Delay_ms", K::U16, &AdvancedSettings::CW_Break_In_Delay_ms},
    {"NR_On", K::Flag, &AdvancedSettings::NR_On},
    {"NR_Level", K::U8, &AdvancedSettings::NR_Level},
    {"NB_On", K::Flag, &AdvancedSettings::NB_On},
    {"NB_Level", K::U8, &AdvancedSettings::NB_Level},
    {"NB_Depth", K::U8, &AdvancedSettings::NB_Depth},
    {"NB_Width", K::U8, &AdvancedSettings::NB_Width},
    {"Preamp", K::U8, &AdvancedSettings::Preamp},
    {"Attenuator_dB", K::U8, &AdvancedSettings::Attenuator_dB},
    {"FM_Repeater_Offset_28M_Hz", K::U32, &AdvancedSettings::FM_Repeater_Offset_28M_Hz},
    {"FM_Repeater_Offset_50M_Hz", K::U32, &AdvancedSettings::FM_Repeater_Offset_50M_Hz},
    {"Auto_Repeater", K::U8, &AdvancedSettings::Auto_Repeater},
    {"Split_Mode", K::Flag, &AdvancedSettings::Split_Mode},
    {"Quick_Split", K::Flag, &AdvancedSettings::Quick_Split},
    {"Split_Offset_Hz", K::I32, &AdvancedSettings::Split_Offset_Hz},
    {"Split_Lock", K::Flag, &AdvancedSettings::Split_Lock},
    {"Tuner_Auto_Start", K::Flag, &AdvancedSettings::Tuner_Auto_Start},
    {"PTT_Tune", K::Flag, &AdvancedSettings::PTT_Tune},
    {"Dial_Auto_TS", K::U8, &AdvancedSettings::Dial_Auto_TS},
    {"LCD_Backlight", K::U8, &AdvancedSettings::LCD_Backlight},
    {"Meter_Peak_Hold", K::Flag, &AdvancedSettings::Meter_Peak_Hold},
    {"Screen_Saver_min", K::U8, &AdvancedSettings::Screen_Saver_min},
}};

} // namespace

// A view of the static table, in its order; it stays valid for as long as the program runs and
// copies nothing.
std::span<const AdvancedKey> advanced_keys() {
    return kKeys;
}

const AdvancedKey *find_advanced_key(std::string_view key) {
    // A plain scan with an exact, case-sensitive comparison, so "vox_on" does not find "VOX_On".
    // The pointer returned leads into the static table and is not to be freed; an unknown key
    // gives null, which callers must test before using the entry.
    for (const AdvancedKey &k : kKeys)
        if (key == k.key) return &k;
    return nullptr;
}

int64_t advanced_value(const AdvancedSettings &s, const AdvancedKey &k) {
    // The visit picks the member type held by the entry and widens its value. The signed 64-bit
    // result holds negative tones and full 32-bit unsigned values alike, and a bool comes out as 0
    // or 1.
    return std::visit([&](auto member) { return static_cast<int64_t>(s.*member); }, k.field);
}

void set_advanced_value(AdvancedSettings &s, const AdvancedKey &k, int64_t v) {
    // The value is converted to the member's own type without a range check, so callers must bring
    // it into range first: 300 stored in an 8-bit unsigned member becomes 44, and 2 stored in a
    // bool reads back as 1.
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            // T has the reference removed, since decltype of s.*member is a reference type, to
            // which the int64_t could not be cast.
            s.*member = static_cast<T>(v);
        },
        k.field);
}

} // namespace pentrel
