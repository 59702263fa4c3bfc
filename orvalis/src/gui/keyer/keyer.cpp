#include "gui/keyer/keyer.hpp"

// The keyer does nothing until its own work lands.
namespace orvalis {

void keyer_tick(App&, plat::gui::Frame&) {}
void stop_keyer_loop(App&) {}
void keyer_window_body(App&, plat::gui::Frame&) {}

} // namespace orvalis
