#pragma once
// RadioCommand kind -> CI-V frames, one row per kind.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <optional>

namespace orvalis {

// What a link thread keeps from the commands it handled.
struct LinkMemory {
    uint8_t last_filter = 1;
    bool data_flag = false;
    bool transmit = false;
    bool scope = false;
};

// The frames of one command: one, or two with a pause between them.
struct CommandFrames {
    Bytes first;
    std::optional<Bytes> second;
    plat::Duration pause{};
};

// Builds the frames of `cmd` for the radio at `address` and updates the link
// memory. SetPower on and Stop have no frames here (the link handles them);
// SetPower off gives 18 00; ReadItem gives the read of its item.
std::optional<CommandFrames> command_frames(const RadioCommand &cmd, LinkMemory &mem, uint8_t address);

// The request that reads the item the link reports with `tag` (command
// onwards); none for one the radio cannot be asked for.
std::optional<Bytes> read_request(RadioEventTag tag);

// The half span written for a full span (5,000 Hz for any value not listed).
uint32_t scope_half_span_for(int32_t full_span_hz);

// Wake-up bytes: 150 x FE.
Bytes wake_preamble();
// The preamble followed by FE FE <address> E0 18 01 FD, written in one piece.
Bytes wake_sequence(uint8_t address);

} // namespace orvalis
