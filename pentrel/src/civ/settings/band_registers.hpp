#pragma once
// Band stacking registers (1A 01), user band edges (1E 03) and the scope's
// fixed edges (27 1E).
#include "civ/exchange.hpp"
#include "config_records/records.hpp"

#include <vector>

namespace pentrel {

Bytes build_band_stack_frame(uint8_t radio_address, uint8_t band_code, const StackRegister &reg);
plat::Status parse_band_stack_reply(std::span<const uint8_t> reply, StackRegister &reg);
// One register, asked by band code and register number (1..3): the answer
// is decoded into `reg`, which keeps its values when anything fails.
plat::Status read_stack_register(CivPort *port, uint8_t radio_address, uint8_t band_code, uint8_t number,
                                 StackRegister &reg, std::chrono::nanoseconds timeout);
// A register written alone, acknowledged by the radio; one whose frequency
// lies outside the radio's range sends nothing.
plat::Status write_stack_register(CivPort *port, uint8_t radio_address, uint8_t band_code, const StackRegister &reg,
                                  std::chrono::nanoseconds timeout);
// Whole blocks: a failed register or edge keeps its values and the sequence
// goes on; the tally says how many exchanges worked. A register out of the
// radio's range is not sent, counts as failed and is named to `refused`.
Tally read_band_stack(CivPort *port, uint8_t radio_address, std::vector<StackBand> &bands);
Tally write_band_stack(CivPort *port, uint8_t radio_address, const std::vector<StackBand> &bands,
                       const Refusals &refused = {});

// The frequencies of a record that lie outside the radio's range, in
// record order; a band edge slot's free form 0 Hz to 0 Hz carries none and
// goes out as it is.
std::vector<StrayFrequency> stray_frequencies(const StackRegister &reg);
std::vector<StrayFrequency> stray_frequencies(const ScopeEdge &edge);
std::vector<StrayFrequency> stray_frequencies(const BandEdge &edge);

// Both edges of a pair within the radio's range, else the error naming the one that is not.
plat::Status check_edge_pair(uint64_t lower_hz, uint64_t upper_hz);
// The same for a band edge slot.
plat::Status check_band_edge(const BandEdge &edge);

plat::Status read_band_edge(CivPort *port, uint8_t radio_address, BandEdge &edge);
// An edge that fails check_band_edge sends nothing.
plat::Status write_band_edge(CivPort *port, uint8_t radio_address, const BandEdge &edge);

plat::Status read_scope_edge(CivPort *port, uint8_t radio_address, std::vector<ScopeBand> &bands, uint8_t band_number,
                             uint8_t edge_index);
plat::Status write_scope_edge(CivPort *port, uint8_t radio_address, const std::vector<ScopeBand> &bands,
                              uint8_t band_number, uint8_t edge_index);
// Bands 1..13, edges 1..3 of each, 25 ms after every read; what is read goes
// into the first band of the list with that number.
Tally read_scope_edges(CivPort *port, uint8_t radio_address, std::vector<ScopeBand> &bands);
// An edge pair out of the radio's range sends nothing, here and one by one.
Tally write_scope_edges(CivPort *port, uint8_t radio_address, const std::vector<ScopeBand> &bands,
                        const Refusals &refused = {});

} // namespace pentrel
