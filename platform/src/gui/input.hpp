#pragma once
// The input of one native window between two of its frames, as the window
// system (or the harness) reports it, and its hand-over to the window's ImGui
// context. Dear ImGui 1.86 has no input queue, so a press and a release that
// fall between two frames are latched: the frame still sees the press.
#include "platform/gui/types.hpp"

#include <deque>

namespace plat::gui::detail {

class WindowInput {
public:
    // Window-system side.
    void pointer_moved(double t, ImVec2 window_local);
    void pointer_inside(bool inside);
    void button(int b, bool down);
    void scroll(float dx, float dy);
    void key(Key k, bool pressed, bool repeat, int mods);
    void character(char32_t c);
    void release_all(); // the window lost the focus
    bool had_input() const { return had_input_; }

    // Frame side: fills the pointer, button, scroll and key facts and the
    // ImGui IO of the window for a frame at time now, dt after its last one.
    void begin_frame(ImGuiIO &io, double now, double dt, WindowFacts &facts);
    // Smoothed scroll still to be handed out: the window wants more frames.
    bool smoothing() const { return smooth_left_.x != 0 || smooth_left_.y != 0; }
    bool inside() const { return inside_; }

private:
    bool had_input_ = false;
    bool inside_ = false;
    std::optional<ImVec2> pointer_;
    std::deque<std::pair<double, ImVec2>> motion_;
    std::array<bool, 5> buttons_{};
    std::array<bool, 5> button_latch_{};
    ImVec2 scroll_{0, 0};
    ImVec2 smooth_left_{0, 0};
    std::array<bool, key_count> keys_{};
    std::array<bool, key_count> key_latch_{};
    std::vector<KeyEvent> events_;
    std::u32string chars_;
};

// Key map and flags every window's ImGui IO starts with.
void setup_io(ImGuiIO &io);

bool is_modifier(Key k);

// Ends the current context's frame after the frame code threw: closes what
// it left open (windows, children, groups, tables, styles), so that ImGui
// does not abort on the unbalanced stacks and the exception can go on.
void end_frame_after_throw();

} // namespace plat::gui::detail
