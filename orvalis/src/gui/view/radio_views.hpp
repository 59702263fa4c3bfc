#pragma once
// Contents of the radio-view windows. The floating-window family opens each
// window and runs its rules; these draw what is inside, in the window's own
// ImGui context, and handle the window's own wheel and keys.
namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;

void show_vfo_body(App &app, plat::gui::Frame &frame);
void show_metering_body(App &app, plat::gui::Frame &frame);
void show_bands_body(App &app, plat::gui::Frame &frame);
void show_scope_body(App &app, plat::gui::Frame &frame);
void show_clock_body(App &app, plat::gui::Frame &frame);

} // namespace orvalis
