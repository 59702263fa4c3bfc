#pragma once
// The floating windows of the desk, each its own native window drawn from
// the root frame. The family opens a full-window area in each and calls the
// window's content function inside it with that window's ImGui context.
#include "gui/app/window_family.hpp"

#include <bitset>

namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;
struct ShellState;

// Frame pacing of the window being drawn; true when it forced a repaint.
bool pace_viewport_frame(plat::gui::Frame &frame, bool skip_wait);

// Sends a frequency changed since the last push, or asks for the frame that
// retries it once the push guard allows; then the EiBi lists follow the
// frequency.
void push_changed_frequency(App &app, plat::gui::Frame &frame);

// The root bar's layout reset: transmit off (and a beacon loop stopped),
// then geometry, show flags and the commands to the radio views and the
// menu, then every setting saved.
void reset_window_layout(App &app, plat::gui::Frame &frame);

// Viewport identifier of a member (the gains window has a private one).
uint64_t member_viewport(Member m);

// One member's window operation, run inside its viewport's frame. The
// root-close flag only counts for the members that capture their geometry.
void show_member_viewport(App &app, Member m, plat::gui::Frame &frame, bool root_close);

// Members by their place in the drawing order.
using MemberSet = std::bitset<kMemberCount>;

// The shown floating windows that have input in this frame, in drawing order,
// with their rules; built before the root bar and the other windows, so that
// what the input changed reaches the radio before the rest of the frame is
// built. Returns the members it went through.
MemberSet show_floating_windows_with_input(App &app, ShellState &shell, plat::gui::Frame &root, bool root_close);

// Every other shown floating window in drawing order, with the keyer and menu rules.
void show_floating_windows(App &app, ShellState &shell, plat::gui::Frame &root, bool root_close,
                           const MemberSet &done = {});

// The main menu's content.
void show_menu_panel(App &app, plat::gui::Frame &frame);

} // namespace orvalis
