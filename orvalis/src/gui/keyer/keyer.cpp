/*
 * Runs the keyer once per frame: a stale notice is dropped and its window repainted even while the
 * loop is stopped; a running loop then asks for another frame in 50 ms and steps.
 */
#include "gui/keyer/keyer.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "platform/gui/frame.hpp"

#include <chrono>

namespace orvalis {

void keyer_tick(App &app, plat::gui::Frame &frame) {
    if (keyer_drop_stale_notice(app)) frame.request_repaint_of(member_viewport(Member::Keyer));
    if (!app.keyer.running) return;
    // Frames keep coming while the loop runs, even without input.
    frame.request_repaint_after(std::chrono::milliseconds(50));
    keyer_step(app, desk_now());
}

void stop_keyer_loop(App &app) {
    stop_keyer_loop(app, desk_now());
}

} // namespace orvalis
