#pragma once
// The root bar: the full bar of menu button, version, connection LED and
// text and the button groups, or a single LED when the bar is shrunk.
#include <string>

namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;
struct ShellState;

// The full bar in one row of the current ImGui window.
void show_top_bar(App &app, ShellState &shell, plat::gui::Frame &frame);
// The large LED, centred in the available space.
void draw_compact_led(const App &app);
void draw_status_led(bool on);
// The desk's title in the central area.
void draw_central_title();

// The root window's top panel and central area.
void show_root_panels(App &app, ShellState &shell, plat::gui::Frame &root);

} // namespace orvalis
