#pragma once
// Sample conversions of the bridges: every device format to the queue's
// float and back. Playback values are clamped to the format's range and
// truncated toward zero; a NaN plays as 0.
#include "platform/audio.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace orvalis {

inline float to_queue(float x) {
    return x;
}
inline float to_queue(int16_t x) {
    return static_cast<float>(x) / 32767.0f;
}
inline float to_queue(uint16_t x) {
    return (static_cast<float>(x) - 32767.0f) / 32767.0f;
}

template <class T> T from_queue(float v);
template <> inline float from_queue<float>(float v) {
    return v;
}
template <> inline int16_t from_queue<int16_t>(float v) {
    const float s = v * 32767.0f;
    if (!(s == s)) return 0;
    return static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}
template <> inline uint16_t from_queue<uint16_t>(float v) {
    const float s = (v + 1.0f) * 32767.0f;
    if (!(s == s)) return 0;
    return static_cast<uint16_t>(std::clamp(s, 0.0f, 65535.0f));
}

// What a playback plays for a sample the queue does not have.
template <class T> constexpr T playback_silence() {
    if constexpr (std::is_same_v<T, uint16_t>)
        return 32767;
    else
        return T{};
}

// The stream callback `make(T{})` builds for the sample type T of a device
// format; none for a format with no conversion here.
template <class Callback, class Make> std::optional<Callback> callback_for(plat::audio::SampleFormat f, Make make) {
    switch (f) {
    case plat::audio::SampleFormat::F32: return Callback(make(float{}));
    case plat::audio::SampleFormat::I16: return Callback(make(int16_t{}));
    case plat::audio::SampleFormat::U16: return Callback(make(uint16_t{}));
    default: return std::nullopt;
    }
}

} // namespace orvalis
