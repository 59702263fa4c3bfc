#pragma once
// The keyer messages tab: CW memories M1..M8, RTTY memories RT1..RT8, the
// RTTY decoder pages and the voice keyer T1..T8. Exchanges run in the frame
// of the click; a transmit button makes the radio key a memory on the air.
#include "ui/app/config_app.hpp"
#include "ui/mod/style.hpp"

namespace pentrel::ui {

// Whole lists and the decoder record: nothing without a port, else one INFO
// line whatever the items gave.
void read_all_cw_messages(ConfigApp &app);
void write_all_cw_messages(ConfigApp &app);
void read_all_rtty_messages(ConfigApp &app);
void write_all_rtty_messages(ConfigApp &app);
void read_rtty_decoder_settings(ConfigApp &app);
void write_rtty_decoder_settings(ConfigApp &app);

// Row actions on the first record with `slot`; nothing when none has it.
void read_one_cw_message(ConfigApp &app, uint8_t slot);
void write_one_cw_message(ConfigApp &app, uint8_t slot);
void read_one_rtty_message(ConfigApp &app, uint8_t slot);
void write_one_rtty_message(ConfigApp &app, uint8_t slot);

// Transmit buttons; nothing without a port. CW and RTTY wait for no answer;
// the voice keyer's play and emergency stop are journaled as done only when
// the radio acknowledged them, else as an error with the reason.
void transmit_cw_message(ConfigApp &app, uint8_t slot);
void transmit_rtty_message(ConfigApp &app, uint8_t slot);
void transmit_voice_message(ConfigApp &app, uint8_t slot);
void stop_voice_transmission(ConfigApp &app);

// The length counter's colour: grey below 68 characters, orange up to the
// 70 the radio takes, red beyond them (a longer text from a file or the radio).
Rgb message_length_colour(size_t chars);
// The decoder's space tone: mark + shift (at most 65535), or mark - shift
// with reversed keying (0 when the shift is larger).
unsigned rtty_space_frequency(const RttyDecoderSettings &s);

} // namespace pentrel::ui
