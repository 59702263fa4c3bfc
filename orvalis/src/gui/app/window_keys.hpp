#pragma once
// The eleven floating windows that keep geometry in the settings: key prefix,
// default size, size floor and default position.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvalis {

enum class WindowId : uint8_t { Vfo, Mid, Right, Scope, Keyer, Clock, Menu, Mem, Config, Wiki, Csv };
inline constexpr size_t kWindowCount = 11;

struct WindowInfo {
    const char *prefix;
    float width, height;             // default size
    float floor_width, floor_height; // smallest size accepted at start and on save
    float x, y;                      // default position
};

inline constexpr std::array<WindowInfo, kWindowCount> kWindowInfos{{
    {"vfo", 280, 420, 460, 548, 100, 100},
    {"mid", 280, 420, 280, 545, 400, 100},
    {"right", 280, 420, 316, 488, 700, 100},
    {"scope", 600, 360, 604, 390, 200, 550},
    {"keyer", 550, 420, 717, 412, 300, 300},
    {"clock", 220, 120, 267, 140, 500, 300},
    {"menu", 260, 450, 240, 554, 200, 200},
    {"mem", 650, 500, 650, 500, 300, 200},
    {"config", 380, 480, 380, 480, 300, 200},
    {"wiki", 540, 420, 540, 420, 300, 200},
    {"csv", 420, 360, 420, 360, 300, 200},
}};

// Stored geometry beyond these reads as unreadable (the key's default): no
// screen holds it, and the window system cannot make such a window.
inline constexpr float kMaxStoredWindowSize = 16384;
inline constexpr float kMaxStoredWindowOffset = 32768;

constexpr const WindowInfo &window_info(WindowId w) {
    return kWindowInfos[static_cast<size_t>(w)];
}

struct WindowGeometry {
    float width = 0, height = 0, x = 0, y = 0;
};

} // namespace orvalis
