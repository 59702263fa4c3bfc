/*
 * Exchanges data-mode presets, IF filter widths, twin PBT and notch settings with the radio over
 * CI-V. A preset is one frame per record, and the list forms pass the single-record functions to
 * each_paused. A width belongs to the filter in use, so across_banks reads the current mode,
 * selects the banks and filters in turn, runs a step on those the radio took and puts the first
 * mode back. Reading and writing widths differ in the step they hand it; failures go to the Tally
 * and the DspReport. The twin PBT and notch functions stop at their first failure.
 */
#include "civ/dsp_filters/presets_and_filters.hpp"

#include <algorithm>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kCmdPreset = 0x1A, kSubPreset = 0x07; // 1A 07: data-mode preset
constexpr uint8_t kCmdReadMode = 0x04;                  // 04: read mode and filter
constexpr uint8_t kCmdSetMode = 0x06;                   // 06: set mode and filter
constexpr uint8_t kCmdWidth = 0x1A, kSubWidth = 0x03;   // 1A 03: IF filter width
constexpr uint8_t kCmdLevel = 0x14, kCmdFunction = 0x16;
constexpr uint8_t kPbtInner = 0x07, kPbtOuter = 0x08;     // 14 07 / 14 08: twin PBT
constexpr uint8_t kNotchPosition = 0x4B;                  // 14 4B: manual notch position
constexpr uint8_t kAutoNotch = 0x48, kManualNotch = 0x43; // 16 48 / 16 43: notch switches
constexpr auto kPanelPause = 20ms;                        // between two frames of one apply
constexpr auto kPanelTimeout = 150ms;
constexpr size_t kPresetName = 10;

// Out-of-range slots go to the nearest end: 0 becomes 1 and 9 becomes 4. Reads, writes and loads
// share this limit, so one record reaches the same slot in each.
uint8_t preset_code(uint8_t slot) {
    return std::clamp<uint8_t>(slot, 1, 4);
}

// `bank` points at the member of DspFilterSet that holds the three widths; `am` picks the scale of
// their codes.
struct Bank {
    DspFilterBank DspFilterSet::*bank;
    uint8_t mode_code;
    bool am;
    const char *name;
};
constexpr Bank kBanks[] = {
    {&DspFilterSet::SSB, 0x01, false, "SSB"},   {&DspFilterSet::CW, 0x03, false, "CW"},
    {&DspFilterSet::RTTY, 0x04, false, "RTTY"}, {&DspFilterSet::AM, 0x02, true, "AM"},
    {&DspFilterSet::FM, 0x05, false, "FM"},
};
constexpr unsigned kWidthCount = std::size(kBanks) * 3;
// Indexed by filter - 1, as filters count from 1: the CW row with filter 2 leads to f.CW.FIL2_Hz.
constexpr uint32_t DspFilterBank::*kWidths[] = {&DspFilterBank::FIL1_Hz, &DspFilterBank::FIL2_Hz,
                                                &DspFilterBank::FIL3_Hz};

// Tells the caller of a filter sequence that `what` failed: the transport
// error with the request, or why the answer would not do with both frames.
void report_failure(DspReport *report, const std::string &what, const Bytes &request, const plat::Result<Bytes> &answer,
                    const std::string &why = "NAK 0xFA") {
    if (!report || !report->failed) return;
    const std::string head = what + " échouée : ";
    // `why` serves only an answer that holds no NAK; a refusal is named as such.
    if (!answer)
        report->failed(head + answer.error().text + " | TX: [" + hex_text(request) + "]");
    else
        report->failed(frames_text(head + (contains_nak(answer.value()) ? std::string("NAK 0xFA") : why), request,
                                   answer.value()));
}

// A command the radio acknowledges; a refusal or no answer is reported.
bool acknowledged(CivPort *port, const Bytes &request, const std::string &what, DspReport *report) {
    auto answer = civ_transact(port, request, kPanelTimeout, Awaited::Ack);
    if (answer && !contains_nak(answer.value())) return true;
    report_failure(report, what, request, answer);
    return false;
}

std::string filter_name(const Bank &bank, uint8_t filter) {
    return std::string(bank.name) + " FIL" + std::to_string(filter);
}

// The radio acknowledges a selection; a width read or written after one that
// it refused or left unanswered would belong to whatever filter is in use.
// An acknowledgement that comes after the time-out still tells it was made.
enum class Selection { Taken, Refused, Unanswered };
// Sends once. Refusal and silence are kept apart because silence leaves open whether the radio
// changed filter, which across_banks must know to say where the radio was left.
Selection select_mode(CivPort *port, uint8_t addr, const Bank &bank, uint8_t filter, DspReport *report) {
    const Bytes request = civ_frame(addr, {kCmdSetMode, bank.mode_code, filter});
    auto answer = civ_transact_confirmed(port, request, kPanelTimeout, Awaited::Ack, 1);
    if (answer && !contains_nak(answer.value())) return Selection::Taken;
    report_failure(report, "[CI-V 06] Sélection " + filter_name(bank, filter), request, answer);
    return answer ? Selection::Refused : Selection::Unanswered;
}

plat::Status send_level(CivPort *port, uint8_t addr, uint8_t sub, unsigned value) {
    const auto lv = level_bytes(value);
    return civ_command(port, civ_frame(addr, {kCmdLevel, sub, lv[0], lv[1]}), kPanelTimeout);
}

plat::Status send_switch(CivPort *port, uint8_t addr, uint8_t sub, uint8_t flag) {
    return civ_command(port, civ_frame(addr, {kCmdFunction, sub, static_cast<uint8_t>(flag ? 1 : 0)}), kPanelTimeout);
}

} // namespace

// The width goes out as a BCD count of 50 Hz steps: 2400 Hz is 48, sent as 0x48. bcd_capped stops
// at 99, so widths from 4950 Hz up all send the same byte, and a remainder under 50 Hz is dropped.
// The name always fills ten bytes.
Bytes build_preset_frame(uint8_t radio_address, const DataPreset &p) {
    Bytes body{kCmdPreset,
               kSubPreset,
               preset_code(p.Slot),
               p.DataModSource,
               bcd_capped(p.UsbModLevel),
               bcd_capped(std::min<uint32_t>(p.FilterBwHz / 50, 255)),
               std::min<uint8_t>(p.AgcSpeed, 3),
               p.ForceFlatEq};
    const std::string name = radio_field(p.Name, kPresetName);
    body.insert(body.end(), name.begin(), name.end());
    return civ_frame(radio_address, body);
}

// Nothing in `p` changes until the length check has passed, so a failed read keeps the record as
// it was.
plat::Status read_preset(CivPort *port, uint8_t radio_address, DataPreset &p) {
    auto answer = civ_transact(port, civ_frame(radio_address, {kCmdPreset, kSubPreset, preset_code(p.Slot)}), 200ms,
                               Awaited::Data);
    if (!answer) return answer.error();
    auto found = data_from(answer.value(), {kCmdPreset, kSubPreset});
    if (!found) return plat::make_error("Signature CI-V 1A 07 non trouvée dans la réponse Preset");
    const auto d = *found;
    // The command bytes stay at the front of `d`: 1A, 07 and the slot fill d[0] to d[2], the fixed
    // fields d[3] to d[7], and the name follows if there is one.
    if (d.size() < 8) return plat::make_error("Trame de réponse Preset trop courte");
    p.DataModSource = d[3] < 5 ? d[3] : 2;
    p.UsbModLevel = static_cast<uint8_t>(std::min(from_bcd(d[4]), 100u));
    // 0x48 gives 48 * 50 = 2400 Hz; a width of 0 leaves the old one in place.
    if (unsigned bw = from_bcd(d[5]); bw != 0) p.FilterBwHz = bw * 50;
    p.AgcSpeed = std::min<uint8_t>(d[6], 3);
    p.ForceFlatEq = d[7] != 0 ? 1 : 0;
    if (d.size() > 8) p.Name = printable_trimmed(d.subspan(8, std::min<size_t>(d.size() - 8, kPresetName)));
    return {};
}

plat::Status write_preset(CivPort *port, uint8_t radio_address, const DataPreset &p) {
    const Bytes request = build_preset_frame(radio_address, p);
    auto answer = civ_transact(port, request, 250ms, Awaited::Ack);
    if (!answer) return answer.error();
    // The text shows p.Slot as given, while the frame carries it limited to 1..4.
    if (contains_nak(answer.value()))
        return plat::make_error(frames_text("NAK 0xFA Preset " + std::to_string(p.Slot), request, answer.value()));
    return {};
}

Tally read_presets(CivPort *port, uint8_t radio_address, std::vector<DataPreset> &list) {
    return each_paused(port, list, 25ms, [&](DataPreset &p) { return read_preset(port, radio_address, p); });
}

Tally write_presets(CivPort *port, uint8_t radio_address, const std::vector<DataPreset> &list) {
    return each_paused(port, list, 30ms, [&](const DataPreset &p) { return write_preset(port, radio_address, p); });
}

plat::Status apply_preset(CivPort *port, uint8_t radio_address, uint8_t number) {
    // The radio may answer with the preset it loads rather than FB.
    return civ_command(port, civ_frame(radio_address, {kCmdPreset, kSubPreset, preset_code(number)}), 200ms,
                       Awaited::Any);
}

// Filter 0 becomes 1 and anything above 3 becomes 3, which keeps the range OperatingMode promises.
// The mode code passes unchecked; mode_text copes with one it cannot name.
plat::Result<OperatingMode> parse_operating_mode(std::span<const uint8_t> answer) {
    auto d = data_from(answer, {kCmdReadMode});
    if (!d) return plat::make_error("Réponse mode/filtre 04 non trouvée");
    if (d->size() < 3) return plat::make_error("Trame 04 incomplète");
    return OperatingMode{(*d)[1], std::clamp<uint8_t>((*d)[2], 1, 3)};
}

plat::Result<OperatingMode> read_operating_mode(CivPort *port, uint8_t radio_address) {
    auto answer = civ_transact(port, civ_frame(radio_address, {kCmdReadMode}), 150ms, Awaited::Data);
    if (!answer) return answer.error();
    return parse_operating_mode(answer.value());
}

// Outside AM, codes 0..9 step by 50 Hz and 10..40 by 100 Hz: 0x09 is 500 Hz, 0x10 is 600 and 0x28
// is 600 + 100 * 18 = 2400. AM steps by 200 Hz, so 0x29 is 6000. A code past its scale counts as
// the last one, and a byte that from_bcd_checked yields nothing for counts as 0.
uint32_t filter_width_from_code(uint8_t code_byte, bool am) {
    unsigned code = from_bcd_checked(code_byte).value_or(0);
    if (am) return 200 + 200 * std::min(code, 49u);
    code = std::min(code, 40u);
    return code < 10 ? 50 + 50 * code : 600 + 100 * (code - 10);
}

// Inverse of filter_width_from_code, rounding down within a scale: 2450 Hz gives 18 + 10 = 28,
// which reads back as 2400. Widths from 501 to 599 lie between the two scales and go up to 600,
// code 10.
uint8_t filter_code_from_width(uint32_t w, bool am) {
    unsigned code;
    if (am)
        code = (std::clamp<uint32_t>(w, 200, 10000) - 200) / 200;
    else if (w <= 500)
        code = w < 50 ? 0 : (w - 50) / 50;
    else
        code = (std::clamp<uint32_t>(w, 600, 3600) - 600) / 100 + 10;
    return to_bcd(code);
}

namespace {

// "CW-R FIL1"; a code the tool has no mode for shows as it came.
std::string mode_text(uint8_t mode_code, uint8_t filter) {
    const bool known = mode_code <= 0x05 || mode_code == 0x07 || mode_code == 0x08;
    const std::string mode = known ? mode_name(mode_from_civ_code(mode_code)) : "mode 0x" + hex_byte(mode_code);
    return mode + " FIL" + std::to_string(filter);
}

// Reads the mode in use, selects each bank and filter in turn and runs
// `step` on the ones the radio took, pausing `after` each, then puts that
// mode back; a failed first read switches nothing and exchanges no width.
template <class Step>
Tally across_banks(CivPort *port, uint8_t addr, DspReport *report, std::chrono::milliseconds after, Step step) {
    Tally t;
    if (!port) return t;
    if (report) {
        report->restored.reset();
        report->widths_missed = 0;
    }
    const Bytes request = civ_frame(addr, {kCmdReadMode});
    auto answer = civ_transact(port, request, 150ms, Awaited::Data);
    // Gives a transport error and an unreadable answer one type, so a single test covers both;
    // report_failure still gets the raw answer and tells them apart.
    auto before = answer ? parse_operating_mode(answer.value()) : plat::Result<OperatingMode>(answer.error());
    if (!before) {
        report_failure(report, "[CI-V 04] Lecture mode VFO", request, answer, before.error().text);
        for (unsigned i = 0; i < kWidthCount; ++i)
            t.add(false);
        if (report) report->widths_missed = kWidthCount;
        return t;
    }
    port->pause(50ms);
    // What the radio is in should the mode not go back: the last selection
    // it acknowledged, or one it left unanswered after that.
    std::optional<std::string> last_taken;
    bool unanswered_since = false;
    for (const Bank &bank : kBanks)
        for (uint8_t filter = 1; filter <= 3; ++filter) {
            const Selection selected = select_mode(port, addr, bank, filter, report);
            const bool ok = selected == Selection::Taken && step(bank, filter);
            port->pause(after);
            // Passing the port lets a command that timed out leave its ticket in `awaiting`, for
            // settle to count should its answer come later.
            t.add(port, ok);
            if (selected == Selection::Taken) last_taken = mode_text(bank.mode_code, filter);
            // With FIL1 taken, FIL2 unanswered and FIL3 refused, last_taken stays at FIL1 and the
            // flag stays true, because a refusal does not tell whether FIL2 went through. The next
            // selection taken clears it.
            unanswered_since = selected == Selection::Unanswered || (unanswered_since && selected != Selection::Taken);
        }
    // Set before a failed put back can add to the count, so that it speaks of widths alone.
    if (report) report->widths_missed = t.failed();
    const OperatingMode mode = before.value();
    const Bytes back = civ_frame(addr, {kCmdSetMode, mode.mode_code, mode.filter});
    unsigned sent = 0;
    auto put_back = civ_transact_confirmed(port, back, kPanelTimeout, Awaited::Ack, kPutBackSends, &sent);
    if (put_back && !contains_nak(put_back.value())) {
        if (report) report->restored = mode;
        return t;
    }
    // Unconfirmed: what the radio holds is asked before it is named.
    const auto held = read_operating_mode(port, addr);
    // Both sides came through parse_operating_mode, so its filter limit applies to both and they
    // compare like with like.
    const bool taken = held && held.value() == mode;
    // A put back the reading shows taken adds nothing to the count; otherwise it becomes a
    // sixteenth item, failed.
    if (!taken) {
        report_failure(report,
                       "[CI-V 06] Restauration VFO : Mode 0x" + hex_byte(mode.mode_code) + ", FIL" +
                           std::to_string(mode.filter),
                       back, put_back);
        t.add(false);                                            // the radio may be left in another mode
        if (!held && !last_taken && !unanswered_since) return t; // every selection refused: still in its own mode
    }
    // What the radio answered when it could be asked, else what the selections let one infer.
    // tell_put_back_read ignores this text when `taken` holds.
    std::string left;
    if (held) {
        left = "radio laissée en " + mode_text(held->mode_code, held->filter);
    } else {
        left = last_taken ? "radio laissée en " + *last_taken : "radio peut-être laissée dans un autre mode";
        if (unanswered_since)
            left +=
                last_taken ? " ou dans une sélection suivante restée sans réponse" : " (sélection restée sans réponse)";
    }
    tell_put_back_read(
        t,
        "[CI-V 06] Remise en " + mode_text(mode.mode_code, mode.filter) + " non confirmée (" +
            unconfirmed_reason(put_back, sent) + ")",
        "mode", held ? plat::Result<std::string>(mode_text(held->mode_code, held->filter)) : held.error(), taken, left);
    return t;
}

} // namespace

// Widths go into `f` as they arrive: a filter that fails keeps its former value, while the others
// are updated.
Tally read_dsp_filters(CivPort *port, uint8_t radio_address, DspFilterSet &f, DspReport *report) {
    return across_banks(port, radio_address, report, 30ms, [&](const Bank &bank, uint8_t filter) {
        port->pause(60ms);
        const Bytes request = civ_frame(radio_address, {kCmdWidth, kSubWidth});
        auto answer = civ_transact(port, request, 150ms, Awaited::Data);
        std::optional<std::span<const uint8_t>> code;
        if (answer && !contains_nak(answer.value())) code = data_after(answer.value(), {kCmdWidth, kSubWidth});
        if (!code || code->empty()) {
            report_failure(report, "[CI-V 1A 03] Lecture largeur " + filter_name(bank, filter), request, answer,
                           "largeur absente de la réponse");
            return false;
        }
        (f.*bank.bank).*kWidths[filter - 1] = filter_width_from_code((*code)[0], bank.am);
        return true;
    });
}

// A failure text names the width held in `f`, not the one its code stands for: 2450 Hz is shown
// although the 0x28 sent means 2400.
Tally write_dsp_filters(CivPort *port, uint8_t radio_address, const DspFilterSet &f, DspReport *report) {
    return across_banks(port, radio_address, report, 50ms, [&](const Bank &bank, uint8_t filter) {
        port->pause(50ms);
        const uint32_t width = (f.*bank.bank).*kWidths[filter - 1];
        const uint8_t code = filter_code_from_width(width, bank.am);
        return acknowledged(port, civ_frame(radio_address, {kCmdWidth, kSubWidth, code}),
                            "[CI-V 1A 03] Écriture largeur " + filter_name(bank, filter) + " (" +
                                std::to_string(width) + " Hz)",
                            report);
    });
}

// Limiting the shift first keeps the sum within 0..2550, so the quotient fits the byte. Steps are
// 10 Hz, remainder dropped: 300 Hz gives 1575 / 10 = 157.
uint8_t pbt_level(int shift_hz) {
    return static_cast<uint8_t>((std::clamp(shift_hz, -1275, 1275) + 1275) / 10);
}

// If the outer level fails, the inner one already acknowledged stays in force.
plat::Status apply_twin_pbt(CivPort *port, uint8_t radio_address, const DspFilterSet &f) {
    if (auto st = send_level(port, radio_address, kPbtInner, pbt_level(f.PbtInnerHz)); !st) return st;
    port->pause(kPanelPause);
    return send_level(port, radio_address, kPbtOuter, pbt_level(f.PbtOuterHz));
}

// Steps done before a failure stay applied. The position is sent even when the manual notch is
// switched off.
plat::Status apply_notch(CivPort *port, uint8_t radio_address, const DspFilterSet &f) {
    if (auto st = send_switch(port, radio_address, kAutoNotch, f.AutoNotch); !st) return st;
    port->pause(kPanelPause);
    if (auto st = send_switch(port, radio_address, kManualNotch, f.ManualNotch); !st) return st;
    port->pause(kPanelPause);
    return send_level(port, radio_address, kNotchPosition, f.ManualNotchPosition);
}

} // namespace pentrel
