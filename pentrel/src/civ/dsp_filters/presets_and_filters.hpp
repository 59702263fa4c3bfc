#pragma once
// Data-mode presets (1A 07), the operating mode (04) and the IF filter
// widths of each mode and filter (06 to select, 1A 03 for the width).
#include "civ/exchange.hpp"
#include "config_records/records.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pentrel {

Bytes build_preset_frame(uint8_t radio_address, const DataPreset &p);
plat::Status read_preset(CivPort *port, uint8_t radio_address, DataPreset &p);
plat::Status write_preset(CivPort *port, uint8_t radio_address, const DataPreset &p);
// The whole list in order, 25 ms after each read and 30 ms after each write.
Tally read_presets(CivPort *port, uint8_t radio_address, std::vector<DataPreset> &list);
Tally write_presets(CivPort *port, uint8_t radio_address, const std::vector<DataPreset> &list);
// Makes the radio load preset `number` (limited to 1..4): 1A 07 n; success
// once the radio has answered without refusing.
plat::Status apply_preset(CivPort *port, uint8_t radio_address, uint8_t number);

struct OperatingMode {
    uint8_t mode_code; // CI-V code as received
    uint8_t filter;    // 1..3
    bool operator==(const OperatingMode &) const = default;
};
plat::Result<OperatingMode> read_operating_mode(CivPort *port, uint8_t radio_address);
// The mode and filter an answer to 04 carries.
plat::Result<OperatingMode> parse_operating_mode(std::span<const uint8_t> answer);

// Width codes of 1A 03: the AM bank has its own scale.
uint32_t filter_width_from_code(uint8_t code_byte, bool am);
uint8_t filter_code_from_width(uint32_t width_hz, bool am);

// What a filter sequence tells its caller beyond its count.
struct DspReport {
    // Each exchange the radio refused or left unanswered: what it was, why
    // it failed and its frames.
    std::function<void(std::string text)> failed;
    // The mode and filter put back at the end, once the radio acknowledged them.
    std::optional<OperatingMode> restored;
    unsigned widths_missed = 0; // of the fifteen, those not exchanged
};

// Select each bank's mode and filter in turn and exchange its width, then
// put the radio back in the mode it was in, sent again while unanswered
// (kPutBackSends). When that first mode read fails nothing is switched at
// all; a filter whose selection the radio does not acknowledge has no width
// exchanged. The count is of the fifteen widths, each failed unless
// exchanged, and of the mode put back when the radio did not confirm it and,
// asked, does not show it taken (its taken_on_reading then tells it); the
// tally's left_changed names the mode the radio was left in, as it reads or,
// when it cannot be asked, as the sequence left it.
Tally read_dsp_filters(CivPort *port, uint8_t radio_address, DspFilterSet &f, DspReport *report = nullptr);
Tally write_dsp_filters(CivPort *port, uint8_t radio_address, const DspFilterSet &f, DspReport *report = nullptr);

// Twin PBT level of a shift in Hz: -1275 Hz is 0, 0 Hz 127, +1275 Hz 255
// (shifts outside that range count as its ends).
uint8_t pbt_level(int shift_hz);
// 14 07 and 14 08 with the two shifts' levels, 20 ms apart; the second goes
// out only once the radio has acknowledged the first. Success means both
// were acknowledged; else the first refusal or transport error.
plat::Status apply_twin_pbt(CivPort *port, uint8_t radio_address, const DspFilterSet &f);
// 16 48 (auto notch), 16 43 (manual notch), then 14 4B (notch position as a
// level), 20 ms apart and each only after the one before was acknowledged.
// The notch width is not sent.
plat::Status apply_notch(CivPort *port, uint8_t radio_address, const DspFilterSet &f);

} // namespace pentrel
