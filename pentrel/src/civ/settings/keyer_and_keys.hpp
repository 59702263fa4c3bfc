#pragma once
// Items under the set-mode command 1A 05 01: CW keyer memories M1..M8
// (items 01..08), RTTY memories RT1..RT8 (21h..28h), the RTTY decoder
// (10h..18h) and the key assignments (98h..9Eh).
#include "civ/exchange.hpp"
#include "config_records/records.hpp"
#include "serial_port/link.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pentrel {

// The longest keyer text the radio takes, in characters.
constexpr size_t kKeyerTextChars = 70;
// At most 70 characters in the radio's charset, not padded.
std::string sanitize_message_text(std::string_view text);
// How a keyer text goes out otherwise than written (characters folded,
// blanked or beyond the 70), as the journal says it; nothing when it goes
// out as it stands.
std::optional<std::string> keyer_text_changes(std::string_view text);

plat::Status read_cw_memory(CivPort *port, uint8_t radio_address, CwMessage &m);
plat::Status write_cw_memory(CivPort *port, uint8_t radio_address, const CwMessage &m);
plat::Status read_rtty_memory(CivPort *port, uint8_t radio_address, RttyMessage &m);
plat::Status write_rtty_memory(CivPort *port, uint8_t radio_address, const RttyMessage &m);

// The whole lists in order, 25 ms after each read and 30 ms after each write.
Tally read_cw_memories(CivPort *port, uint8_t radio_address, std::vector<CwMessage> &list);
Tally write_cw_memories(CivPort *port, uint8_t radio_address, const std::vector<CwMessage> &list);
Tally read_rtty_memories(CivPort *port, uint8_t radio_address, std::vector<RttyMessage> &list);
Tally write_rtty_memories(CivPort *port, uint8_t radio_address, const std::vector<RttyMessage> &list);

// The radio keys memory `slot` (limited to 1..8) on the air: CW 17 n, RTTY
// 1B 00 n and the voice keyer's 28 00 n, and its stop 28 00 00, each count
// only once the radio has acknowledged them (a refusal is the NAK text).
plat::Status send_cw_memory(CivPort *port, uint8_t radio_address, uint8_t slot);
plat::Status send_rtty_memory(CivPort *port, uint8_t radio_address, uint8_t slot);
plat::Status play_voice_memory(CivPort *port, uint8_t radio_address, uint8_t slot);
plat::Status stop_voice_keyer(CivPort *port, uint8_t radio_address);

plat::Result<uint8_t> read_rtty_param(CivPort *port, uint8_t radio_address, uint8_t item);
plat::Status write_rtty_param(CivPort *port, uint8_t radio_address, uint8_t item, uint8_t value);

// Whole records; a failed item keeps its field and the sequence goes on.
Tally read_rtty_decoder(CivPort *port, uint8_t radio_address, RttyDecoderSettings &s);
Tally write_rtty_decoder(CivPort *port, uint8_t radio_address, const RttyDecoderSettings &s);
Tally read_key_settings(CivPort *port, uint8_t radio_address, KeyAssignments &k);
// `first_error` (when given) receives the text of the first key that failed.
Tally write_key_settings(CivPort *port, uint8_t radio_address, const KeyAssignments &k,
                         std::string *first_error = nullptr);

// The key exchange on the link's port, with its journal line (also without a
// port). The write's line is an error unless every key was acknowledged.
void read_keys(LinkState &link, KeyAssignments &keys);
void write_keys(LinkState &link, const KeyAssignments &keys);

} // namespace pentrel
