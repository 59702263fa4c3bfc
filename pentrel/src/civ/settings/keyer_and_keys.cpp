/*
 * Exchanges keyer texts, RTTY decoder options and key assignments with the radio, one item per
 * CI-V frame, and starts playback of stored memories. A read sends the item number alone, looks
 * for the echoed command bytes in the answer and puts the value behind them into the caller's
 * record. A write waits for the acknowledgement and turns a NAK into an error text quoting both
 * frames. The decoder and key blocks walk the tables kDecoder and kKeys in order and count their
 * results in a Tally. No settings are cached here: the records belong to the caller.
 */
#include "civ/settings/keyer_and_keys.hpp"

#include "config_records/text.hpp"

#include <algorithm>

namespace pentrel {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kCmd = 0x1A, kSub = 0x05, kGroup = 0x01; // 1A 05 01 xx
constexpr uint8_t kCmdSendCw = 0x17;                       // 17 n: key CW memory n
constexpr uint8_t kCmdRtty = 0x1B, kSubRttySend = 0x00;    // 1B 00 n: send RTTY memory n
constexpr uint8_t kCmdVoice = 0x28, kSubVoicePlay = 0x00;  // 28 00 n: play voice memory n, 00 stops

// Limits a slot to 1..8: 0 becomes 1 and 12 becomes 8. Without it a bad slot would address another
// setting, as 16 would give item 10h, the first of the RTTY decoder.
uint8_t keyer_slot(uint8_t slot) {
    return std::clamp<uint8_t>(slot, 1, 8);
}
uint8_t cw_item(uint8_t slot) {
    return keyer_slot(slot);
}
// Slot 3 gives 23h and slot 8 gives 28h, clear of the CW items 01h..08h under the same command.
uint8_t rtty_item(uint8_t slot) {
    return static_cast<uint8_t>(0x20 + keyer_slot(slot));
}

Bytes item_read(uint8_t addr, uint8_t item) {
    return civ_frame(addr, {kCmd, kSub, kGroup, item});
}
// The added byte is what makes this a setting and not a question: 1A 05 01 9E asks for the item,
// 1A 05 01 9E 02 sets it to 2.
Bytes item_write(uint8_t addr, uint8_t item, uint8_t value) {
    return civ_frame(addr, {kCmd, kSub, kGroup, item, value});
}

// `text` is assigned in the last step only, so a failed exchange or an answer without the item's
// echo leaves the caller's text as it was. `missing` is the error text for the second case. An
// echo with no bytes behind it counts as success and gives an empty text.
plat::Status read_text(CivPort *port, uint8_t addr, uint8_t item, const std::string &missing, std::string &text) {
    auto answer = civ_transact(port, item_read(addr, item), 200ms, Awaited::Data);
    if (!answer) return answer.error();
    auto data = data_after(answer.value(), {kCmd, kSub, kGroup, item});
    if (!data) return plat::make_error(missing);
    text = std::string(trim(lossy_utf8(std::string(data->begin(), data->end()))));
    return {};
}

// What goes out is the sanitized text, which can differ from `text`; keyer_text_changes tells the
// caller how. `nak` opens the error text when the radio refuses.
plat::Status write_text(CivPort *port, uint8_t addr, uint8_t item, const std::string &text, const std::string &nak) {
    std::string clean = sanitize_message_text(text);
    // Nothing after the item would be a read of the slot: an empty text goes
    // out as one blank, which a read gives back empty once trimmed.
    if (clean.empty()) clean = " ";
    Bytes body{kCmd, kSub, kGroup, item};
    body.insert(body.end(), clean.begin(), clean.end());
    // Kept in a variable because a refusal quotes the request next to the answer.
    const Bytes request = civ_frame(addr, body);
    // Written only once the radio says FB.
    auto answer = civ_transact(port, request, 250ms, Awaited::Ack);
    if (!answer) return answer.error();
    if (contains_nak(answer.value())) return plat::make_error(frames_text(nak, request, answer.value()));
    return {};
}

// RTTY decoder items, in exchange order, with their conversions.
struct DecoderItem {
    uint8_t item;
    // The two conversions have to mirror each other for the listed values, else reading the
    // settings and writing them back would change the radio. They are plain function pointers, so
    // the lambdas in the table cannot capture anything.
    uint8_t (*to_radio)(const RttyDecoderSettings &);
    void (*from_radio)(RttyDecoderSettings &, uint8_t);
};
// Folds a byte to 0 or 1, so a 5 from the radio is stored as 1.
uint8_t flag(uint8_t v) {
    return v != 0 ? 1 : 0;
}
// Each entry pairs an item with its conversions, and the exchange follows the order here. Unlisted
// values fall to a default: a MarkHz of 1500 goes out as code 2 and reads back as 2125. Flags and
// modes go out as stored and are limited only when read.
const DecoderItem kDecoder[] = {
    {0x10, [](const RttyDecoderSettings &s) -> uint8_t { return s.MarkHz == 1275   ? 0
                                                                : s.MarkHz == 1615 ? 1
                                                                                   : 2; },
     [](RttyDecoderSettings &s, uint8_t v) { s.MarkHz = v == 0   ? 1275
                                                        : v == 1 ? 1615
                                                                 : 2125; }},
    {0x11,
     [](const RttyDecoderSettings &s) -> uint8_t {
         // The code is the position in the `shifts` table of the reverse conversion: 425 Hz goes
         // out as 2 and 2 reads back as 425. A shift not listed goes out as 0, which stands for
         // 170 Hz.
         return s.ShiftHz == 850 ? 3 : s.ShiftHz == 425 ? 2 : s.ShiftHz == 200 ? 1 : 0;
     },
     [](RttyDecoderSettings &s, uint8_t v) {
         static constexpr uint16_t shifts[] = {170, 200, 425, 850};
         // The bound keeps an unknown code from indexing past the four entries; a 4 gives 170.
         s.ShiftHz = v < 4 ? shifts[v] : 170;
     }},
    {0x12, [](const RttyDecoderSettings &s) { return s.KeyingPolarityRev; },
     [](RttyDecoderSettings &s, uint8_t v) { s.KeyingPolarityRev = flag(v); }},
    {0x13, [](const RttyDecoderSettings &s) { return s.DecodeUsos; },
     [](RttyDecoderSettings &s, uint8_t v) { s.DecodeUsos = flag(v); }},
    {0x14, [](const RttyDecoderSettings &s) { return s.AutoCrLf; },
     [](RttyDecoderSettings &s, uint8_t v) { s.AutoCrLf = flag(v); }},
    {0x15, [](const RttyDecoderSettings &s) { return s.TwinPeakFilter; },
     [](RttyDecoderSettings &s, uint8_t v) { s.TwinPeakFilter = flag(v); }},
    {0x16, [](const RttyDecoderSettings &s) { return s.TimeStampMode; },
     [](RttyDecoderSettings &s, uint8_t v) { s.TimeStampMode = v == 1 || v == 2 ? v : 0; }},
    {0x17, [](const RttyDecoderSettings &s) { return s.SdLogging; },
     [](RttyDecoderSettings &s, uint8_t v) { s.SdLogging = flag(v); }},
    {0x18, [](const RttyDecoderSettings &s) { return s.LogFormat; },
     [](RttyDecoderSettings &s, uint8_t v) { s.LogFormat = v == 1 ? 1 : 0; }},
};

struct KeyItem {
    uint8_t item;
    // A pointer to member lets one loop read or write every key without naming the fields.
    uint8_t KeyAssignments::*field;
    uint8_t (*from_radio)(uint8_t);
    uint8_t max_written; // 255: as stored
};
// Unknown bytes are treated differently per key when read: a MultiDialRole of 7 falls back to 0,
// while a MicUpKey of 20 is cut to 13. On writing only MicSpeed has a limit, so a stored 5 goes
// out as 2.
const KeyItem kKeys[] = {
    {0x98, &KeyAssignments::VoxBehavior, [](uint8_t v) -> uint8_t { return v == 1 ? 1 : 0; }, 255},
    {0x99, &KeyAssignments::AutoTuneEnabled, flag, 255},
    {0x9A, &KeyAssignments::MultiDialRole, [](uint8_t v) -> uint8_t { return v < 7 ? v : 0; }, 255},
    {0x9B, &KeyAssignments::TunerLongPushBypass, flag, 255},
    {0x9C, &KeyAssignments::MicUpKey, [](uint8_t v) -> uint8_t { return std::min<uint8_t>(v, 13); }, 255},
    {0x9D, &KeyAssignments::MicDownKey, [](uint8_t v) -> uint8_t { return std::min<uint8_t>(v, 13); }, 255},
    {0x9E, &KeyAssignments::MicSpeed, [](uint8_t v) -> uint8_t { return std::min<uint8_t>(v, 2); }, 2},
};

} // namespace

std::string sanitize_message_text(std::string_view text) {
    return radio_text(text, kKeyerTextChars);
}

// Uses the same limit as sanitize_message_text; if the two differed, the reported changes would no
// longer match what is sent.
std::optional<std::string> keyer_text_changes(std::string_view text) {
    return radio_text_changes(text, kKeyerTextChars);
}

// The limited slot picks both the item and the number in the error text, so a Slot of 0 reads and
// names M1. m.Slot itself is not corrected.
plat::Status read_cw_memory(CivPort *port, uint8_t radio_address, CwMessage &m) {
    const uint8_t slot = keyer_slot(m.Slot);
    return read_text(port, radio_address, cw_item(m.Slot),
                     "Réponse CI-V pour mémoire CW M" + std::to_string(slot) + " non trouvée", m.Text);
}

plat::Status write_cw_memory(CivPort *port, uint8_t radio_address, const CwMessage &m) {
    return write_text(port, radio_address, cw_item(m.Slot), m.Text, "NAK 0xFA écriture CW M" + std::to_string(m.Slot));
}

plat::Status read_rtty_memory(CivPort *port, uint8_t radio_address, RttyMessage &m) {
    const uint8_t slot = keyer_slot(m.Slot);
    return read_text(port, radio_address, rtty_item(m.Slot),
                     "Réponse CI-V pour mémoire RTTY RT" + std::to_string(slot) + " non trouvée", m.Text);
}

plat::Status write_rtty_memory(CivPort *port, uint8_t radio_address, const RttyMessage &m) {
    return write_text(port, radio_address, rtty_item(m.Slot), m.Text,
                      "NAK 0xFA écriture RTTY RT" + std::to_string(m.Slot));
}

// Each entry's own Slot chooses the memory, not its position in the list, so a partial or
// reordered list still reaches the right ones.
Tally read_cw_memories(CivPort *port, uint8_t radio_address, std::vector<CwMessage> &list) {
    return each_paused(port, list, 25ms, [&](CwMessage &m) { return read_cw_memory(port, radio_address, m); });
}

Tally write_cw_memories(CivPort *port, uint8_t radio_address, const std::vector<CwMessage> &list) {
    return each_paused(port, list, 30ms, [&](const CwMessage &m) { return write_cw_memory(port, radio_address, m); });
}

Tally read_rtty_memories(CivPort *port, uint8_t radio_address, std::vector<RttyMessage> &list) {
    return each_paused(port, list, 25ms, [&](RttyMessage &m) { return read_rtty_memory(port, radio_address, m); });
}

Tally write_rtty_memories(CivPort *port, uint8_t radio_address, const std::vector<RttyMessage> &list) {
    return each_paused(port, list, 30ms,
                       [&](const RttyMessage &m) { return write_rtty_memory(port, radio_address, m); });
}

// Only the number is sent and the radio keys the text it holds, so an edited text has to go out
// through write_cw_memory first.
plat::Status send_cw_memory(CivPort *port, uint8_t radio_address, uint8_t slot) {
    return civ_command(port, civ_frame(radio_address, {kCmdSendCw, keyer_slot(slot)}), 200ms);
}

plat::Status send_rtty_memory(CivPort *port, uint8_t radio_address, uint8_t slot) {
    return civ_command(port, civ_frame(radio_address, {kCmdRtty, kSubRttySend, keyer_slot(slot)}), 200ms);
}

// The limit matters here: a slot of 0 plays memory 1, where an unlimited 0 would be the stop
// command.
plat::Status play_voice_memory(CivPort *port, uint8_t radio_address, uint8_t slot) {
    return civ_command(port, civ_frame(radio_address, {kCmdVoice, kSubVoicePlay, keyer_slot(slot)}), 200ms);
}

// The 0 is given directly, since keyer_slot would turn it into 1 and start playback.
plat::Status stop_voice_keyer(CivPort *port, uint8_t radio_address) {
    return civ_command(port, civ_frame(radio_address, {kCmdVoice, kSubVoicePlay, 0x00}), 200ms);
}

// Returns the raw code, not the converted setting; read_rtty_decoder applies from_radio to it.
// Only the first data byte is used, hence the test for an empty answer.
plat::Result<uint8_t> read_rtty_param(CivPort *port, uint8_t radio_address, uint8_t item) {
    auto answer = civ_transact(port, item_read(radio_address, item), 150ms, Awaited::Data);
    if (!answer) return answer.error();
    auto data = data_after(answer.value(), {kCmd, kSub, kGroup, item});
    if (!data) return plat::make_error("Signature CI-V non trouvée pour le paramètre RTTY 0x" + hex_byte(item));
    if (data->empty()) return plat::make_error("Trame de réponse RTTY incomplète");
    return (*data)[0];
}

// `value` is the radio's code and goes out unchecked, so a caller converts first, as
// write_rtty_decoder does with to_radio.
plat::Status write_rtty_param(CivPort *port, uint8_t radio_address, uint8_t item, uint8_t value) {
    const Bytes request = item_write(radio_address, item, value);
    auto answer = civ_transact(port, request, 200ms, Awaited::Ack);
    if (!answer) return answer.error();
    if (contains_nak(answer.value()))
        return plat::make_error(frames_text("NAK 0xFA paramètre RTTY 0x" + hex_byte(item), request, answer.value()));
    return {};
}

// Without a port the tally comes back empty, with no failures counted, so a caller that must tell
// this from success has to look at the port itself.
Tally read_rtty_decoder(CivPort *port, uint8_t radio_address, RttyDecoderSettings &s) {
    Tally t;
    if (!port) return t;
    for (size_t i = 0; i < std::size(kDecoder); ++i) {
        auto v = read_rtty_param(port, radio_address, kDecoder[i].item);
        if (v) kDecoder[i].from_radio(s, v.value());
        t.add(v.ok());
        // The pause separates exchanges and is left out after the last: nine items make eight
        // pauses, 160 ms in all.
        if (i + 1 < std::size(kDecoder)) port->pause(20ms);
    }
    return t;
}

Tally write_rtty_decoder(CivPort *port, uint8_t radio_address, const RttyDecoderSettings &s) {
    Tally t;
    if (!port) return t;
    for (size_t i = 0; i < std::size(kDecoder); ++i) {
        t.add(port, bool(write_rtty_param(port, radio_address, kDecoder[i].item, kDecoder[i].to_radio(s))));
        if (i + 1 < std::size(kDecoder)) port->pause(20ms);
    }
    return t;
}

Tally read_key_settings(CivPort *port, uint8_t radio_address, KeyAssignments &k) {
    Tally t;
    if (!port) return t;
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const KeyItem &key = kKeys[i];
        auto answer = civ_transact(port, item_read(radio_address, key.item), 150ms, Awaited::Data);
        // FE FE E0 rr 1A 05 01 item value FD: the value must come before the FD.
        bool ok =
            answer && answer->size() >= 10 && (*answer)[4] == kCmd && (*answer)[5] == kSub && (*answer)[7] == key.item;
        // Index 8 holds the value and index 9 the FD, which is why at least ten bytes are
        // required. The field changes only after that check and holds the limited value.
        if (ok) k.*key.field = key.from_radio((*answer)[8]);
        t.add(ok);
        if (i + 1 < std::size(kKeys)) port->pause(30ms);
    }
    return t;
}

Tally write_key_settings(CivPort *port, uint8_t radio_address, const KeyAssignments &k, std::string *first_error) {
    Tally t;
    if (!port) return t;
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const KeyItem &key = kKeys[i];
        // The limit applies to the byte sent, not to the record; 255 leaves a uint8_t as it is.
        const Bytes request = item_write(radio_address, key.item, std::min(k.*key.field, key.max_written));
        auto answer = civ_transact(port, request, 150ms, Awaited::Ack);
        const bool ok = answer && !contains_nak(answer.value());
        // Later failures do not replace the first text. The string must be empty on entry, or no
        // error is recorded.
        if (!ok && first_error && first_error->empty())
            *first_error = answer ? frames_text("NAK 0xFA", request, answer.value()) : answer.error().text;
        t.add(port, ok);
        if (i + 1 < std::size(kKeys)) port->pause(30ms);
    }
    return t;
}

// Without a port the tally is empty, so `attempted` is set to the seven keys and the journal line
// is built from seven attempts with no success.
void read_keys(LinkState &link, KeyAssignments &keys) {
    Tally t = read_key_settings(link.serial_port.get(), link.radio_address, keys);
    if (!link.serial_port) t.attempted = std::size(kKeys); // none read
    link.journal.push_back(block_closing_line(t, BlockWay::Read, "[CI-V 1A 05]", "Configuration des touches lue.",
                                              "Lecture de la configuration des touches terminée"));
}

// Two refused keys give "2/7" with the text of the first refusal; without a port the line says 7/7
// and names the unconnected port.
void write_keys(LinkState &link, const KeyAssignments &keys) {
    std::string error;
    const Tally t = write_key_settings(link.serial_port.get(), link.radio_address, keys, &error);
    if (link.serial_port && t.failed() == 0) {
        link.journal.push_back(log_entry(LogKind::Info, "[CI-V 1A 05] Configuration des touches écrite."));
        return;
    }
    // Written only when every key was acknowledged.
    const size_t failed = link.serial_port ? t.failed() : std::size(kKeys);
    if (!link.serial_port) error = "Port série non connecté";
    link.journal.push_back(
        log_entry(LogKind::Err, "[CI-V 1A 05] Configuration des touches incomplète : " + std::to_string(failed) + "/" +
                                    std::to_string(std::size(kKeys)) + " touches non acquittées (" + error + ")"));
}

} // namespace pentrel
