#include "comm_network/transmit_watch.hpp"

namespace orvalis {

void TransmitWatch::frame(std::span<const uint8_t> frame, bool written) {
    // <radio> <controller> 1C 00 <flag>; 1C 00 alone is a read.
    if (frame.size() != 5 || frame[2] != 0x1C || frame[3] != 0x00) return;
    keyed_ = frame[4] != 0;
    if (written) written_on_ = keyed_;
}

Bytes transmit_off_frame(uint8_t address) {
    const uint8_t off = 0x00;
    return build_civ_frame(address, 0x1C, 0x00, std::span<const uint8_t>(&off, 1));
}

} // namespace orvalis
