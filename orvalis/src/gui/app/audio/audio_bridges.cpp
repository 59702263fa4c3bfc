#include "gui/app/audio/audio_bridges.hpp"

// No audio stream is opened until the bridges' own work lands.
namespace orvalis {

plat::Status start_rx_bridge(App &) {
    return plat::make_error("pont audio indisponible");
}
plat::Status start_tx_bridge(App &) {
    return plat::make_error("pont audio indisponible");
}
void update_audio_bridges(App &) {}
void stop_rx_bridge(App &) {}
void stop_tx_bridge(App &) {}

} // namespace orvalis
