#pragma once
// The rules of the memory channel table as plain functions: which rows the
// search shows, how a channel, its frequencies and tones read, and what an
// edit of a row's fields stores in its record.
#include "config_records/radio_range.hpp"
#include "config_records/records.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pentrel::ui {

// Range of the frequency field (the radio's), in MHz, and of the offset
// field, in kHz.
constexpr double kMinFrequencyMhz = static_cast<double>(kRadioMinHz) / 1'000'000.0;
constexpr double kMaxFrequencyMhz = static_cast<double>(kRadioMaxHz) / 1'000'000.0;
constexpr int64_t kMaxOffsetKhz = 100'000;
// What the frequency field of an empty channel shows.
constexpr const char *kEmptyChannelText = "— canal vide —";
// A name holds this many characters once edited.
constexpr size_t kNameLength = 10;

// The CTCSS tones of the tone combo, in tenths of Hz.
constexpr std::array<uint16_t, 50> kCtcssTones = {
    670,  693,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000, 1035, 1072, 1109, 1148,
    1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567, 1598, 1622, 1655, 1679, 1713, 1738, 1773, 1799,
    1835, 1862, 1899, 1928, 1966, 1995, 2035, 2065, 2107, 2181, 2257, 2291, 2336, 2418, 2503, 2541};

// "01".."99", "P1" for 100, "P2" for 101.
std::string memory_channel_label(uint16_t channel);
// "88.5 Hz" for 885 tenths.
std::string tone_text(uint16_t tenths);

// Face texts of the row's combos for a stored value.
const char *filter_text(uint8_t filter);       // "FIL1".."FIL3"; other values "FIL1"
const char *duplex_text(uint8_t duplex);       // the choice texts; above 2 "OFF"
const char *tone_mode_text(uint8_t tone_mode); // "OFF", "TONE", "TSQL"; other values "OFF"

// Whether the record shows under a search text that is already lower-cased:
// an empty text matches all; else the text must occur in the channel label,
// the name, the mode name (all lower-cased), the frequency text ("14.074.000
// hz") or the frequency's decimal digits.
bool memory_matches(const MemoryChannel &m, std::string_view lowered);
// Indices of the matching records, in list order.
std::vector<size_t> filter_memories(const std::vector<MemoryChannel> &memories, std::string_view lowered);

// The frequency field works in MHz: shown as the dotted text of the value
// rounded to the Hz, read from typed text through the frequency parser.
std::string format_frequency(double mhz);
std::optional<double> parse_frequency_text(std::string_view text);
// The offset field works in whole kHz: "600 kHz"; typed as a number with
// or without the unit.
std::string format_offset(double khz);
std::optional<double> parse_offset_text(std::string_view text);

// Edits of a row's fields. A frequency set by the operator is kept in the
// field's range, rounded to the Hz, and makes the record a live channel
// again (a cleared one would otherwise still go out as a clear).
void set_frequency_mhz(MemoryChannel &m, double mhz);
void set_offset_khz(MemoryChannel &m, double khz); // 0..100000 kHz
// Choosing simplex also drops the offset.
void set_duplex(MemoryChannel &m, uint8_t duplex);
// Cuts the name to its first kNameLength characters; true when it did.
bool limit_name(std::string &name);
// The tone the CTCSS cell edits: the TONE tone, or the TSQL tone under TSQL;
// nothing while the tone mode is off.
uint16_t *ctcss_field(MemoryChannel &m);

} // namespace pentrel::ui
