#pragma once
// The transmit state a side of the bridge left the radio in, read from the
// frames it sent the radio.
#include "comm/messages.hpp"

#include <span>

namespace orvalis {

// Follows the transmit frames (1C 00 <flag>) among the frames a side sends the radio.
class TransmitWatch {
public:
    // A frame the side sent the radio, between the preamble and FD, and
    // whether the radio's port took it.
    void frame(std::span<const uint8_t> frame, bool written);
    // The last transmit frame it sent switched the transmitter on.
    bool keyed() const { return keyed_; }
    // And the last one the radio got did too: the radio may be transmitting for it.
    bool keyed_radio() const { return keyed_ && written_on_; }
    void reset() { *this = TransmitWatch(); }

private:
    bool keyed_ = false;
    bool written_on_ = false;
};

// FE FE <address> E0 1C 00 00 FD.
Bytes transmit_off_frame(uint8_t address);

} // namespace orvalis
