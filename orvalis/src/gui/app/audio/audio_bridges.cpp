#include "gui/app/audio/audio_bridges.hpp"

// No audio stream is opened until the bridges' own work lands.
namespace orvalis {

void update_audio_bridges(App&) {}
void stop_rx_bridge(App&) {}
void stop_tx_bridge(App&) {}

} // namespace orvalis
