#pragma once
// Plain values shared by the GUI host, its frames and the headless harness:
// window identifiers, rectangles, keys, the per-frame facts of a window and
// the commands a frame can send to a window.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::gui {

// A native window. The root window is 0; every other window is named by a
// stable hash of a text key, so it keeps its identifier across frames and runs.
using ViewportId = std::uint64_t;
inline constexpr ViewportId root_viewport = 0;
ViewportId viewport_id(std::string_view key); // FNV-1a 64 bits, never 0

// Screen or window rectangle in points.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    ImVec2 pos() const { return {x, y}; }
    ImVec2 size() const { return {w, h}; }
    bool contains(ImVec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// Keys carry the values of GLFW's key codes (only the names below are listed;
// any other GLFW code may appear in events as well).
enum class Key : int {
    Unknown = -1,
    Space = 32,
    Apostrophe = 39,
    Comma = 44,
    Minus = 45,
    Period = 46,
    Slash = 47,
    D0 = 48,
    D1,
    D2,
    D3,
    D4,
    D5,
    D6,
    D7,
    D8,
    D9,
    Semicolon = 59,
    Equal = 61,
    A = 65,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Escape = 256,
    Enter,
    Tab,
    Backspace,
    Insert,
    Delete,
    Right,
    Left,
    Down,
    Up,
    PageUp,
    PageDown,
    Home,
    End,
    F1 = 290,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    KeypadEnter = 335,
    LeftShift = 340,
    LeftControl,
    LeftAlt,
    LeftSuper,
    RightShift,
    RightControl,
    RightAlt,
    RightSuper,
    Menu,
};
inline constexpr int key_count = 349; // one past the highest key code

enum Mod : int { mod_shift = 1, mod_ctrl = 2, mod_alt = 4, mod_super = 8 };

// One key transition as the window system reported it; an auto-repeated press
// has pressed and repeat set.
struct KeyEvent {
    Key key = Key::Unknown;
    bool pressed = false;
    bool repeat = false;
    int mods = 0;
};

// What a window reports for one frame. Scroll is in wheel notches (one notch
// is 1.0); the smoothed scroll spreads each notch over a few frames.
struct WindowFacts {
    bool minimised = false;
    bool focused = false;
    bool close_requested = false; // the window stays: the caller decides
    std::optional<Rect> inner;    // client area, screen points; absent until the window system told
    std::optional<Rect> outer;    // with the decorations
    bool pointer_over = false;
    std::optional<ImVec2> pointer; // window-local points, absent when the pointer is elsewhere
    ImVec2 pointer_velocity{0, 0}; // points per second over the last 100 ms
    std::array<bool, 5> buttons{}; // primary, secondary, middle, extra 1, extra 2
    ImVec2 scroll_raw{0, 0};
    ImVec2 scroll_smooth{0, 0};
    std::vector<KeyEvent> key_events; // in arrival order since the window's last frame
    bool any_key_held = false;        // a key other than a modifier is down
    bool widget_has_keyboard = false; // a text field (or keyboard navigation) holds the keyboard

    bool any_button_held() const {
        for (bool b : buttons)
            if (b) return true;
        return false;
    }
    bool pointer_moving() const { return pointer_velocity.x != 0 || pointer_velocity.y != 0; }
    bool pressed(Key k) const { // a press or a repeat of k in this frame
        for (const auto &e : key_events)
            if (e.key == k && e.pressed) return true;
        return false;
    }
    bool released(Key k) const {
        for (const auto &e : key_events)
            if (e.key == k && !e.pressed) return true;
        return false;
    }
};

// A command to a native window. Commands are applied after the frame has been
// drawn, in the order they were sent. Close is a close request, as if the user
// had clicked the title bar button: the next frame reports close_requested.
struct ViewportCommand {
    enum class Kind { Restore, Focus, InnerSize, OuterPosition, Title, Close };
    Kind kind = Kind::Focus;
    ImVec2 value{0, 0};
    std::string text;

    static ViewportCommand restore() { return {Kind::Restore, {}, {}}; } // leave the minimised state
    static ViewportCommand focus() { return {Kind::Focus, {}, {}}; }
    static ViewportCommand inner_size(float w, float h) { return {Kind::InnerSize, {w, h}, {}}; }
    static ViewportCommand outer_position(float x, float y) { return {Kind::OuterPosition, {x, y}, {}}; }
    static ViewportCommand title(std::string t) { return {Kind::Title, {}, std::move(t)}; }
    static ViewportCommand close() { return {Kind::Close, {}, {}}; }
};

// ImGui blends straight (unmultiplied) sRGB colours. A colour given
// premultiplied in linear light (each sRGB component turned linear, scaled by
// a / 255 and turned back) converts back with this; components saturate at 255.
ImU32 colour_from_premultiplied(int r, int g, int b, int a);

// An RGBA8 picture, rows top to bottom, 4 bytes a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool valid() const { return width > 0 && height > 0 && rgba.size() == std::size_t(width) * height * 4; }
};

// RGBA8 rows borrowed for one call (4 bytes a pixel, no padding), rows top to bottom.
struct PixelRows {
    int width = 0;
    int height = 0;
    const std::uint8_t *rgba = nullptr;
    bool valid() const { return width > 0 && height > 0 && rgba; }
    // Valid, as wide as a picture of that size, and inside it from first_row on.
    bool fit(int image_width, int image_height, int first_row) const {
        return valid() && width == image_width && first_row >= 0 && std::int64_t(first_row) + height <= image_height;
    }
};

// A texture of the renderer (linear filtering, clamp-to-edge). Draw it with
// ImGui::Image(t.im(), size).
struct TextureHandle {
    std::uint64_t id = 0;
    int width = 0;
    int height = 0;
    explicit operator bool() const { return id != 0; }
    ImTextureID im() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }
};

} // namespace plat::gui
