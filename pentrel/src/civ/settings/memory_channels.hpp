#pragma once
// One memory channel between the radio (CI-V 1A 00, select 08) and its record.
#include "config_records/records.hpp"
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <optional>

namespace pentrel {

// The two channel bytes: 00 and BCD for 1..99, 01 00 for P1 (100), 01 01 for
// P2 (101); nothing for a channel outside 1..101.
std::optional<std::array<uint8_t, 2>> channel_code(uint16_t channel);

// The 48-byte memory frame, or the 10-byte clear frame for an empty record
// or one at 0 Hz. Nothing for a channel outside 1..101.
std::optional<Bytes> build_memory_frame(uint8_t radio_address, const MemoryChannel &m);

// Whether the record may go to the radio: an empty one (or one at 0 Hz) goes
// out as the clear frame; a live one needs its receive and transmit
// frequencies within the radio's range. The error names the frequency.
plat::Status check_memory_frequencies(const MemoryChannel &m);

// Fills `m` from the radio; on any failure `m` is left as it was.
plat::Status read_memory_channel(CivPort *port, uint8_t radio_address, MemoryChannel &m);
// Writes or clears the channel, then selects it (whatever the select gives);
// a record that fails check_memory_frequencies sends nothing.
plat::Status write_memory_channel(CivPort *port, uint8_t radio_address, const MemoryChannel &m);
// Makes the channel the radio's current one; success once the radio has
// answered without refusing.
plat::Status select_memory_channel(CivPort *port, uint8_t radio_address, uint16_t channel);

} // namespace pentrel
