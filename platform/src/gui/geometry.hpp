#pragma once
// Window geometry from floats to the ints of GLFW and X. Stored or computed
// values can be anything a float holds; a conversion that overflowed int
// would reach the display server as a wild value (X refuses it with a fatal
// BadValue) or trip GLFW's own checks.
#include <algorithm>
#include <cmath>

namespace plat::gui::detail {

// Widest and highest window the host makes, in points.
inline constexpr float kMaxWindowExtent = 16384.0f;
// X carries window positions as 16-bit signed numbers.
inline constexpr float kMinWindowOffset = -32768.0f, kMaxWindowOffset = 32767.0f;

// A size in [1, kMaxWindowExtent]; not a number gives 1.
inline int window_extent(float v) {
    if (std::isnan(v)) return 1;
    return static_cast<int>(std::lround(std::clamp(v, 1.0f, kMaxWindowExtent)));
}

// A position in [kMinWindowOffset, kMaxWindowOffset]; not a number gives 0.
inline int window_offset(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, kMinWindowOffset, kMaxWindowOffset)));
}

} // namespace plat::gui::detail
