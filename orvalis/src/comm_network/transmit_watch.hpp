#pragma once
// The transmit state a network client left the radio in, read from the bytes
// it sent: the bridge relays them raw and decodes nothing else.
#include "comm/messages.hpp"

#include <span>

namespace orvalis {

// Follows the transmit frames (1C 00 <flag>) that a stream of CI-V bytes
// carries, frames split across pieces included.
class TransmitWatch {
public:
    void feed(std::span<const uint8_t> bytes);
    // The last transmit frame seen switched the transmitter on.
    bool keyed() const { return keyed_; }
    // The address that frame was sent to.
    uint8_t radio_address() const { return address_; }
    void reset() { *this = TransmitWatch(); }

private:
    void frame_ended();

    Bytes frame_; // between the preamble and FD
    int preamble_ = 0;
    bool in_frame_ = false;
    bool keyed_ = false;
    uint8_t address_ = kAddrIc7300;
};

// FE FE <address> E0 1C 00 00 FD.
Bytes transmit_off_frame(uint8_t address);

} // namespace orvalis
