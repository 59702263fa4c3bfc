#pragma once
// RX and TX audio bridges between the radio's USB codec and the PC's devices.
#include "platform/result.hpp"

namespace orvalis {

struct App;

// RX: the radio's capture to the PC speakers; TX: the PC microphone to the
// radio's playback. A failure carries the text the desk prints and leaves the
// App unchanged; a success replaces any bridge of that direction.
plat::Status start_rx_bridge(App &app);
plat::Status start_tx_bridge(App &app);
// Nothing at all without a bridge; else the "désactivé" line.
void stop_rx_bridge(App &app);
void stop_tx_bridge(App &app);

// Starts or stops each bridge so that it runs exactly while its condition holds.
void update_audio_bridges(App &app);

} // namespace orvalis
