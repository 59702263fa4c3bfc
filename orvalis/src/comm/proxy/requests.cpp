#include "comm/proxy/requests.hpp"

#include "comm/frames.hpp"
#include "comm/radio_items.hpp"

#include <algorithm>
#include <initializer_list>

namespace orvalis {
namespace {

using K = RadioCommandKind;

constexpr uint8_t C_RD_FREQ = 0x03;  // read operating frequency
constexpr uint8_t C_RD_MODE = 0x04;  // read mode and filter
constexpr uint8_t C_SET_FREQ = 0x05; // set operating frequency
constexpr uint8_t C_SET_MODE = 0x06; // set mode and filter
constexpr uint8_t C_SET_VFO = 0x07;  // VFO select, A=B, swap
constexpr uint8_t C_RD_SQSM = 0x15;  // meters
constexpr uint8_t C_RD_TRXID = 0x19; // transceiver ID
constexpr uint8_t C_CTL_MEM = 0x1A;  // menu items and data mode
constexpr uint8_t C_SEL_FREQ = 0x25; // frequency of the selected / unselected VFO
constexpr uint8_t C_SEL_MODE = 0x26; // mode, data and filter of the selected / unselected VFO

constexpr uint8_t S_MEM_DATA = 0x06; // 1A 06: data mode with filter

Bytes answer(uint8_t address, std::initializer_list<uint8_t> head, std::span<const uint8_t> tail = {}) {
    Bytes body(head);
    body.insert(body.end(), tail.begin(), tail.end());
    return build_reply_frame(address, body);
}

Bytes ack(uint8_t address) {
    return answer(address, {0xFB});
}
Bytes nak(uint8_t address) {
    return answer(address, {0xFA});
}


constexpr bool data_allowed(uint8_t mode) {
    return mode != static_cast<uint8_t>(Mode::Cw);
}
constexpr uint8_t code(Mode m) {
    return static_cast<uint8_t>(m);
}

// The answer to one request, with what it needs around it.
struct Request {
    std::span<const uint8_t> body; // command onwards, without FD
    RadioPicture &radio;
    uint8_t address;
    const plat::Sender<RadioCommand> &commands;
    plat::Instant now;
    uint8_t origin;

    ProxyReply refused() const { return {nak(address), {}, {}}; }
    ProxyReply reply(Bytes b) const { return {std::move(b), {}, {}}; }

    // The commands queued for the peer, or a refusal when the link cannot
    // take them.
    ProxyReply carry_out(std::initializer_list<RadioCommand> cs) const {
        auto awaits = proxy_carry_out(std::span(cs.begin(), cs.size()), radio, commands, now, origin);
        if (!awaits) return refused();
        return {std::nullopt, std::move(*awaits), {}};
    }

    // Five BCD bytes of a frequency the radio tunes; none for others.
    std::optional<uint64_t> frequency_of(std::span<const uint8_t> bcd) const {
        if (bcd.size() != 5 || !is_bcd(bcd)) return std::nullopt;
        const uint64_t hz = bcd_to_freq(bcd.first<5>());
        if (!frequency_in_range(hz, address)) return std::nullopt;
        return hz;
    }

    // A frequency set for the selected VFO.
    ProxyReply set_frequency(std::span<const uint8_t> bcd) const {
        const auto hz = frequency_of(bcd);
        if (!hz) return refused();
        return carry_out({RadioCommand::set_frequency(*hz)});
    }

    static bool mode_valid(uint8_t mode, uint8_t filter, std::optional<uint8_t> data) {
        if (!is_mode_code(mode) || !is_filter_code(filter)) return false;
        return !data || *data == 0 || (*data == 1 && data_allowed(mode));
    }

    // Mode, filter and, when `data` is given, the data flag: that goes only
    // once the radio took the mode, so that a refused mode leaves the radio
    // as it was.
    ProxyReply set_mode(uint8_t mode, uint8_t filter, std::optional<uint8_t> data) const {
        if (!mode_valid(mode, filter, data)) return refused();
        ProxyReply r = carry_out({RadioCommand::set_mode(mode, filter)});
        if (data && !r.answer) r.then.push_back(RadioCommand::set_data_mode(*data == 1, filter));
        return r;
    }

    ProxyReply mode_answer() const {
        const auto v = radio.said_mode(false);
        if (!v) return refused();
        if (v->is_data_mode) return reply(answer(address, {C_RD_MODE, code(v->mode), v->filter, 0x01}));
        return reply(answer(address, {C_RD_MODE, code(v->mode), v->filter}));
    }

    ProxyReply frequency_answer(uint8_t head, std::initializer_list<uint8_t> sub, bool other) const {
        const auto hz = radio.said_frequency(other);
        if (!hz) return refused();
        Bytes h{head};
        h.insert(h.end(), sub.begin(), sub.end());
        return reply(build_reply_frame(address, concat(h, freq_to_bcd(*hz))));
    }

    // 06 <mode> [<filter>]: without a filter the current one stays.
    ProxyReply mode_set() const {
        if (body.size() == 2) return set_mode(body[1], radio.active().filter, std::nullopt);
        if (body.size() == 3) return set_mode(body[1], body[2], std::nullopt);
        return refused();
    }

    // 07 00 / 01 select a VFO, A0 makes the other one equal, B0 exchanges
    // them. The desk has no command for 07 alone (VFO mode) or the other forms.
    ProxyReply vfo() const {
        if (body.size() != 2) return refused();
        switch (body[1]) {
        case 0x00:
        case 0x01: return carry_out({RadioCommand::flag(K::SelectVfo, body[1] == 0x01)});
        case 0xA0: return carry_out({RadioCommand::make(K::EqualizeVfo)});
        case 0xB0: return carry_out({RadioCommand::make(K::SwapVfo)});
        default: return refused();
        }
    }

    // 25 and 26: 00 for the selected VFO, 01 for the other one. A set of the
    // other one goes to the radio as it came.
    ProxyReply selected_vfo() const {
        if (body.size() < 2 || body[1] > 0x01) return refused();
        const bool other = body[1] == 0x01;
        const auto rest = body.subspan(2);
        if (body[0] == C_SEL_FREQ) {
            if (rest.empty()) return frequency_answer(C_SEL_FREQ, {body[1]}, other);
            if (!other) return set_frequency(rest);
            const auto hz = frequency_of(rest);
            if (!hz) return refused();
            return carry_out({RadioCommand::set_unselected_frequency(*hz)});
        }
        if (rest.empty()) {
            const auto v = radio.said_mode(other);
            if (!v) return refused();
            return reply(answer(
                address, {C_SEL_MODE, body[1], code(v->mode), static_cast<uint8_t>(v->is_data_mode ? 1 : 0), v->filter}));
        }
        if (rest.size() != 3) return refused();
        if (!other) return set_mode(rest[0], rest[2], rest[1]);
        if (!mode_valid(rest[0], rest[2], rest[1])) return refused();
        return carry_out({RadioCommand::set_unselected_mode(rest[0], rest[2], rest[1] == 1)});
    }

    // 1A 06 [<data> [<filter>]]: data on goes with the filter asked for, or
    // the one the radio holds.
    ProxyReply data_mode() const {
        const auto rest = body.subspan(2);
        const VfoValues &v = radio.active();
        if (rest.empty()) {
            const auto said = radio.said_mode(false);
            if (!said) return refused();
            // With data off the radio sends no filter: 1A 06 00 00.
            const uint8_t filter = said->is_data_mode ? said->filter : 0;
            return reply(
                answer(address, {C_CTL_MEM, S_MEM_DATA, static_cast<uint8_t>(said->is_data_mode ? 1 : 0), filter}));
        }
        if (rest.size() > 2 || rest[0] > 1) return refused();
        if (rest[0] == 0) {
            if (rest.size() == 2 && rest[1] != 0) return refused();
            return carry_out({RadioCommand::set_data_mode(false, 0)});
        }
        const uint8_t filter = rest.size() == 2 ? rest[1] : v.filter;
        if (!mode_valid(code(v.mode), filter, 1)) return refused();
        return carry_out({RadioCommand::set_data_mode(true, filter)});
    }

    ProxyReply item(const RadioItem &it) const {
        const auto rest = body.subspan(it.head_len);
        const std::span<const uint8_t> head(it.head.data(), it.head_len);
        if (rest.empty()) {
            // What the radio said, and of transmit only while it is heard.
            const auto v = radio.said_item(it.tag);
            if (!v || (it.tag == RadioEventTag::Transmit && !radio.radio_heard)) return refused();
            switch (it.value) {
            case ItemValue::Level: return reply(build_reply_frame(address, concat(head, level_pair(*v))));
            case ItemValue::Att:
                return reply(build_reply_frame(address, concat(head, {static_cast<uint8_t>(*v ? 0x20 : 0)})));
            case ItemValue::Flag:
            case ItemValue::Range: return reply(build_reply_frame(address, concat(head, {*v})));
            }
        }
        std::optional<uint8_t> v;
        switch (it.value) {
        case ItemValue::Level:
            if (rest.size() == 2) v = level_from_pair(rest.first<2>());
            break;
        case ItemValue::Flag:
            if (rest.size() == 1 && rest[0] <= 1) v = rest[0];
            break;
        case ItemValue::Range:
            if (rest.size() == 1 && it.takes(rest[0])) v = rest[0];
            break;
        case ItemValue::Att:
            if (rest.size() == 1 && (rest[0] == 0x00 || rest[0] == 0x20)) v = rest[0] == 0x20 ? 1 : 0;
            break;
        }
        if (!v) return refused();
        return carry_out({RadioCommand::make(it.kind, *v)});
    }

    // 15 <sub>: meters are read only; the squelch status is one byte.
    ProxyReply meter() const {
        if (body.size() != 2) return refused();
        const auto m = radio.meter(body[1]);
        if (!m) return refused();
        if (body[1] == 0x01) {
            const uint8_t v = std::min<uint8_t>(*m, 99);
            return reply(answer(address, {C_RD_SQSM, 0x01, static_cast<uint8_t>((v / 10) << 4 | v % 10)}));
        }
        return reply(answer(address, {C_RD_SQSM, body[1]}, level_pair(*m)));
    }

    static Bytes concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
        Bytes out(a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    static Bytes concat(std::span<const uint8_t> a, std::initializer_list<uint8_t> b) {
        return concat(a, std::span<const uint8_t>(b.begin(), b.size()));
    }

    ProxyReply handle() const {
        switch (body[0]) {
        case C_RD_FREQ: return frequency_answer(C_RD_FREQ, {}, false);
        case C_RD_MODE: return mode_answer();
        case C_SET_FREQ: return set_frequency(body.subspan(1));
        case C_SET_MODE: return mode_set();
        case C_SET_VFO: return vfo();
        case C_SEL_FREQ:
        case C_SEL_MODE: return selected_vfo();
        case C_RD_SQSM: return meter();
        case C_RD_TRXID:
            if (body.size() == 2 && body[1] == 0x00) return reply(answer(address, {C_RD_TRXID, 0x00, address}));
            return refused();
        default: break;
        }
        if (body[0] == C_CTL_MEM && body.size() >= 2 && body[1] == S_MEM_DATA) return data_mode();
        for (const RadioItem &it : radio_items()) {
            if (body.size() >= it.head_len && std::equal(it.head.begin(), it.head.begin() + it.head_len, body.begin()))
                return item(it);
        }
        // Neither read nor set reaches the radio: saying FB would tell the
        // peer that a change happened which never did.
        return refused();
    }
};

} // namespace

std::optional<std::vector<RadioCommand>> proxy_carry_out(std::span<const RadioCommand> cs, RadioPicture &radio,
                                                         const plat::Sender<RadioCommand> &commands,
                                                         plat::Instant now, uint8_t origin) {
    if (!radio.radio_heard) return std::nullopt;
    std::vector<RadioCommand> awaits;
    for (RadioCommand c : cs) {
        c.origin = origin;
        radio.sent(c);
        // The picture takes only what the link took.
        if (!commands.send(c)) return std::nullopt;
        radio.apply(c, now);
        awaits.push_back(c);
    }
    return awaits;
}

Bytes proxy_verdict(uint8_t address, bool taken) {
    return taken ? ack(address) : nak(address);
}

std::optional<ProxyReply> proxy_answer(std::span<const uint8_t> f, RadioPicture &radio, uint8_t address,
                                       const plat::Sender<RadioCommand> &commands, plat::Instant now,
                                       uint8_t origin) {
    const size_t L = f.size();
    if (L < 6 || f[2] != address || f[3] != kControllerAddress) return std::nullopt;
    const Request r{f.subspan(4, L - 5), radio, address, commands, now, origin};
    return r.handle();
}

} // namespace orvalis
