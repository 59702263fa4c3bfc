#pragma once
// The transmit state a side of the bridge left the radio in, read from the
// frames it sent.
#include "comm/messages.hpp"

#include <span>

namespace orvalis {

// Follows the transmit frames (1C 00 <flag>) among the frames a side sends.
class TransmitWatch {
public:
    // A frame the side sent, between the preamble and FD.
    void frame(std::span<const uint8_t> frame);
    // The last transmit frame seen switched the transmitter on.
    bool keyed() const { return keyed_; }
    // The address that frame was sent to.
    uint8_t radio_address() const { return address_; }
    void reset() { *this = TransmitWatch(); }

private:
    bool keyed_ = false;
    uint8_t address_ = kAddrIc7300;
};

// FE FE <address> E0 1C 00 00 FD.
Bytes transmit_off_frame(uint8_t address);

} // namespace orvalis
