#pragma once
// Set-mode values exchanged item by item: one routine per CI-V command shape
// (14 levels, 1A 05 items, 16 functions, 1A 05 00 two-byte words), and the
// fixed read-all and write-all sequences over AdvancedSettings.
#include "civ/exchange.hpp"
#include "config_records/records.hpp"
#include "serial_port/link.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pentrel {

// Journal texts of the routines; none are collected without a list.
using SetModeLog = std::vector<std::string>;

std::optional<uint8_t> read_level(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label, SetModeLog *log);
plat::Status write_level(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label, uint32_t value,
                         SetModeLog *log);
std::optional<uint8_t> read_setmode_item(CivPort *port, uint8_t addr, const std::string &label, uint8_t hh, uint8_t ll,
                                         SetModeLog *log);
plat::Status write_setmode_item(CivPort *port, uint8_t addr, const std::string &label, uint8_t hh, uint8_t ll,
                                uint8_t value, SetModeLog *log);
std::optional<uint8_t> read_function(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label,
                                     SetModeLog *log);
plat::Status write_function(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label, uint8_t value,
                            SetModeLog *log);
// Percent 0..100 of a two-byte 0..255 word.
std::optional<uint8_t> read_setmode_item_word(CivPort *port, uint8_t addr, const std::string &label, uint8_t ll,
                                              SetModeLog *log);
plat::Status write_setmode_percent(CivPort *port, uint8_t addr, const std::string &label, uint8_t ll, uint8_t percent,
                                   SetModeLog *log);
Bytes build_setmode_frame(uint8_t addr, uint8_t ll, std::span<const uint8_t> data);

// Conversions of the sequences, both ways; roundings in single precision,
// halves away from zero.
int8_t tone_from_radio(uint8_t b);
uint8_t tone_to_radio(int v);
uint8_t percent_from_raw(unsigned raw);
unsigned raw_from_percent(unsigned percent);
uint16_t pitch_from_raw(unsigned raw);
unsigned raw_from_pitch(unsigned hz);
uint16_t vox_delay_from_radio(uint8_t b);
uint8_t vox_delay_to_radio(unsigned ms);
uint8_t saver_from_radio(uint8_t b);
uint8_t saver_to_radio(unsigned minutes);
uint32_t fm_offset_from_radio(uint8_t d0, uint8_t d1, uint8_t d2);
std::array<uint8_t, 3> fm_offset_to_radio(uint32_t hz);

// The whole sequence; a failed item keeps its field and the sequence goes
// on. The read switches VOX on for the VOX levels only when it could read
// the VOX state, and then puts that state back.
Tally read_setmode_all(CivPort *port, uint8_t addr, AdvancedSettings &s, SetModeLog *log);
Tally write_setmode_all(CivPort *port, uint8_t addr, const AdvancedSettings &s, SetModeLog *log);

// Kind of a read-all or write-all text in the journal: refused ("NAK"),
// unanswered and cut-short exchanges are errors.
LogKind setmode_line_kind(const std::string &line);

// The SD recorder's settings live in the tool and the .set file only: no
// frame carries them. Asked to read or write them, the journal says so
// instead of calling them read or written.
LogEntry sd_recorder_not_exchanged(bool reading);

// The Set Mode tab's read-all and write-all: the sequence with its journal
// lines, then the key assignments and the recorder's line.
void read_setmode_tab(LinkState &link, AdvancedSettings &s, KeyAssignments &keys);
void write_setmode_tab(LinkState &link, const AdvancedSettings &s, const KeyAssignments &keys);

} // namespace pentrel
