#pragma once
// The frequencies the IC-7300 covers. Nothing outside them is ever sent to
// the radio: a frequency's BCD form keeps only its ten lowest digits, so a
// value beyond them would reach the radio as another frequency.
#include <cstdint>
#include <string>

namespace pentrel {

constexpr uint64_t kRadioMinHz = 30'000;     // 0.030 MHz
constexpr uint64_t kRadioMaxHz = 74'800'000; // 74.800 MHz

constexpr bool in_radio_range(uint64_t hz) {
    return hz >= kRadioMinHz && hz <= kRadioMaxHz;
}

// What every refusal of a frequency says of it.
constexpr const char *kOutOfRadioRange = "hors de la plage de l'IC-7300 (0.030 à 74.800 MHz)";

// "7074000000 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz)".
inline std::string out_of_radio_range_text(uint64_t hz) {
    return std::to_string(hz) + " Hz " + kOutOfRadioRange;
}

// Which frequency of a record a value is.
enum class FrequencyRole : uint8_t { Rx, Tx, Single, Lower, Upper };
inline const char *frequency_role_text(FrequencyRole role) {
    switch (role) {
    case FrequencyRole::Rx: return "fréquence RX";
    case FrequencyRole::Tx: return "fréquence TX";
    case FrequencyRole::Single: return "fréquence";
    case FrequencyRole::Lower: return "limite basse";
    case FrequencyRole::Upper: return "limite haute";
    }
    return "fréquence";
}

// A frequency a record holds that the radio cannot take.
struct StrayFrequency {
    FrequencyRole role;
    uint64_t hz;
    bool operator==(const StrayFrequency &) const = default;
};
// "limite basse 0 Hz hors de la plage de l'IC-7300 (0.030 à 74.800 MHz)".
inline std::string stray_text(const StrayFrequency &s) {
    return std::string(frequency_role_text(s.role)) + " " + out_of_radio_range_text(s.hz);
}

} // namespace pentrel
