#pragma once
// One memory channel between the radio (CI-V 1A 00, select 08) and its record.
#include "config_records/radio_range.hpp"
#include "config_records/records.hpp"
#include "serial_port/client/codec.hpp"
#include "serial_port/port.hpp"

#include <optional>
#include <vector>

namespace pentrel {

// The two channel bytes: 00 and BCD for 1..99, 01 00 for P1 (100), 01 01 for
// P2 (101); nothing for a channel outside 1..101.
std::optional<std::array<uint8_t, 2>> channel_code(uint16_t channel);

// The 48-byte memory frame, or the 10-byte clear frame for an empty record
// or one at 0 Hz. Nothing for a channel outside 1..101.
std::optional<Bytes> build_memory_frame(uint8_t radio_address, const MemoryChannel &m);

// The frequency the channel transmits on: + offset for +DUP, - offset (not
// below 0) for -DUP, the receive frequency for any other duplex.
uint64_t transmit_frequency(const MemoryChannel &m);
// The receive and transmit frequencies of a live record that lie outside
// the radio's range (the transmit one only where it differs); none for an
// empty one (or one at 0 Hz), which goes out as the clear frame.
std::vector<StrayFrequency> stray_frequencies(const MemoryChannel &m);
// Whether the record may go to the radio; the error names the frequency.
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
