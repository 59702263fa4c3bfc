/*
 * Collects the input events of one window and turns them into per-frame facts and Dear ImGui IO.
 * The event calls add to shared state: pointer samples, button and key states with latches, scroll
 * sums, key events and characters. begin_frame then hands that over and empties what must be seen
 * once, while held states and unspent smooth scroll carry on to later frames. setup_io has to run
 * on an IO before begin_frame's key states mean anything to ImGui, and end_frame_after_throw
 * closes a frame that an exception cut short.
 */
#include "input.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace plat::gui::detail {

namespace {
constexpr double velocity_window = 0.1; // seconds of motion behind the pointer velocity
constexpr double smooth_tau = 0.05;     // time constant of the smoothed scroll
// A jump of 8 pixels within 1 ms counts as 8 / 0.008 = 1000 pixels per second, not 8000.
constexpr double min_velocity_span = 0.008;

bool valid_key(Key k) {
    return int(k) >= 0 && int(k) < key_count;
}
} // namespace

// Relies on the modifiers lying side by side in Key, from LeftShift to RightSuper.
bool is_modifier(Key k) {
    return int(k) >= int(Key::LeftShift) && int(k) <= int(Key::RightSuper);
}

void WindowInput::pointer_moved(double t, ImVec2 p) {
    pointer_ = p;
    motion_.emplace_back(t, p);
    // begin_frame drops samples by age, but only when a frame runs; this cap bounds the queue in
    // between.
    while (motion_.size() > 64)
        motion_.pop_front();
    had_input_ = true;
}

void WindowInput::pointer_inside(bool inside) {
    inside_ = inside;
    had_input_ = true;
}

void WindowInput::button(int b, bool down) {
    if (b < 0 || b >= 5) return;
    buttons_[b] = down;
    if (down) button_latch_[b] = true;
    had_input_ = true;
}

void WindowInput::scroll(float dx, float dy) {
    scroll_.x += dx;
    scroll_.y += dy;
    had_input_ = true;
}

void WindowInput::key(Key k, bool pressed, bool repeat, int mods) {
    // Queued even when the key is out of range; only the state arrays need a valid index.
    events_.push_back({k, pressed, repeat, mods});
    if (valid_key(k)) {
        keys_[int(k)] = pressed;
        if (pressed) key_latch_[int(k)] = true;
    }
    had_input_ = true;
}

void WindowInput::character(char32_t c) {
    chars_ += c;
    had_input_ = true;
}

void WindowInput::release_all() {
    // Going through key() queues a release event for each held key. Latches stay set, so a press
    // no frame has seen yet still shows once.
    for (int k = 0; k < key_count; ++k)
        if (keys_[k]) key(Key(k), false, false, 0);
    buttons_.fill(false);
    had_input_ = true;
}

void WindowInput::begin_frame(ImGuiIO &io, double now, double dt, WindowFacts &f) {
    // pointer
    while (!motion_.empty() && motion_.front().first < now - velocity_window)
        motion_.pop_front();
    // Stays zero once the pointer has rested long enough for its samples to age out.
    f.pointer_velocity = {0, 0};
    if (motion_.size() >= 2) {
        // events of one burst arrive together: never divide by less than a short interval
        double span = std::max(motion_.back().first - motion_.front().first, min_velocity_span);
        {
            f.pointer_velocity.x = float((motion_.back().second.x - motion_.front().second.x) / span);
            f.pointer_velocity.y = float((motion_.back().second.y - motion_.front().second.y) / span);
        }
    }
    bool held = false;
    for (int b = 0; b < 5; ++b) {
        f.buttons[b] = buttons_[b] || button_latch_[b]; // a click between two frames shows in the next
        held = held || buttons_[b] || button_latch_[b];
        io.MouseDown[b] = buttons_[b] || button_latch_[b];
    }
    // Cleared after use: a click between frames reads as down in this frame and up in the next.
    button_latch_.fill(false);
    f.pointer_over = inside_;
    // while a button is held the window keeps the pointer (a drag may leave it)
    f.pointer = (inside_ || held) ? pointer_ : std::nullopt;
    // ImGui takes -FLT_MAX as "no mouse".
    io.MousePos = f.pointer ? *f.pointer : ImVec2(-FLT_MAX, -FLT_MAX);

    // scroll
    f.scroll_raw = scroll_;
    io.MouseWheel += scroll_.y;
    io.MouseWheelH += scroll_.x;
    smooth_left_.x += scroll_.x;
    smooth_left_.y += scroll_.y;
    scroll_ = {0, 0};
    // The share of the remaining scroll due this frame. At dt = 1/60 it is 1 - exp(-1/3), about
    // 0.28, so a scroll of 1 gives 0.28, then 0.20 of the 0.72 left. Capping dt keeps the first
    // frame after an idle spell from spending it all at once.
    double k = 1.0 - std::exp(-std::min(dt, 1.0 / 60.0) / smooth_tau);
    auto take = [k](float &left) {
        float part = float(left * k);
        // Hands out the tail whole, so the remainder becomes exactly zero and smoothing() can turn
        // false.
        if (std::fabs(left - part) < 0.01f) part = left;
        left -= part;
        return part;
    };
    f.scroll_smooth.x = take(smooth_left_.x);
    f.scroll_smooth.y = take(smooth_left_.y);

    // keys
    f.key_events = std::move(events_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    events_.clear();
    f.any_key_held = false;
    for (int k2 = 0; k2 < key_count; ++k2) {
        bool down = keys_[k2] || key_latch_[k2];
        if (k2 < int(sizeof io.KeysDown / sizeof io.KeysDown[0])) io.KeysDown[k2] = down;
        // Uses the real state, not the latch: a key already released is not held.
        if (keys_[k2] && !is_modifier(Key(k2))) f.any_key_held = true;
    }
    key_latch_.fill(false);
    // Reads KeysDown, so it must follow the loop above; a modifier tapped between frames counts
    // too.
    auto down = [&](Key a, Key b) { return io.KeysDown[int(a)] || io.KeysDown[int(b)]; };
    io.KeyShift = down(Key::LeftShift, Key::RightShift);
    io.KeyCtrl = down(Key::LeftControl, Key::RightControl);
    io.KeyAlt = down(Key::LeftAlt, Key::RightAlt);
    io.KeySuper = down(Key::LeftSuper, Key::RightSuper);
    for (char32_t c : chars_)
        io.AddInputCharacter(unsigned(c));
    chars_.clear();
    had_input_ = false;
}

void end_frame_after_throw() {
    ImGuiContext &g = *ImGui::GetCurrentContext();
    // ImGui's own recovery, window by window from the innermost, plus the
    // fonts and pop-ups it leaves to the caller.
    while (g.CurrentWindowStack.Size > 0) {
        ImGui::ErrorCheckEndWindowRecover(nullptr);
        // Taken before the window is closed, as closing changes CurrentWindow.
        ImGuiWindow *w = g.CurrentWindow;
        while (g.FontStack.Size > g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack)
            ImGui::PopFont();
        if (g.CurrentWindowStack.Size == 1) break; // the implicit window: EndFrame ends it
        // Each kind of window needs its own closing call, since ImGui asserts when End meets a
        // child window. Pop-ups are tested first because a submenu can carry both flags.
        if ((w->Flags & ImGuiWindowFlags_Popup) && !g.BeginPopupStack.empty() && g.BeginPopupStack.back().Window == w)
            ImGui::EndPopup();
        else if (w->Flags & ImGuiWindowFlags_ChildWindow)
            ImGui::EndChild();
        else
            ImGui::End();
    }
    ImGui::EndFrame();
}

void setup_io(ImGuiIO &io) {
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false; // a blinking caret would keep an idle window drawing
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendPlatformName = "plat_gui";
    // KeyMap holds indices into KeysDown, which begin_frame fills by Key value; the two must
    // agree.
    const std::pair<ImGuiKey_, Key> map[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::Left},
        {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},
        {ImGuiKey_DownArrow, Key::Down},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::KeypadEnter},
        {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},
        {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    for (auto [im, k] : map)
        io.KeyMap[im] = int(k);
}

} // namespace plat::gui::detail
