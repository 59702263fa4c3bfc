/*
 * Exchanges the radio's set-mode items, levels and functions with an AdvancedSettings record over
 * CI-V, one request and one awaited answer at a time. The kRows table fixes the order and tells,
 * row by row, which exchange to make and how the value is converted; read_setmode_all and
 * write_setmode_all walk it through read_row and write_row, pausing between rows. VOX is handled
 * by those two loops themselves, because it is switched on around its levels and must then be put
 * back. Lines gather in a SetModeLog along the way, and the two tab functions at the end classify
 * them by their text and move them into the link's journal.
 */
#include "civ/settings/set_mode.hpp"

#include "civ/settings/keyer_and_keys.hpp"
#include "config_records/advanced_keys.hpp"

#include <algorithm>
#include <cmath>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

// One wait limit shared by every exchange here; each row may cost up to this long when the radio
// stays silent.
constexpr auto kTimeout = 150ms;
constexpr uint8_t kCmdLevel = 0x14;                 // 14 ss: level 0..255
constexpr uint8_t kCmdFunction = 0x16;              // 16 ss: function
constexpr uint8_t kCmdItem = 0x1A, kSubItem = 0x05; // 1A 05 hh ll: set-mode item
constexpr uint8_t kCmdSplit = 0x0F;                 // 0F: split
constexpr uint8_t kFuncPreamp = 0x02, kFuncVox = 0x46;
constexpr char kAck[] = "🟢 ACK 0xFB";
constexpr char kNakText[] = "🔴 NAK 0xFA";
// setmode_line_kind searches lines for this text and for kCutShort to tell failures. The item and
// word reads spell the same text in two halves, a head ending in " -> " and then "Erreur: " or
// "Trame incomplète", so changing either half would turn their failures into ordinary lines.
constexpr char kErrorMark[] = " -> Erreur: ";
constexpr char kCutShort[] = " -> Trame incomplète";

void note(SetModeLog *log, std::string text) {
    // A null log means the caller wants no journal; the exchanges run just the same.
    if (log) log->push_back(std::move(text));
}

// A write that got no answer leaves its head and the error text.
void note_unanswered(SetModeLog *log, const std::string &head, const plat::Error &error) {
    note(log, head + kErrorMark + error.text);
}

// Shared tail of the write routines: refusal text and error, or acceptance.
plat::Status acknowledge(const Bytes &request, const plat::Result<Bytes> &answer, const std::string &head,
                         SetModeLog *log) {
    // Three outcomes: no answer returns the transport's error, a NAK returns an error holding the
    // whole journal line, and an answer without a NAK counts as accepted. Each one leaves a line
    // in the log.
    if (!answer) {
        note_unanswered(log, head, answer.error());
        return answer.error();
    }
    const bool refused = contains_nak(answer.value());
    std::string text = frames_text(head + " -> " + (refused ? kNakText : kAck), request, answer.value());
    note(log, text);
    // The text may be moved here because note was given its own copy.
    if (refused) return plat::make_error(std::move(text));
    return {};
}

// The journal's head of a 16 (function) write.
std::string function_write_head(uint8_t ss, const std::string &label, uint8_t value) {
    return "[CI-V WRITE 16 " + hex_byte(ss) + "] " + label + " (0x" + hex_byte(value) + ")";
}

// Halves go away from zero whatever the floating-point rounding mode: 127.5 gives 128. The scale
// conversions below all round through this.
long round_half_away(float v) {
    return std::lround(v);
}

} // namespace

// The hh byte is fixed at 00, so an item under another hh, such as VOX Delay at 01 91, goes
// through read_setmode_item and write_setmode_item instead. Empty data makes the frame a read
// request; with data it becomes a write.
Bytes build_setmode_frame(uint8_t addr, uint8_t ll, std::span<const uint8_t> data) {
    Bytes body{kCmdItem, kSubItem, 0x00, ll};
    body.insert(body.end(), data.begin(), data.end());
    return civ_frame(addr, body);
}

// Returns the raw level, still to be scaled by from_radio. A missing or short answer gives nullopt
// and leaves no line, unlike read_setmode_item, so such a failure shows only in the caller's
// tally.
std::optional<uint8_t> read_level(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label, SetModeLog *log) {
    const Bytes request = civ_frame(addr, {kCmdLevel, ss});
    auto answer = civ_transact(port, request, kTimeout, Awaited::Data);
    if (!answer) return std::nullopt;
    auto d = data_after(answer.value(), {kCmdLevel, ss});
    if (!d || d->size() < 2) return std::nullopt;
    const auto value = static_cast<uint8_t>(level_from_bytes((*d)[0], (*d)[1]));
    note(log, frames_text("[CI-V READ 14 " + hex_byte(ss) + "] " + label + " -> raw " + std::to_string(value) + "/255",
                          request, answer.value()));
    return value;
}

plat::Status write_level(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label, uint32_t value,
                         SetModeLog *log) {
    // Capped before encoding, so the frame and the journal line both carry the capped value: 300
    // is sent and logged as 255.
    const unsigned v = std::min<uint32_t>(value, 255);
    const auto hl = level_bytes(v);
    const Bytes request = civ_frame(addr, {kCmdLevel, ss, hl[0], hl[1]});
    auto answer = civ_transact(port, request, kTimeout, Awaited::Ack);
    return acknowledge(request, answer,
                       "[CI-V WRITE 14 " + hex_byte(ss) + "] " + label + " (raw " + std::to_string(v) + ")", log);
}

// Returns the first data byte untouched; its meaning depends on the row's Conv. Both a silent
// radio and an answer without data leave a line. A refusal carries no data for this item, so it is
// logged as a cut-short frame.
std::optional<uint8_t> read_setmode_item(CivPort *port, uint8_t addr, const std::string &label, uint8_t hh, uint8_t ll,
                                         SetModeLog *log) {
    const Bytes request = civ_frame(addr, {kCmdItem, kSubItem, hh, ll});
    const std::string head = "[CI-V READ " + hex_byte(hh) + hex_byte(ll) + "] " + label + " -> ";
    auto answer = civ_transact(port, request, kTimeout, Awaited::Data);
    if (!answer) {
        note(log, head + "Erreur: " + answer.error().text);
        return std::nullopt;
    }
    // The closing FD is never the value.
    auto d = data_after(answer.value(), {kCmdItem, kSubItem, hh, ll});
    if (!d || d->empty()) {
        note(log, frames_text(head + "Trame incomplète", request, answer.value()));
        return std::nullopt;
    }
    note(log, frames_text(head + "0x" + hex_byte((*d)[0]), request, answer.value()));
    return (*d)[0];
}

plat::Status write_setmode_item(CivPort *port, uint8_t addr, const std::string &label, uint8_t hh, uint8_t ll,
                                uint8_t value, SetModeLog *log) {
    const Bytes request = civ_frame(addr, {kCmdItem, kSubItem, hh, ll, value});
    auto answer = civ_transact(port, request, kTimeout, Awaited::Ack);
    return acknowledge(request, answer,
                       "[CI-V WRITE " + hex_byte(hh) + hex_byte(ll) + "] " + label + " (0x" + hex_byte(value) + ")",
                       log);
}

// A failed read gives nullopt without a line, as in read_level.
std::optional<uint8_t> read_function(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label,
                                     SetModeLog *log) {
    const Bytes request = civ_frame(addr, {kCmdFunction, ss});
    auto answer = civ_transact(port, request, kTimeout, Awaited::Data);
    if (!answer) return std::nullopt;
    auto d = data_after(answer.value(), {kCmdFunction, ss});
    if (!d || d->empty()) return std::nullopt;
    note(log, frames_text("[CI-V READ 16 " + hex_byte(ss) + "] " + label + " -> 0x" + hex_byte((*d)[0]), request,
                          answer.value()));
    return (*d)[0];
}

plat::Status write_function(CivPort *port, uint8_t addr, uint8_t ss, const std::string &label, uint8_t value,
                            SetModeLog *log) {
    const Bytes request = civ_frame(addr, {kCmdFunction, ss, value});
    auto answer = civ_transact(port, request, kTimeout, Awaited::Ack);
    return acknowledge(request, answer, function_write_head(ss, label, value), log);
}

// For items whose value is a two-byte level on the 0..255 scale, returned here already as a
// percentage. No answer leaves no line, while an answer with fewer than two data bytes leaves one.
std::optional<uint8_t> read_setmode_item_word(CivPort *port, uint8_t addr, const std::string &label, uint8_t ll,
                                              SetModeLog *log) {
    const Bytes request = build_setmode_frame(addr, ll, {});
    auto answer = civ_transact(port, request, kTimeout, Awaited::Data);
    if (!answer) return std::nullopt;
    const std::string head = "[CI-V READ 00" + hex_byte(ll) + "] " + label + " -> ";
    auto d = data_after(answer.value(), {kCmdItem, kSubItem, 0x00, ll});
    if (!d || d->size() < 2) {
        note(log, frames_text(head + "Trame incomplète", request, answer.value()));
        return std::nullopt;
    }
    // A raw 128 gives 12800 / 255 = 50.2, hence 50%.
    const uint8_t percent = percent_from_raw(level_from_bytes((*d)[0], (*d)[1]));
    note(log,
         frames_text(head + std::to_string(percent) + "% (BCD " + hex_byte((*d)[0]) + " " + hex_byte((*d)[1]) + ")",
                     request, answer.value()));
    return percent;
}

plat::Status write_setmode_percent(CivPort *port, uint8_t addr, const std::string &label, uint8_t ll, uint8_t percent,
                                   SetModeLog *log) {
    // 50% becomes 127.5, rounded to 128, which the read turns back into 50%. Percentages above 100
    // are held at raw 255, while the journal line names the percentage that was passed in.
    const auto hl = level_bytes(raw_from_percent(percent));
    const Bytes request = build_setmode_frame(addr, ll, hl);
    auto answer = civ_transact(port, request, kTimeout, Awaited::Ack);
    return acknowledge(request, answer,
                       "[CI-V WRITE 00" + hex_byte(ll) + "] " + label + " (" + std::to_string(percent) + "%)", log);
}

// The radio counts tone in BCD from 0 to 10 and the record from -5 to +5, so 0x05 is 0 and 0x10 is
// +5. A byte that from_bcd_checked rejects reads as -5, and a number above 10 as +5.
int8_t tone_from_radio(uint8_t b) {
    auto v = from_bcd_checked(b);
    if (!v) return -5;
    return static_cast<int8_t>(std::min(*v, 10u)) - 5;
}
uint8_t tone_to_radio(int v) {
    // Clamping comes before the shift by 5, so the sum stays within 0..10 and the unsigned cast
    // never sees a negative: -5 gives 0x00 and +5 gives 0x10.
    return to_bcd(static_cast<unsigned>(std::clamp(v, -5, 5) + 5));
}
uint8_t percent_from_raw(unsigned raw) {
    return static_cast<uint8_t>(std::min<long>(round_half_away(static_cast<float>(raw) * 100.0f / 255.0f), 100));
}
// Each percentage from 0 to 100 survives a write and a read: rounding moves the raw value by at
// most half a step, about 0.2%, too little to reach the next whole percentage. For 1% that is
// 2.55, sent as 3, read as 1.18 and so 1%.
unsigned raw_from_percent(unsigned percent) {
    return static_cast<unsigned>(std::min<long>(round_half_away(static_cast<float>(percent) * 255.0f / 100.0f), 255));
}
// Spreads raw 0..255 over 300..900 Hz. One raw step is about 2.35 Hz, so a pitch may come back
// slightly different: 600 Hz is sent as 128 and read as 601 Hz.
uint16_t pitch_from_raw(unsigned raw) {
    return static_cast<uint16_t>(300 + std::min<long>(round_half_away(static_cast<float>(raw) * 600.0f / 255.0f), 600));
}
unsigned raw_from_pitch(unsigned hz) {
    // The test before the subtraction keeps the unsigned value from wrapping below 300 Hz. There
    // is no upper limit here: above 900 Hz the result exceeds 255 and relies on write_level's cap.
    return static_cast<unsigned>(round_half_away(static_cast<float>(hz > 300 ? hz - 300 : 0) * 255.0f / 600.0f));
}
// The radio counts in BCD steps of 100 ms, so 0x15 is 1500 ms. A byte that is not valid BCD reads
// as 0 ms.
uint16_t vox_delay_from_radio(uint8_t b) {
    return static_cast<uint16_t>(from_bcd_checked(b).value_or(0) * 100);
}
uint8_t vox_delay_to_radio(unsigned ms) {
    // The division drops the part below 100 ms, so 250 ms goes out as 2 and reads back as 200 ms.
    // Anything over 2000 ms is held at 20 steps.
    return to_bcd(std::min(ms / 100, 20u));
}
uint8_t saver_from_radio(uint8_t b) {
    static constexpr uint8_t minutes[] = {0, 15, 30, 60};
    // The bound keeps the index inside the table; a code the table does not hold reads as 0.
    return b < 4 ? minutes[b] : 0;
}
uint8_t saver_to_radio(unsigned minutes) {
    // Only the exact values 15, 30 and 60 have a code; another number of minutes, 45 for instance,
    // goes out as 0.
    return minutes == 60 ? 3 : minutes == 30 ? 2 : minutes == 15 ? 1 : 0;
}
// The bytes weigh 1 MHz, 10 kHz and 1 kHz in that order: 01 23 04 gives 1000000 + 230000 + 4000 =
// 1234000 Hz. Each byte is checked by itself, and an invalid one counts as 0 without spoiling the
// others.
uint32_t fm_offset_from_radio(uint8_t d0, uint8_t d1, uint8_t d2) {
    return from_bcd_checked(d0).value_or(0) * 1000000u + from_bcd_checked(d1).value_or(0) * 10000u +
           from_bcd_checked(d2).value_or(0) * 1000u;
}
std::array<uint8_t, 3> fm_offset_to_radio(uint32_t hz) {
    // Works in whole kHz, dropping the rest, and stops at 9999 so that the first byte stays a
    // single digit. With 1234567 Hz, k is 1234 and the bytes are 01 23 04. The outer two need no
    // to_bcd because a digit from 0 to 9 is its own BCD.
    const unsigned k = std::min(hz / 1000, 9999u);
    return {static_cast<uint8_t>(k / 1000), to_bcd((k / 10) % 100), static_cast<uint8_t>(k % 10)};
}

namespace {

// How a row turns the radio's value into the field and back.
enum class Conv { Tone, Choice, Flag, Beep, Pct, Pitch, Comp, Nr, BkIn, VoxDelay, Saver, Word };
// Chooses the exchange for a row, while Conv chooses the scale. VoxRead, VoxOn and VoxState must
// stay in that order in the table, with the VOX levels between the last two: the first learns the
// state, the second switches VOX on and the third restores it.
enum class Op { Item, Word, Level, Function, FmOffset, Split, Preamp, VoxRead, VoxOn, VoxState };

// One step of the sequence, used for both directions so that reading and writing a field share one
// address and one conversion. A new setting of an existing kind needs just a row here and a key
// known to find_advanced_key.
struct Row {
    Op op;
    uint8_t a; // hh, ss or ll
    uint8_t b; // ll of an item
    const char *label;
    // Must name an existing key wherever field or set_field is reached, since both dereference the
    // lookup unchecked. The VoxOn row may hold null because the loops handle it before read_row or
    // write_row.
    const char *key; // .set key of the field
    Conv conv;
    // False leaves the row out of a write while it is still read. The VoxRead row has it because
    // VoxState writes the same field.
    bool written = true;
};

// In exchange order.
const Row kRows[] = {
    {Op::Item, 0x00, 0x02, "SSB RX Bass", "SSB_RX_Bass", Conv::Tone},
    {Op::Item, 0x00, 0x03, "SSB RX Treble", "SSB_RX_Treble", Conv::Tone},
    {Op::Item, 0x00, 0x05, "AM RX Bass", "AM_RX_Bass", Conv::Tone},
    {Op::Item, 0x00, 0x06, "AM RX Treble", "AM_RX_Treble", Conv::Tone},
    {Op::Item, 0x00, 0x08, "FM RX Bass", "FM_RX_Bass", Conv::Tone},
    {Op::Item, 0x00, 0x09, "FM RX Treble", "FM_RX_Treble", Conv::Tone},
    {Op::Item, 0x00, 0x12, "SSB TX Bass", "SSB_TX_Bass", Conv::Tone},
    {Op::Item, 0x00, 0x13, "SSB TX Treble", "SSB_TX_Treble", Conv::Tone},
    {Op::Item, 0x00, 0x17, "AM TX Bass", "AM_TX_Bass", Conv::Tone},
    {Op::Item, 0x00, 0x18, "AM TX Treble", "AM_TX_Treble", Conv::Tone},
    {Op::Item, 0x00, 0x19, "FM TX Bass", "FM_TX_Bass", Conv::Tone},
    {Op::Item, 0x00, 0x20, "FM TX Treble", "FM_TX_Treble", Conv::Tone},
    {Op::Item, 0x00, 0x21, "SSB TBW", "TBW_Selected", Conv::Choice},
    {Op::Item, 0x00, 0x24, "Beep Level", "Beep_Level", Conv::Beep},
    {Op::Word, 0x60, 0, "AF Out Level", "USB_AF_Out_Level", Conv::Word}, // the read also sets ACC_AF_Out_Level
    {Op::Word, 0x63, 0, "ACC MOD Level", "ACC_MOD_Level", Conv::Word},
    {Op::Word, 0x64, 0, "USB MOD Level", "USB_MOD_Level", Conv::Word},
    {Op::Item, 0x00, 0x77, "USB SEND", "USB_Send", Conv::Choice},
    {Op::Item, 0x00, 0x78, "USB Keying CW", "USB_Keying_CW", Conv::Choice},
    {Op::Item, 0x00, 0x79, "USB Keying RTTY", "USB_Keying_RTTY", Conv::Choice},
    {Op::Item, 0x00, 0x71, "CI-V Transceive", "CIV_Transceive", Conv::Flag},
    {Op::Item, 0x00, 0x74, "CI-V Port Unlink", "CIV_USB_Port_Unlink", Conv::Flag, false},
    {Op::Item, 0x00, 0x75, "CI-V Echo Back", "CIV_USB_Echo_Back", Conv::Flag},
    {Op::FmOffset, 0x31, 0, "FM Offset 28M", "FM_Repeater_Offset_28M_Hz", Conv::Word},
    {Op::FmOffset, 0x32, 0, "FM Offset 50M", "FM_Repeater_Offset_50M_Hz", Conv::Word},
    {Op::Item, 0x00, 0x33, "Auto Repeater", "Auto_Repeater", Conv::Choice},
    {Op::Split, 0, 0, "Split Mode", "Split_Mode", Conv::Flag},
    {Op::Item, 0x00, 0x34, "Quick Split", "Quick_Split", Conv::Flag},
    {Op::Item, 0x00, 0x35, "PTT Tune", "PTT_Tune", Conv::Flag},
    {Op::Item, 0x00, 0x36, "Split Lock", "Split_Lock", Conv::Flag},
    {Op::Item, 0x00, 0x41, "Dial Auto TS", "Dial_Auto_TS", Conv::Choice},
    {Op::Item, 0x00, 0x47, "Tuner Auto Start", "Tuner_Auto_Start", Conv::Flag},
    {Op::Level, 0x0A, 0, "RF Power", "RF_Power", Conv::Pct},
    {Op::Level, 0x0B, 0, "Mic Gain", "Mic_Gain", Conv::Pct},
    {Op::Level, 0x09, 0, "CW Pitch (14 09)", "CW_Pitch_Hz", Conv::Pitch},
    {Op::Function, 0x44, 0, "Compressor ON/OFF", "Compressor_On", Conv::Flag},
    {Op::Level, 0x0E, 0, "Compressor Level", "Compressor_Level", Conv::Comp},
    {Op::Function, 0x45, 0, "Monitor ON/OFF", "Monitor_On", Conv::Flag},
    {Op::Level, 0x16, 0, "Monitor Level", "Monitor_Level", Conv::Pct},
    {Op::VoxRead, kFuncVox, 0, "VOX ON/OFF", "VOX_On", Conv::Flag, false},
    {Op::VoxOn, kFuncVox, 0, "", nullptr, Conv::Flag}, // VOX on for the two VOX levels
    {Op::Level, 0x17, 0, "VOX Gain (14 17)", "VOX_Gain", Conv::Pct},
    {Op::Level, 0x18, 0, "Anti-VOX (14 18)", "Anti_VOX", Conv::Pct},
    {Op::VoxState, kFuncVox, 0, "VOX ON/OFF", "VOX_On", Conv::Flag}, // VOX back as stored
    {Op::Item, 0x01, 0x91, "VOX Delay", "VOX_Delay_ms", Conv::VoxDelay},
    {Op::Function, 0x47, 0, "CW Break-In Mode", "CW_Break_In", Conv::Choice},
    {Op::Level, 0x0F, 0, "CW Break-In Delay", "CW_Break_In_Delay_ms", Conv::BkIn},
    {Op::Function, 0x40, 0, "Noise Reduction", "NR_On", Conv::Flag},
    {Op::Level, 0x06, 0, "NR Level (14 06)", "NR_Level", Conv::Nr},
    {Op::Function, 0x22, 0, "Noise Blanker", "NB_On", Conv::Flag},
    {Op::Level, 0x12, 0, "NB Level", "NB_Level", Conv::Pct},
    {Op::Preamp, kFuncPreamp, 0, "Préamplificateur", "Preamp", Conv::Choice},
    {Op::Word, 0x81, 0, "LCD Backlight", "LCD_Backlight", Conv::Word},
    {Op::Item, 0x00, 0x89, "Screen Saver", "Screen_Saver_min", Conv::Saver},
    {Op::Item, 0x00, 0x84, "Meter Peak Hold", "Meter_Peak_Hold", Conv::Flag},
};

int64_t field(const AdvancedSettings &s, const char *key) {
    return advanced_value(s, *find_advanced_key(key));
}
void set_field(AdvancedSettings &s, const char *key, int64_t v) {
    set_advanced_value(s, *find_advanced_key(key), v);
}

// Turns one raw byte into the unit the record stores. Out-of-range input is brought into the
// field's range instead of being reported, so a row fails on a bad exchange and not on an odd
// value.
int64_t from_radio(Conv c, uint8_t v) {
    switch (c) {
    case Conv::Tone: return tone_from_radio(v);
    case Conv::Choice: return std::min<uint8_t>(v, 2);
    case Conv::Flag: return v != 0 ? 1 : 0;
    case Conv::Beep: return from_bcd_checked(v).value_or(0);
    case Conv::Pct: return percent_from_raw(v);
    case Conv::Pitch: return pitch_from_raw(v);
    // Full scale 255 stands for 10: raw 128 gives 5.02, hence 5.
    case Conv::Comp: return std::min<long>(round_half_away(static_cast<float>(v) * 10.0f / 255.0f), 10);
    case Conv::Nr: return std::min<long>(round_half_away(static_cast<float>(v) * 15.0f / 255.0f), 15);
    // Full scale is 1000, so one raw step is nearly 4 units: 500 is sent as 128 and comes back as
    // 502.
    case Conv::BkIn: return std::min<long>(round_half_away(static_cast<float>(v) * 1000.0f / 255.0f), 1000);
    case Conv::VoxDelay: return vox_delay_from_radio(v);
    case Conv::Saver: return saver_from_radio(v);
    case Conv::Word: return v;
    }
    return v;
}

// The value a write sends for a field (levels before write_level's cap).
uint32_t to_radio(Conv c, int64_t f) {
    // Negative values become 0 before the unsigned cast, which would otherwise make them huge.
    // Tone is the one case that uses f itself, because its range includes negatives.
    const auto u = static_cast<uint64_t>(std::max<int64_t>(f, 0));
    switch (c) {
    case Conv::Tone: return tone_to_radio(static_cast<int>(std::clamp<int64_t>(f, -128, 127)));
    case Conv::Choice: return static_cast<uint32_t>(std::min<uint64_t>(u, 2));
    case Conv::Flag: return static_cast<uint32_t>(u & 0xFF);
    case Conv::Beep: return bcd_capped(static_cast<unsigned>(std::min<uint64_t>(u, 255)));
    // The limit of 1000 just keeps the narrowing cast exact; raw_from_percent then holds anything
    // above 100% at 255.
    case Conv::Pct: return raw_from_percent(static_cast<unsigned>(std::min<uint64_t>(u, 1000)));
    case Conv::Pitch: return raw_from_pitch(static_cast<unsigned>(std::min<uint64_t>(u, 65535)));
    case Conv::Comp:
        // 25.5 is 255 / 10, the inverse of the read: 5 gives 127.5, sent as 128 and read back as
        // 5. Noise reduction uses 17, which is 255 / 15 and leaves nothing to round.
        return static_cast<uint32_t>(round_half_away(static_cast<float>(std::min<uint64_t>(u, 10)) * 25.5f));
    case Conv::Nr: return static_cast<uint32_t>(round_half_away(static_cast<float>(std::min<uint64_t>(u, 15)) * 17.0f));
    case Conv::BkIn:
        return static_cast<uint32_t>(
            round_half_away(static_cast<float>(std::min<uint64_t>(u, 65535)) * 255.0f / 1000.0f));
    case Conv::VoxDelay: return vox_delay_to_radio(static_cast<unsigned>(std::min<uint64_t>(u, 65535)));
    case Conv::Saver: return saver_to_radio(static_cast<unsigned>(std::min<uint64_t>(u, 255)));
    case Conv::Word: return static_cast<uint32_t>(std::min<uint64_t>(u, 255));
    }
    return 0;
}

// VOX switched for the VOX levels. Its acknowledgement is awaited all the
// same, so that it never comes late into the next row's exchange.
// True unless the radio refused it: an unanswered switch may have been made.
bool switch_vox_on(CivPort *port, uint8_t addr) {
    auto answer = civ_transact(port, civ_frame(addr, {kCmdFunction, kFuncVox, 0x01}), kTimeout, Awaited::Ack);
    // Silence counts as switched, which makes the later put back check more, not less, when it
    // goes unconfirmed.
    return !answer || !contains_nak(answer.value());
}

// VOX as it must be after its levels: the radio's own state after a read,
// the stored one after a write. Confirmed, since the levels left it on.
plat::Result<Bytes> put_vox_back(CivPort *port, const Bytes &request, unsigned *sent, bool *late = nullptr) {
    return civ_transact_confirmed(port, request, kTimeout, Awaited::Ack, kPutBackSends, sent, late);
}

// The VOX state the radio answers a read with.
plat::Result<uint8_t> vox_state(CivPort *port, uint8_t addr) {
    auto answer = civ_transact(port, civ_frame(addr, {kCmdFunction, kFuncVox}), kTimeout, Awaited::Data);
    if (!answer) return answer.error();
    auto d = data_after(answer.value(), {kCmdFunction, kFuncVox});
    if (!d || d->empty()) return plat::make_error(contains_nak(answer.value()) ? "NAK 0xFA" : "Trame incomplète");
    return (*d)[0];
}

// A VOX put back as `on` that the radio did not confirm with this answer.
// When the sequence switched VOX on while it should be off, the radio is
// asked what it holds before it is named as left on; true when it reads
// off, the put back then counting as done.
bool vox_off_on_reading(CivPort *port, uint8_t addr, bool switched_on, uint8_t on, const plat::Result<Bytes> &answer,
                        unsigned sent, Tally &t) {
    // Nothing is asked when this sequence did not switch VOX on, or when VOX should be on anyway:
    // in neither case has the sequence left it wrongly on.
    if (!switched_on || on != 0) return false;
    const auto held = vox_state(port, addr);
    // A failed reading counts as not off, so a silent radio cannot turn an unconfirmed put back
    // into a success.
    const bool off = held && held.value() == 0;
    return tell_put_back_read(
        t, "[CI-V 16 46] Remise du VOX à l'arrêt non confirmée (" + unconfirmed_reason(answer, sent) + ")", "VOX",
        held ? plat::Result<std::string>(off ? "VOX à l'arrêt" : "VOX activé") : held.error(), off,
        "VOX laissé activé sur la radio");
}

// Returns whether the row's value was obtained. The field is set only then, so after a failure it
// keeps what it held before, and a pass may leave a mixture of fresh and earlier values.
bool read_row(CivPort *port, uint8_t addr, const Row &r, AdvancedSettings &s, SetModeLog *log) {
    switch (r.op) {
    case Op::Item: {
        auto v = read_setmode_item(port, addr, r.label, r.a, r.b, log);
        if (v) set_field(s, r.key, from_radio(r.conv, *v));
        return v.has_value();
    }
    case Op::Word: {
        auto v = read_setmode_item_word(port, addr, r.label, r.a, log);
        if (v) {
            // Already a percentage, so from_radio is not applied.
            set_field(s, r.key, *v);
            if (r.a == 0x60) s.ACC_AF_Out_Level = *v;
        }
        return v.has_value();
    }
    case Op::Level: {
        auto v = read_level(port, addr, r.a, r.label, log);
        if (v) set_field(s, r.key, from_radio(r.conv, *v));
        return v.has_value();
    }
    case Op::Function: {
        auto v = read_function(port, addr, r.a, r.label, log);
        if (v) set_field(s, r.key, from_radio(r.conv, *v));
        return v.has_value();
    }
    case Op::VoxRead: {
        auto v = read_function(port, addr, r.a, r.label, log);
        if (v) s.VOX_On = *v != 0 ? 1 : 0;
        return v.has_value();
    }
    case Op::VoxOn:
    case Op::VoxState: return false; // the switch and its put back, by the sequence
    case Op::FmOffset: {
        const Bytes request = build_setmode_frame(addr, r.a, {});
        auto answer = civ_transact(port, request, kTimeout, Awaited::Data);
        if (!answer) return false;
        auto d = data_after(answer.value(), {kCmdItem, kSubItem, 0x00, r.a});
        if (!d || d->size() < 3) return false;
        const uint32_t hz = fm_offset_from_radio((*d)[0], (*d)[1], (*d)[2]);
        set_field(s, r.key, hz);
        note(log, "[CI-V READ 00" + hex_byte(r.a) + "] " + r.label + " -> " + std::to_string(hz) + " Hz");
        return true;
    }
    case Op::Split: {
        auto answer = civ_transact(port, civ_frame(addr, {kCmdSplit}), kTimeout, Awaited::Data);
        // The value sits at a fixed place: FE FE E0 rr 0F value FD is 7 bytes with the command at
        // index 4 and the value at 5. A refusal, FE FE E0 rr FA FD, has 6 bytes and fails the size
        // test.
        if (!answer || answer->size() < 7 || (*answer)[4] != kCmdSplit) return false;
        s.Split_Mode = (*answer)[5] != 0 ? 1 : 0;
        note(log, std::string("[CI-V READ 0F] Split Mode -> ") + (s.Split_Mode ? "ON" : "OFF"));
        return true;
    }
    case Op::Preamp: {
        auto answer = civ_transact(port, civ_frame(addr, {kCmdFunction, kFuncPreamp}), kTimeout, Awaited::Data);
        // FE FE E0 rr 16 02 value FD: the value comes before the FD.
        if (!answer || answer->size() < 8 || (*answer)[4] != kCmdFunction || (*answer)[5] != kFuncPreamp) return false;
        s.Preamp = std::min<uint8_t>((*answer)[6], 2);
        note(log, "[CI-V READ 1602] Préamplificateur -> P.AMP " + std::to_string(s.Preamp));
        return true;
    }
    }
    return false;
}

// Returns true when the radio answered without refusing. The settings are only read here; limits
// are applied to the value sent, never to the record.
bool write_row(CivPort *port, uint8_t addr, const Row &r, const AdvancedSettings &s, SetModeLog *log) {
    switch (r.op) {
    case Op::Item:
        return bool(write_setmode_item(port, addr, r.label, r.a, r.b,
                                       static_cast<uint8_t>(to_radio(r.conv, field(s, r.key))), log));
    case Op::Word:
        return bool(write_setmode_percent(port, addr, r.label, r.a,
                                          static_cast<uint8_t>(to_radio(r.conv, field(s, r.key))), log));
    case Op::Level: return bool(write_level(port, addr, r.a, r.label, to_radio(r.conv, field(s, r.key)), log));
    case Op::Function:
        return bool(
            write_function(port, addr, r.a, r.label, static_cast<uint8_t>(to_radio(r.conv, field(s, r.key))), log));
    case Op::VoxOn:
    case Op::VoxState: return false; // the switch and its put back, by the sequence
    case Op::VoxRead: return false;  // written by the VoxState row
    case Op::FmOffset: {
        const uint32_t hz = static_cast<uint32_t>(field(s, r.key));
        const Bytes request = build_setmode_frame(addr, r.a, fm_offset_to_radio(hz));
        // The line names the stored offset in full, whereas the frame carries whole kHz up to
        // 9999.
        const std::string head = "[CI-V WRITE 00" + hex_byte(r.a) + "] " + r.label + " (" + std::to_string(hz) + " Hz)";
        auto answer = civ_transact(port, request, kTimeout, Awaited::Ack);
        if (!answer) {
            note_unanswered(log, head, answer.error());
            return false;
        }
        const bool refused = contains_nak(answer.value());
        // These shorter texts still contain NAK on a refusal, which is what setmode_line_kind
        // looks for.
        note(log, head + " -> " + (refused ? "🔴 NAK" : "🟢 ACK"));
        return !refused;
    }
    case Op::Split: {
        const std::string head = "[CI-V WRITE 0F] Split Mode";
        auto answer = civ_transact(port, civ_frame(addr, {kCmdSplit, s.Split_Mode}), kTimeout, Awaited::Ack);
        if (!answer) {
            note_unanswered(log, head, answer.error());
            return false;
        }
        const bool refused = contains_nak(answer.value());
        note(log, head + " -> " + (refused ? "🔴 NAK" : "🟢 ACK"));
        return !refused;
    }
    case Op::Preamp: {
        // An accepted preamp write leaves no text; a failed one does.
        const uint8_t v = std::min<uint8_t>(s.Preamp, 2);
        const Bytes request = civ_frame(addr, {kCmdFunction, kFuncPreamp, v});
        auto answer = civ_transact(port, request, kTimeout, Awaited::Ack);
        if (answer && !contains_nak(answer.value())) return true;
        // Called for the line it leaves in the log; the returned status adds nothing, as this
        // point is reached only on failure.
        acknowledge(request, answer, "[CI-V WRITE 1602] " + std::string(r.label) + " (0x" + hex_byte(v) + ")", log);
        return false;
    }
    }
    return false;
}

std::chrono::milliseconds pause_after(const Row &r) {
    // VOX gets a longer pause after being switched on, before the first of its levels is
    // exchanged.
    return r.op == Op::VoxOn ? 30ms : 20ms;
}

} // namespace

Tally read_setmode_all(CivPort *port, uint8_t addr, AdvancedSettings &s, SetModeLog *log) {
    Tally t;
    // Without a port the tally comes back as constructed and the record is untouched.
    if (!port) return t;
    const size_t n = std::size(kRows);
    // A read never changes the radio: VOX is switched on for its levels only
    // once its state is known, so that it can be put back as it was.
    bool vox_known = false, vox_switched = false;
    for (size_t i = 0; i < n; ++i) {
        const Row &r = kRows[i];
        // With the state unknown there is nothing to restore, so neither the switch nor the put
        // back is sent. The VOX levels between them are still read, with VOX as the radio has it.
        if (!vox_known && (r.op == Op::VoxOn || r.op == Op::VoxState)) continue;
        if (r.op == Op::VoxOn) { // counts for no exchange
            vox_switched = switch_vox_on(port, addr);
        } else if (r.op == Op::VoxState) {
            // Counted only when it fails: the radio may be left with a VOX it had not.
            unsigned sent = 0;
            // s.VOX_On is the radio's own state here: this row is reached only after the VoxRead
            // row succeeded and stored it in this same pass. The put back is sent even if the
            // switch was refused.
            const auto back = put_vox_back(port, civ_frame(addr, {kCmdFunction, kFuncVox, s.VOX_On}), &sent);
            // The reading is made only when the put back was unanswered or refused. Finding VOX
            // off then settles the matter and no failure is counted.
            if ((!back || contains_nak(back.value())) &&
                !vox_off_on_reading(port, addr, vox_switched, s.VOX_On, back, sent, t))
                t.add(false);
        } else {
            const bool ok = read_row(port, addr, r, s, log);
            // Set from this pass's own reading, never from what the record held on entry, which
            // may differ from the radio.
            if (r.op == Op::VoxRead) vox_known = ok;
            t.add(ok);
        }
        // No pause follows the last row. Rows left by continue skip it too, as they sent nothing.
        if (i + 1 < n) port->pause(pause_after(r));
    }
    return t;
}

Tally write_setmode_all(CivPort *port, uint8_t addr, const AdvancedSettings &s, SetModeLog *log) {
    Tally t;
    if (!port) return t;
    const size_t n = std::size(kRows);
    bool vox_switched = false;
    for (size_t i = 0; i < n; ++i) {
        const Row &r = kRows[i];
        // Skipped before anything is sent, so such a row neither counts in the tally nor costs a
        // pause.
        if (!r.written) continue;
        if (r.op == Op::VoxOn) {
            vox_switched = switch_vox_on(port, addr);
        } else if (r.op == Op::VoxState) {
            // The stored state closes the levels' VOX-on: written as a put back.
            const uint8_t on = static_cast<uint8_t>(to_radio(r.conv, s.VOX_On));
            const Bytes request = civ_frame(addr, {kCmdFunction, kFuncVox, on});
            unsigned sent = 0;
            bool late = false;
            const auto answer = put_vox_back(port, request, &sent, &late);
            const bool ok = bool(acknowledge(request, answer, function_write_head(kFuncVox, r.label, on), log));
            // Counts as done when acknowledged, or when the radio, asked afterwards, reads off.
            // The short-circuit means an accepted write asks nothing more.
            t.add(ok || vox_off_on_reading(port, addr, vox_switched, on, answer, sent, t));
            // Added only to an accepted put back; a failed one is already told by the tally.
            if (ok && late) ++t.late;
        } else {
            t.add(port, write_row(port, addr, r, s, log));
        }
        if (i + 1 < n) port->pause(pause_after(r));
    }
    return t;
}

// Judges by the text alone, so a row label containing NAK would make its successful lines look
// failed. A line ending in "-> 0x01" is Info; one with "NAK 0xFA" or " -> Erreur: " is Err.
LogKind setmode_line_kind(const std::string &line) {
    const bool failed = line.find("NAK") != std::string::npos || line.find(kErrorMark) != std::string::npos ||
                        line.find(kCutShort) != std::string::npos;
    return failed ? LogKind::Err : LogKind::Info;
}

LogEntry sd_recorder_not_exchanged(bool reading) {
    return log_entry(LogKind::Warn, std::string("[CI-V 1A 05] Paramètres enregistreur SD ") +
                                        (reading ? "non lus" : "non écrits") +
                                        " : ils ne sont pas échangés avec le poste.");
}

// Without a serial port the set-mode part is replaced by an error line, but read_keys still runs
// and the recorder warning still closes the journal.
void read_setmode_tab(LinkState &link, AdvancedSettings &s, KeyAssignments &keys) {
    auto info = [&](std::string text) { link.journal.push_back(log_entry(LogKind::Info, std::move(text))); };
    if (!link.serial_port) {
        link.journal.push_back(log_entry(LogKind::Err, "Connexion série requise pour lire le Set Mode."));
    } else {
        info("[CI-V 1A 05] --- DÉMARRAGE LECTURE PAS-À-PAS DU SET MODE AVANCÉ ---");
        SetModeLog log;
        const Tally t = read_setmode_all(link.serial_port.get(), link.radio_address, s, &log);
        for (auto &line : log) {
            // The kind must be found before the line is moved, since the move may leave the string
            // empty.
            const LogKind kind = setmode_line_kind(line);
            link.journal.push_back(log_entry(kind, std::move(line)));
        }
        for (LogEntry &e : put_back_lines(t))
            link.journal.push_back(std::move(e));
        // Any value other than 0 and 1 shows as NAR. The summary prints the record as it stands,
        // so a field whose read failed shows its earlier value.
        const char *tbw = s.TBW_Selected == 0 ? "WIDE" : s.TBW_Selected == 1 ? "MID" : "NAR";
        info("[RÉSUMÉ SET MODE] LCD: " + std::to_string(s.LCD_Backlight) +
             "% | Saver: " + std::to_string(s.Screen_Saver_min) +
             "m | Peak Hold: " + (s.Meter_Peak_Hold ? "ON" : "OFF") + " | TBW: " + tbw +
             " | RF: " + std::to_string(s.RF_Power) + "% | Mic: " + std::to_string(s.Mic_Gain) + "%");
        info("[CI-V 1A 05] --- FIN LECTURE DU SET MODE AVANCÉ ---");
    }
    read_keys(link, keys);
    link.journal.push_back(sd_recorder_not_exchanged(true));
}

// Follows the same course as the reading: lines are gathered during the exchange, moved to the
// journal afterwards, and followed by the lines on the VOX put back. write_keys is called whatever
// the tally says, so a failed row does not stop the keys.
void write_setmode_tab(LinkState &link, const AdvancedSettings &s, const KeyAssignments &keys) {
    auto info = [&](std::string text) { link.journal.push_back(log_entry(LogKind::Info, std::move(text))); };
    if (!link.serial_port) {
        link.journal.push_back(log_entry(LogKind::Err, "Connexion série requise pour écrire le Set Mode."));
    } else {
        info("[CI-V 1A 05] --- DÉMARRAGE ÉCRITURE PAS-À-PAS DU SET MODE AVANCÉ ---");
        SetModeLog log;
        const Tally t = write_setmode_all(link.serial_port.get(), link.radio_address, s, &log);
        for (auto &line : log) {
            const LogKind kind = setmode_line_kind(line);
            link.journal.push_back(log_entry(kind, std::move(line)));
        }
        for (LogEntry &e : put_back_lines(t))
            link.journal.push_back(std::move(e));
        info("[CI-V 1A 05] --- FIN ÉCRITURE DU SET MODE AVANCÉ ---");
    }
    write_keys(link, keys);
    link.journal.push_back(sd_recorder_not_exchanged(false));
}

} // namespace pentrel
