#pragma once
// RC-28 USB knob: input reports to Rc28Event words, Rc28State words to LEDs.
#include "comm/messages.hpp"

namespace orvalis {

// Thread body for the whole run: retries the knob every second while it is
// absent; ends when the Rc28State channel is closed by the desk.
void rc28_thread(plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states, plat::RepaintHandle repaint);

// Starts rc28_thread on a new detached thread.
void start_rc28_thread(plat::Sender<Rc28Event> events, plat::Receiver<Rc28State> states, plat::RepaintHandle repaint);

} // namespace orvalis
