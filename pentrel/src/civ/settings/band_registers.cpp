/*
 * Reads and writes the radio's band stacking registers, user band edges and scope fixed edges. The
 * single-record functions build a frame, wait for the answer and check it before decoding it; the
 * sequences run them over the lists, pause between items and count results in a Tally. Before a
 * write, frequencies are checked against the radio's range, and a record with a stray one is not
 * sent. In the write sequences such a record counts as failed, is named through `refused`, and the
 * sequence goes on.
 */
#include "civ/settings/band_registers.hpp"

#include "config_records/radio_range.hpp"

#include <algorithm>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kCmdStack = 0x1A, kSubStack = 0x01;     // 1A 01: band stacking register
constexpr uint8_t kCmdEdge = 0x1E, kSubEdge = 0x03;       // 1E 03: user band edge
constexpr uint8_t kCmdScope = 0x27, kSubScopeEdge = 0x1E; // 27 1E: scope fixed edges
constexpr uint8_t kEdgeSeparator = 0x2D;

// Limited to 1..30, then BCD: slot 12 goes out as 0x12, slot 0 as 0x01 and slot 45 as 0x30.
uint8_t edge_slot_code(uint8_t slot) {
    return to_bcd(std::clamp<uint8_t>(slot, 1, 30));
}

plat::Status check_register(const StackRegister &reg) {
    return unsent_if_stray(stray_frequencies(reg));
}

// Lists both limits when both are out of range, lower first, which is the one unsent_if_stray then
// names. The order of the two limits is not compared.
std::vector<StrayFrequency> stray_pair(uint64_t lower, uint64_t upper) {
    std::vector<StrayFrequency> out;
    if (!in_radio_range(lower)) out.push_back({FrequencyRole::Lower, lower});
    if (!in_radio_range(upper)) out.push_back({FrequencyRole::Upper, upper});
    return out;
}

uint8_t scope_band_code(uint8_t band) {
    return to_bcd(std::clamp<uint8_t>(band, 1, 13));
}
// Needs no BCD step, since 1..4 are the same byte either way.
uint8_t scope_edge_code(uint8_t edge) {
    return std::clamp<uint8_t>(edge, 1, 4);
}

} // namespace

// The bytes stand at the offsets parse_band_stack_reply reads: band and register at 2 and 3,
// frequency from 4, mode at 9, filter at 10. It does not check the frequency; its callers do so
// first.
Bytes build_band_stack_frame(uint8_t radio_address, uint8_t band_code, const StackRegister &reg) {
    Bytes body{kCmdStack, kSubStack, to_bcd(band_code), to_bcd(reg.StackIndex)};
    append(body, hz_to_bcd5(reg.FrequencyHz));
    body.push_back(civ_mode_code(reg.Mode));
    body.push_back(reg.Filter);
    // Tone mode in the high half, data mode in the low: tone mode 2 with data on gives 0x21.
    body.push_back(static_cast<uint8_t>(((reg.ToneMode & 0x0F) << 4) | (reg.DataMode ? 1 : 0)));
    append(body, tone_bytes(reg.RepeaterToneHz));
    append(body, tone_bytes(reg.TSqlHz));
    return civ_frame(radio_address, body);
}

// Eleven bytes, up to the filter, are required. What follows is optional, and a field the reply is
// too short for keeps the value `reg` came with. Length is checked before anything is stored.
plat::Status parse_band_stack_reply(std::span<const uint8_t> reply, StackRegister &reg) {
    auto d = data_from(reply, {kCmdStack, kSubStack});
    if (!d) return plat::make_error("Signature CI-V 1A 01 non trouvée dans la réponse");
    if (d->size() < 11) return plat::make_error("Trame de réponse 1A 01 incomplète");
    const auto &b = *d;
    reg.FrequencyHz = bcd5_value(b.subspan(4, 5));
    reg.Mode = mode_from_civ_code(b[9]);
    // Filters other than 2 and 3 count as 1, and likewise a tone mode other than 1 or 2 counts as
    // 0 below.
    reg.Filter = b[10] == 2 || b[10] == 3 ? b[10] : 1;
    if (b.size() > 11) {
        const uint8_t tone_mode = b[11] >> 4;
        reg.ToneMode = tone_mode == 1 || tone_mode == 2 ? tone_mode : 0;
        reg.DataMode = (b[11] & 0x0F) != 0 ? 1 : 0;
    }
    // The tones are taken from the second and third byte of their groups, 12..14 and 15..17, hence
    // the lengths of 15 and 18.
    if (b.size() >= 15) reg.RepeaterToneHz = tone_from_bytes(b[13], b[14]);
    if (b.size() >= 18) reg.TSqlHz = tone_from_bytes(b[16], b[17]);
    return {};
}

plat::Status read_stack_register(CivPort *port, uint8_t radio_address, uint8_t band_code, uint8_t number,
                                 StackRegister &reg, std::chrono::nanoseconds timeout) {
    const Bytes request = civ_frame(radio_address, {kCmdStack, kSubStack, to_bcd(band_code), to_bcd(number)});
    auto answer = civ_transact(port, request, timeout, Awaited::Data);
    if (!answer) return answer.error();
    // Decoding starts from a copy of `reg`, so fields a short reply lacks and the StackIndex carry
    // over, and `reg` itself changes only on success.
    StackRegister read = reg;
    if (auto st = parse_band_stack_reply(answer.value(), read); !st) return st;
    reg = read;
    return {};
}

std::vector<StrayFrequency> stray_frequencies(const StackRegister &reg) {
    if (in_radio_range(reg.FrequencyHz)) return {};
    return {{FrequencyRole::Single, reg.FrequencyHz}};
}

std::vector<StrayFrequency> stray_frequencies(const ScopeEdge &edge) {
    return stray_pair(edge.LowerHz, edge.UpperHz);
}

// An edge with both limits at 0 passes as an empty slot. With just one at 0, both limits are
// checked as usual.
std::vector<StrayFrequency> stray_frequencies(const BandEdge &edge) {
    if (edge.LowerHz == 0 && edge.UpperHz == 0) return {};
    return stray_pair(edge.LowerHz, edge.UpperHz);
}

// Scope edges get no exemption for a 0/0 pair, unlike check_band_edge.
plat::Status check_edge_pair(uint64_t lower, uint64_t upper) {
    return unsent_if_stray(stray_pair(lower, upper));
}

plat::Status check_band_edge(const BandEdge &edge) {
    return unsent_if_stray(stray_frequencies(edge));
}

// The range check comes before the frame is built, so a stray frequency returns its error with
// nothing sent.
plat::Status write_stack_register(CivPort *port, uint8_t radio_address, uint8_t band_code, const StackRegister &reg,
                                  std::chrono::nanoseconds timeout) {
    if (auto st = check_register(reg); !st) return st;
    return civ_command(port, build_band_stack_frame(radio_address, band_code, reg), timeout);
}

Tally read_band_stack(CivPort *port, uint8_t radio_address, std::vector<StackBand> &bands) {
    Tally t;
    if (!port) return t;
    for (StackBand &band : bands) {
        for (uint8_t number = 1; number <= 3; ++number) {
            auto reg = std::find_if(band.Registers.begin(), band.Registers.end(),
                                    [&](const StackRegister &r) { return r.StackIndex == number; });
            // A register number the band does not list is skipped without being counted or asked
            // for.
            if (reg == band.Registers.end()) continue;
            // Counted without the port: settle could only mark a late answer as done, not fill the
            // register from it.
            t.add(bool(read_stack_register(port, radio_address, band.BandCode, number, *reg, 200ms)));
            port->pause(25ms);
        }
    }
    return t;
}

Tally write_band_stack(CivPort *port, uint8_t radio_address, const std::vector<StackBand> &bands,
                       const Refusals &refused) {
    Tally t;
    if (!port) return t;
    for (const StackBand &band : bands) {
        for (const StackRegister &reg : band.Registers) {
            // Checked here rather than through write_stack_register, so that `refused` can name
            // the band and register. Nothing was sent, so no pause follows.
            if (auto st = check_register(reg); !st) {
                t.add(false);
                if (refused)
                    refused("Bande " + std::to_string(band.BandCode) + " Pile " + std::to_string(reg.StackIndex) +
                            " : " + st.error().text);
                continue;
            }
            t.add(port, bool(civ_command(port, build_band_stack_frame(radio_address, band.BandCode, reg), 300ms)));
            port->pause(30ms);
        }
    }
    return t;
}

plat::Status read_band_edge(CivPort *port, uint8_t radio_address, BandEdge &edge) {
    const Bytes request = civ_frame(radio_address, {kCmdEdge, kSubEdge, edge_slot_code(edge.Slot)});
    auto answer = civ_transact(port, request, 200ms, Awaited::Data);
    if (!answer) return answer.error();
    const Bytes &r = answer.value();
    if (contains_nak(r))
        return plat::make_error(frames_text("NAK 0xFA lecture Slot " + two_digits(edge.Slot), request, r));
    auto d = data_from(r, {kCmdEdge, kSubEdge});
    if (!d) return plat::make_error("Signature CI-V 1E 03 non trouvée dans la réponse");
    // Command and slot take bytes 0..2, the lower limit 3..7, the separator 8 and the upper limit
    // 9..13, hence 14.
    if (d->size() < 14) return plat::make_error("Trame de réponse Band Edge trop courte");
    edge.LowerHz = bcd5_to_hz(d->subspan(3, 5));
    edge.UpperHz = bcd5_to_hz(d->subspan(9, 5));
    // Enabled is worked out from the limits, not read: both at 0, or an upper limit not above the
    // lower, gives 0.
    edge.Enabled = edge.LowerHz != 0 && edge.UpperHz > edge.LowerHz ? 1 : 0;
    return {};
}

// An empty slot passes the check and is written with both limits at zero. Enabled has no place in
// the frame.
plat::Status write_band_edge(CivPort *port, uint8_t radio_address, const BandEdge &edge) {
    if (auto st = check_band_edge(edge); !st) return st;
    Bytes body{kCmdEdge, kSubEdge, edge_slot_code(edge.Slot)};
    append(body, hz_to_bcd5(edge.LowerHz));
    body.push_back(kEdgeSeparator);
    append(body, hz_to_bcd5(edge.UpperHz));
    const Bytes request = civ_frame(radio_address, body);
    auto answer = civ_transact(port, request, 300ms, Awaited::Ack);
    if (!answer) return answer.error();
    if (contains_nak(answer.value()))
        return plat::make_error(
            frames_text("NAK 0xFA écriture Slot " + two_digits(edge.Slot), request, answer.value()));
    return {};
}

plat::Status read_scope_edge(CivPort *port, uint8_t radio_address, std::vector<ScopeBand> &bands, uint8_t band_number,
                             uint8_t edge_index) {
    const Bytes request =
        civ_frame(radio_address, {kCmdScope, kSubScopeEdge, scope_band_code(band_number), scope_edge_code(edge_index)});
    auto answer = civ_transact(port, request, 150ms, Awaited::Data);
    if (!answer) return answer.error();
    auto d = data_from(answer.value(), {kCmdScope, kSubScopeEdge});
    if (!d) return plat::make_error("Signature CI-V 27 1E introuvable dans la réponse Scope");
    // Band and edge follow the command, and no separator stands between the limits: 4..8 and 9..13
    // make 14 bytes here too.
    if (d->size() < 14) return plat::make_error("Trame de réponse Scope Edge trop courte");
    const uint64_t lower = bcd5_value(d->subspan(4, 5));
    const uint64_t upper = bcd5_value(d->subspan(9, 5));
    auto band =
        std::find_if(bands.begin(), bands.end(), [&](const ScopeBand &b) { return b.BandNumber == band_number; });
    // Edge numbers count from 1. A 0 is treated as edge 1, as scope_edge_code does for the
    // request, so the limits land in the slot that was asked for.
    const unsigned index = edge_index == 0 ? 0 : edge_index - 1u;
    // Limits for a band or edge that `bands` does not hold are dropped, and the read still
    // succeeds.
    if (band != bands.end() && index < band->Edges.size()) band->Edges[index] = ScopeEdge{lower, upper};
    return {};
}

plat::Status write_scope_edge(CivPort *port, uint8_t radio_address, const std::vector<ScopeBand> &bands,
                              uint8_t band_number, uint8_t edge_index) {
    auto band =
        std::find_if(bands.begin(), bands.end(), [&](const ScopeBand &b) { return b.BandNumber == band_number; });
    // A band or edge missing from the list means there is nothing to write: success, with no frame
    // sent.
    if (band == bands.end()) return {};
    const unsigned index = edge_index == 0 ? 0 : edge_index - 1u;
    if (index >= band->Edges.size()) return {};
    if (auto st = check_edge_pair(band->Edges[index].LowerHz, band->Edges[index].UpperHz); !st) return st;
    Bytes body{kCmdScope, kSubScopeEdge, scope_band_code(band_number), scope_edge_code(edge_index)};
    append(body, hz_to_bcd5(band->Edges[index].LowerHz));
    append(body, hz_to_bcd5(band->Edges[index].UpperHz));
    const Bytes request = civ_frame(radio_address, body);
    auto answer = civ_transact(port, request, 200ms, Awaited::Ack);
    if (!answer) return answer.error();
    if (contains_nak(answer.value()))
        return plat::make_error(
            frames_text("NAK 0xFA Scope Band " + std::to_string(band_number) + " Edge " + std::to_string(edge_index),
                        request, answer.value()));
    return {};
}

// Asks for three edges of all 13 bands whatever `bands` holds, so with a port the tally has 39
// attempts.
Tally read_scope_edges(CivPort *port, uint8_t radio_address, std::vector<ScopeBand> &bands) {
    Tally t;
    if (!port) return t;
    constexpr uint8_t kEdges[] = {1, 2, 3};
    for (uint8_t band = 1; band <= 13; ++band)
        t += each_paused(port, kEdges, 25ms,
                         [&](uint8_t edge) { return read_scope_edge(port, radio_address, bands, band, edge); });
    return t;
}

Tally write_scope_edges(CivPort *port, uint8_t radio_address, const std::vector<ScopeBand> &bands,
                        const Refusals &refused) {
    Tally t;
    if (!port) return t;
    for (const ScopeBand &band : bands) {
        for (uint8_t edge = 1; edge <= 3; ++edge) {
            // `edge` is the radio's number and the index is one less, so each band must hold at
            // least three edges.
            const ScopeEdge &e = band.Edges[edge - 1u];
            // write_scope_edge makes the same check; doing it first lets `refused` name the band
            // and edge and skips the pause.
            if (auto st = check_edge_pair(e.LowerHz, e.UpperHz); !st) {
                t.add(false);
                if (refused)
                    refused("Bande " + std::to_string(band.BandNumber) + " Edge " + std::to_string(edge) + " : " +
                            st.error().text);
                continue;
            }
            t.add(port, bool(write_scope_edge(port, radio_address, bands, band.BandNumber, edge)));
            port->pause(30ms);
        }
    }
    return t;
}

} // namespace pentrel
