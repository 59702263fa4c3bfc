/*
 * Answers the simulated radio's configuration commands from the maps of a ConfigState, with the
 * levels kept in the shared RadioState instead. answer() picks the command by the first byte of
 * the body; for most of them the length then tells a read, answered with the command, the key and
 * the value, from a write, which is checked, stored and answered FB. A request it recognises but
 * finds malformed mostly gets FA, while nullopt declines the request so that another handler can
 * take it. The mutex covers the ConfigState in answer(), state() and update().
 */
#include "civsim/pentrel_config.hpp"

#include "factory.hpp"

#include <algorithm>

namespace civsim {
namespace {

constexpr uint8_t kMenu = 0x1A;     // 1A xx: memory, stacking, items, width, presets
constexpr uint8_t kLevel = 0x14;    // 14 ss: level
constexpr uint8_t kFunction = 0x16; // 16 ss: function
constexpr uint8_t kEdge = 0x1E;     // 1E 03: band edges
constexpr uint8_t kScope = 0x27;    // 27 1E: scope fixed edges
constexpr uint8_t kSelect = 0x08;   // 08 hi lo: memory channel select
constexpr uint8_t kSendCw = 0x17;   // 17 n: key CW keyer memory n
constexpr uint8_t kSendRtty = 0x1B; // 1B 00 n: send RTTY memory n
const Bytes kOk{0xFB};
const Bytes kNg{0xFA};

bool valid_bcd(uint8_t b) {
    return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}
// Needs a byte that valid_bcd accepts: 0x28 gives 2 * 10 + 8 = 28, but 0x2A would give 30, the
// same as 0x30.
unsigned bcd(uint8_t b) {
    return (b >> 4) * 10u + (b & 0x0F);
}
// The bounds are decimal, so 0x13 counts as 13. The digits are checked first, which refuses 0x0A
// for 1..13 although its nibbles add up to 10.
bool bcd_in(uint8_t b, unsigned lo, unsigned hi) {
    return valid_bcd(b) && bcd(b) >= lo && bcd(b) <= hi;
}

Bytes join(std::initializer_list<uint8_t> head, const Bytes &tail) {
    Bytes r(head);
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
}

// from must not exceed the body's size; the callers compare n with the expected length before they
// get here.
Bytes tail(const Bytes &body, size_t from) {
    return Bytes(body.begin() + static_cast<std::ptrdiff_t>(from), body.end());
}

// The set-mode items the radio knows, with what it holds before any write.
struct Item {
    // The two bytes that follow 1A 05, compared as raw bytes with those of the request.
    uint8_t hh, ll;
    // Its size is also the one length a write may have, unless text is set.
    Bytes initial;
    bool text = false; // keyer text: any length up to 70
};
// An item must be listed here to be read or written: answer() declines any number that find_item
// does not find.
std::vector<Item> known_items() {
    std::vector<Item> items;
    for (uint8_t ll : {0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x12, 0x13, 0x17, 0x18, 0x19, 0x20})
        items.push_back({0x00, ll, {0x05}}); // tone controls at 0
    items.push_back({0x00, 0x21, {0x01}});   // TBW
    items.push_back({0x00, 0x24, {0x50}});   // beep level
    for (uint8_t ll : {0x60, 0x63, 0x64})
        items.push_back({0x00, ll, {0x01, 0x28}});
    for (uint8_t ll : {0x77, 0x78, 0x79, 0x75, 0x33, 0x35, 0x36, 0x47, 0x89})
        items.push_back({0x00, ll, {0x00}});
    for (uint8_t ll : {0x71, 0x74, 0x34, 0x41, 0x84})
        items.push_back({0x00, ll, {0x01}});
    items.push_back({0x00, 0x31, {0x00, 0x10, 0x00}}); // FM shift 28 MHz
    items.push_back({0x00, 0x32, {0x00, 0x50, 0x00}}); // FM shift 50 MHz
    items.push_back({0x00, 0x81, {0x02, 0x04}});       // LCD backlight
    for (uint8_t n = 1; n <= 8; ++n) {
        items.push_back({0x01, n, {}, true});                              // CW keyer memory
        items.push_back({0x01, static_cast<uint8_t>(0x20 + n), {}, true}); // RTTY memory
    }
    const uint8_t decoder[] = {0x02, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00};
    for (uint8_t i = 0; i < 9; ++i)
        items.push_back({0x01, static_cast<uint8_t>(0x10 + i), {decoder[i]}});
    items.push_back({0x01, 0x91, {0x05}}); // VOX delay
    const uint8_t keys[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01};
    for (uint8_t i = 0; i < 7; ++i)
        items.push_back({0x01, static_cast<uint8_t>(0x98 + i), {keys[i]}});
    return items;
}
// Built on the first call and constant from then on, so the pointers find_item returns stay valid
// for the rest of the run.
const std::vector<Item> &items_table() {
    static const std::vector<Item> t = known_items();
    return t;
}
const Item *find_item(uint8_t hh, uint8_t ll) {
    for (const Item &i : items_table())
        if (i.hh == hh && i.ll == ll) return &i;
    return nullptr;
}

// 1A 03 is the width of the mode and filter in use; LSB and USB share their
// filters, as do CW and CW-R, RTTY and RTTY-R.
std::pair<uint8_t, uint8_t> current_mode(const RadioState &r) {
    // The pair is the key into filter_codes, so a width written in mode 00 is read back in mode
    // 01. With VFO B in mode 08 and filter 2 the key is {04, 02}.
    uint8_t mode = r.vfo_b ? r.mode_b : r.mode_a;
    if (mode == 0x00) mode = 0x01;
    if (mode == 0x07) mode = 0x03;
    if (mode == 0x08) mode = 0x04;
    return {mode, r.vfo_b ? r.filter_b : r.filter_a};
}

// Accepts 00 01 to 00 99, then 01 00 and 01 01, which makes channels 1 to 101. 00 00 and 01 02 are
// refused.
bool valid_channel(uint8_t hi, uint8_t lo) {
    return (hi == 0x00 && bcd_in(lo, 1, 99)) || (hi == 0x01 && (lo == 0x00 || lo == 0x01));
}

} // namespace

// The blank values go in first because fill_factory adds to them; in the other order these loops
// would overwrite what it stored under the same keys.
PentrelConfig::PentrelConfig(Contents contents) {
    for (const Item &i : items_table())
        s_.items[{i.hh, i.ll}] = i.initial;
    // A function needs an entry in this map for answer() to take its 16 xx command; the others are
    // declined.
    for (uint8_t f : {0x43, 0x44, 0x45, 0x46, 0x48}) // 43 manual notch, 48 auto notch
        s_.functions[f] = 0;
    s_.functions[0x47] = 1;
    if (contents == Contents::Factory) fill_factory(s_);
}

ConfigState PentrelConfig::state() const {
    std::lock_guard lk(m_);
    return s_;
}

// fn runs with the lock held, so a request sees either none or all of its changes. Keep calls back
// into this object out of fn.
void PentrelConfig::update(const std::function<void(ConfigState &)> &fn) {
    std::lock_guard lk(m_);
    fn(s_);
}

// body must hold at least the command byte, which is read without a size test.
std::optional<Bytes> PentrelConfig::answer(const Bytes &body, RadioState &radio) {
    const size_t n = body.size();
    std::lock_guard lk(m_);
    switch (body[0]) {
    case kMenu: {
        if (n < 2) return std::nullopt;
        switch (body[1]) {
        case 0x00: { // memory channel
            if (n < 4 || !valid_channel(body[2], body[3])) return kNg;
            // The key keeps the BCD bytes as they came: channel 100 is 01 00, stored under 0x0100
            // and not under 100.
            const uint16_t key = static_cast<uint16_t>(body[2] << 8 | body[3]);
            if (n == 4) {
                // A channel with no entry reads as FF, the same answer as one that was cleared by
                // writing FF.
                auto it = s_.memories.find(key);
                return join({kMenu, 0x00, body[2], body[3]}, it == s_.memories.end() ? Bytes{0xFF} : it->second);
            }
            Bytes data = tail(body, 4);
            // A write is either FF alone, which blanks the channel, or exactly 39 bytes of
            // contents.
            if (!(data.size() == 1 && data[0] == 0xFF) && data.size() != 39) return kNg;
            s_.memories[key] = data;
            return kOk;
        }
        case 0x01: { // band stacking register
            if (n < 4 || !bcd_in(body[2], 1, 13) || body[3] < 1 || body[3] > 3) return kNg;
            const auto key = std::make_pair(body[2], body[3]);
            if (n == 4) {
                auto it = s_.band_stacks.find(key);
                // Has the 14 bytes that a write must have. With the encodings of wire.hpp it
                // starts with 14.100000 MHz, lowest digit pair first, and ends with two tones of
                // 88.5 Hz.
                Bytes initial{0x00, 0x00, 0x10, 0x14, 0x00, 0x01, 0x01, 0x00, 0x00, 0x08, 0x85, 0x00, 0x08, 0x85};
                return join({kMenu, 0x01, body[2], body[3]}, it == s_.band_stacks.end() ? initial : it->second);
            }
            if (n != 4 + 14) return kNg;
            s_.band_stacks[key] = tail(body, 4);
            return kOk;
        }
        case 0x03: { // IF filter width of the current mode and filter
            // The request names neither mode nor filter, so the same 1A 03 reads or writes another
            // entry once the VFO, mode or filter changes.
            const auto key = current_mode(radio);
            const bool am = key.first == 0x02;
            if (n == 2) {
                auto it = s_.filter_codes.find(key);
                return Bytes{kMenu, 0x03, it == s_.filter_codes.end() ? uint8_t{0x28} : it->second};
            }
            // The width code is BCD and runs to 49 in mode 02, to 40 in the others; the comparison
            // is on the decimal value.
            if (n != 3 || !bcd_in(body[2], 0, am ? 49 : 40)) return kNg;
            s_.filter_codes[key] = body[2];
            return kOk;
        }
        case 0x05: { // set-mode items and keyer texts
            if (n < 4) return kNg;
            const Item *item = find_item(body[2], body[3]);
            if (!item) return std::nullopt; // the link's own items, or none
            // The constructor stored a value for each item of the table, so the lookup normally
            // finds an entry rather than creating an empty one. Being a reference, it also serves
            // the write below.
            auto &value = s_.items[{body[2], body[3]}];
            if (n == 4) return join({kMenu, 0x05, body[2], body[3]}, value);
            Bytes data = tail(body, 4);
            // A text may have up to 70 bytes, any other item exactly as many as its initial value:
            // 00 81 starts as 02 04 and so takes two. With no data the body counts as a read, so a
            // text write carries at least one byte.
            if (item->text ? data.size() > 70 : data.size() != item->initial.size()) return kNg;
            value = data;
            return kOk;
        }
        case 0x07: { // data-mode preset
            if (n < 3 || body[2] < 1 || body[2] > 4) return kNg;
            if (n == 3) {
                auto it = s_.presets.find(body[2]);
                // Five setting bytes and a name padded with spaces to ten characters, which makes
                // the 15 that a write must carry.
                Bytes initial{0x02, 0x50, 0x60, 0x01, 0x01, 'P', 'r', 'e', 's', 'e', 't', ' ', ' ', ' ', ' '};
                return join({kMenu, 0x07, body[2]}, it == s_.presets.end() ? initial : it->second);
            }
            if (n != 3 + 15) return kNg;
            s_.presets[body[2]] = tail(body, 3);
            return kOk;
        }
        default: return std::nullopt;
        }
    }
    case kSelect: {
        if (n != 3) return std::nullopt;
        if (!valid_channel(body[1], body[2])) return kNg;
        s_.selected_memory = static_cast<uint16_t>(body[1] << 8 | body[2]);
        return kOk;
    }
    // The keyer memories go on the air: taken for memories 1..8. CW text,
    // the tones and the voice keyer are the radio's own.
    case kSendCw:
        // A single character of CW text, such as 'C' (43h), is above 8 and is therefore declined
        // rather than taken for a memory number.
        if (n == 2 && body[1] >= 1 && body[1] <= 8) return kOk;
        return std::nullopt;
    case kSendRtty:
        if (n == 3 && body[1] == 0x00 && body[2] >= 1 && body[2] <= 8) return kOk;
        return std::nullopt;
    case kEdge: {
        if (n < 3 || body[1] != 0x03) return std::nullopt;
        if (!bcd_in(body[2], 1, 30)) return kNg;
        if (n == 3) {
            auto it = s_.band_edges.find(body[2]);
            Bytes blank{0x20, 0x20, 0x20, 0x20, 0x20, 0x2D, 0x20, 0x20, 0x20, 0x20, 0x20};
            return join({kEdge, 0x03, body[2]}, it == s_.band_edges.end() ? blank : it->second);
        }
        // The text is five characters, a hyphen (2D) and five more. After the three leading bytes
        // the hyphen sits at 3 + 5 = 8, and the length test comes first so that this index exists.
        if (n != 3 + 11 || body[8] != 0x2D) return kNg;
        s_.band_edges[body[2]] = tail(body, 3);
        return kOk;
    }
    case kScope: {
        if (n < 2 || body[1] != 0x1E) return std::nullopt; // the scope itself
        if (n < 4 || !bcd_in(body[2], 1, 13) || body[3] < 1 || body[3] > 3) return kNg;
        const auto key = std::make_pair(body[2], body[3]);
        if (n == 4) {
            auto it = s_.scope_edges.find(key);
            return join({kScope, 0x1E, body[2], body[3]}, it == s_.scope_edges.end() ? Bytes(10, 0x00) : it->second);
        }
        if (n != 4 + 10) return kNg;
        s_.scope_edges[key] = tail(body, 4);
        return kOk;
    }
    case kLevel: {
        if (n < 2) return std::nullopt;
        const uint8_t sub = body[1];
        if (n == 2) {
            auto it = radio.levels.find(sub);
            // A level that was never set reads as 128, the middle of 0..255.
            const int v = it == radio.levels.end() ? 128 : it->second;
            // Hundreds go in the first byte, tens and units in the second: 128 becomes 01 28 and
            // 255 becomes 02 55.
            return Bytes{kLevel, sub, static_cast<uint8_t>(v / 100),
                         static_cast<uint8_t>((v % 100 / 10) << 4 | v % 10)};
        }
        if (n != 4 || !bcd_in(body[2], 0, 2) || !valid_bcd(body[3])) return kNg;
        const unsigned v = bcd(body[2]) * 100 + bcd(body[3]);
        // Valid digits still reach 299, so 02 55 passes and 02 56 is refused.
        if (v > 255) return kNg;
        radio.levels[sub] = static_cast<int>(v);
        return kOk;
    }
    case kFunction: {
        if (n < 2) return std::nullopt;
        auto it = s_.functions.find(body[1]);
        if (it == s_.functions.end()) return std::nullopt; // preamp, AGC, NB, NR: the desk's
        if (n == 2) return Bytes{kFunction, body[1], it->second};
        // Function 47 has three states, 0 to 2; the others are off or on.
        const uint8_t max = body[1] == 0x47 ? 2 : 1;
        if (n != 3 || body[2] > max) return kNg;
        it->second = body[2];
        return kOk;
    }
    default: return std::nullopt;
    }
}

// The handler holds its own shared_ptr, so the object outlives the caller's copy for as long as
// the handler exists. The factory contents go to both states: the constructor fills the
// ConfigState and update_state the RadioState.
std::shared_ptr<PentrelConfig> add_pentrel_config_handlers(Simulator &sim, Contents contents) {
    auto config = std::make_shared<PentrelConfig>(contents);
    if (contents == Contents::Factory) sim.update_state([](RadioState &r) { fill_factory(r); });
    sim.add_handler([config](const Bytes &body, RadioState &radio) { return config->answer(body, radio); });
    return config;
}

} // namespace civsim
