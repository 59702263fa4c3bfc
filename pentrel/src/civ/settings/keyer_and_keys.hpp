#pragma once
// Items under the set-mode command 1A 05 01: CW keyer memories M1..M8
// (items 01..08), RTTY memories RT1..RT8 (21h..28h), the RTTY decoder
// (10h..18h) and the key assignments (98h..9Eh).
#include "civ/exchange.hpp"
#include "config_records/records.hpp"
#include "serial_port/link.hpp"

#include <string>

namespace pentrel {

// At most 70 characters in the radio's charset, not padded.
std::string sanitize_message_text(std::string_view text);

plat::Status read_cw_memory(CivPort *port, uint8_t radio_address, CwMessage &m);
plat::Status write_cw_memory(CivPort *port, uint8_t radio_address, const CwMessage &m);
plat::Status read_rtty_memory(CivPort *port, uint8_t radio_address, RttyMessage &m);
plat::Status write_rtty_memory(CivPort *port, uint8_t radio_address, const RttyMessage &m);

plat::Result<uint8_t> read_rtty_param(CivPort *port, uint8_t radio_address, uint8_t item);
plat::Status write_rtty_param(CivPort *port, uint8_t radio_address, uint8_t item, uint8_t value);

// Whole records; a failed item keeps its field and the sequence goes on.
Tally read_rtty_decoder(CivPort *port, uint8_t radio_address, RttyDecoderSettings &s);
Tally write_rtty_decoder(CivPort *port, uint8_t radio_address, const RttyDecoderSettings &s);
Tally read_key_settings(CivPort *port, uint8_t radio_address, KeyAssignments &k);
Tally write_key_settings(CivPort *port, uint8_t radio_address, const KeyAssignments &k);

// The key exchange on the link's port, with its journal line (also without a port).
void read_keys(LinkState &link, KeyAssignments &keys);
void write_keys(LinkState &link, const KeyAssignments &keys);

} // namespace pentrel
