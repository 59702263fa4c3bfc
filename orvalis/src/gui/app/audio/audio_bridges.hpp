#pragma once
// RX and TX audio bridges between the radio's USB codec and the PC's devices.
namespace orvalis {

struct App;

// Starts or stops each bridge so that it runs exactly while its condition holds.
void update_audio_bridges(App& app);
void stop_rx_bridge(App& app);
void stop_tx_bridge(App& app);

} // namespace orvalis
