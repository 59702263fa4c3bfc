#pragma once
// The beacon keyer as the frame update and the keyer window see it.
namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;

// Per-frame step of the keyer: a notice that no longer holds goes, and the
// sequencer steps while the loop runs.
void keyer_tick(App &app, plat::gui::Frame &frame);
void stop_keyer_loop(App &app);
void keyer_window_body(App &app, plat::gui::Frame &frame);

} // namespace orvalis
