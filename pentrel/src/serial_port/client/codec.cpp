/*
 * Builds CI-V frames and the BCD fields inside them, and reads those fields back out of answers.
 * No state is kept between calls, so order does not matter. The encoders all go through to_bcd,
 * which keeps two decimal digits, so wider values are split into pairs first. Decoding is either
 * lenient (from_bcd) or strict (from_bcd_checked), and the field decoders differ in which they
 * use. The spans returned by data_from and data_after point into the caller's frame, which must
 * outlive them.
 */
#include "serial_port/client/codec.hpp"

#include <algorithm>
#include <cstdio>

namespace pentrel {

Bytes civ_frame(uint8_t radio_address, std::span<const uint8_t> body) {
    // The five extra bytes are two preambles, two addresses and the closing FD: the body 1A 05 00
    // 92 makes a nine-byte frame.
    Bytes f(body.size() + 5);
    f[0] = kPreamble;
    f[1] = kPreamble;
    f[2] = radio_address;
    f[3] = kController;
    std::copy(body.begin(), body.end(), f.begin() + 4);
    f.back() = kEndOfFrame;
    return f;
}

Bytes civ_frame(uint8_t radio_address, std::initializer_list<uint8_t> body) {
    return civ_frame(radio_address, std::span<const uint8_t>(body.begin(), body.size()));
}

std::string hex_text(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    // Holds the longest piece written: a blank, two digits and the terminating zero.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

std::string hex_byte(uint8_t b) {
    return hex_text(std::span<const uint8_t>(&b, 1));
}

std::string frames_text(std::string_view prefix, std::span<const uint8_t> tx, std::span<const uint8_t> rx) {
    return std::string(prefix) + " | TX: [" + hex_text(tx) + "] | RX: [" + hex_text(rx) + "]";
}

void append(Bytes &frame, std::span<const uint8_t> bytes) {
    frame.insert(frame.end(), bytes.begin(), bytes.end());
}

uint8_t to_bcd(uint64_t value) {
    // The remainder is taken in 64 bits before narrowing, so a large value still gives its true
    // last two digits.
    unsigned v = static_cast<unsigned>(value % 100);
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

unsigned from_bcd(uint8_t b) {
    // A nibble above 9 still counts: 1Fh gives 10 + 15 = 25.
    return (b >> 4) * 10u + (b & 0x0F);
}

std::optional<unsigned> from_bcd_checked(uint8_t b) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
    return from_bcd(b);
}

std::array<uint8_t, 5> hz_to_bcd5(uint64_t hz) {
    std::array<uint8_t, 5> out{};
    for (auto &b : out) {
        b = to_bcd(hz);
        hz /= 100;
    }
    return out;
}

uint64_t bcd5_value(std::span<const uint8_t> five) {
    uint64_t v = 0;
    // Starts from the highest pair, which is stored last. Missing bytes count as zero high digits,
    // and bytes past the fifth are ignored.
    for (size_t i = std::min<size_t>(five.size(), 5); i-- > 0;)
        v = v * 100 + from_bcd(five[i]);
    return v;
}

uint64_t bcd5_to_hz(std::span<const uint8_t> five) {
    if (five.size() < 5) return 0;
    auto f = five.first(5);
    // 20h is valid BCD, so without this test a blank field would pass the digit check and read as
    // 2020202020.
    if (std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0x20; })) return 0;
    if (std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0xFF; })) return 0;
    if (std::any_of(f.begin(), f.end(), [](uint8_t b) { return !from_bcd_checked(b); })) return 0;
    return bcd5_value(f);
}

uint16_t valid_tone(unsigned tenths) {
    return tenths >= 670 && tenths <= 2541 ? static_cast<uint16_t>(tenths) : kDefaultTone;
}

std::array<uint8_t, 3> tone_bytes(unsigned tenths) {
    uint16_t t = valid_tone(tenths);
    return {0x00, to_bcd(t / 100), to_bcd(t % 100)};
}

uint16_t tone_from_bytes(uint8_t hundreds, uint8_t units) {
    // Only the total is checked, not the digits: 08h 85h gives 885, while FFh FFh gives 16665,
    // which is out of range and falls back.
    return valid_tone(from_bcd(hundreds) * 100 + from_bcd(units));
}

std::array<uint8_t, 2> level_bytes(unsigned value) {
    value = std::min(value, 255u);
    return {to_bcd(value / 100), to_bcd(value % 100)};
}

unsigned level_from_bytes(uint8_t hundreds, uint8_t units) {
    // Each byte is judged alone: 01h FFh gives 100 + 0.
    unsigned v = from_bcd_checked(hundreds).value_or(0) * 100 + from_bcd_checked(units).value_or(0);
    return std::min(v, 255u);
}

std::optional<size_t> find_sequence(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> pattern) {
    // An empty pattern counts as not found, where std::search would report a match at position 0.
    if (pattern.size() == 0 || bytes.size() < pattern.size()) return std::nullopt;
    auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    if (it == bytes.end()) return std::nullopt;
    return static_cast<size_t>(it - bytes.begin());
}

bool contains_nak(std::span<const uint8_t> frame) {
    return std::find(frame.begin(), frame.end(), kNak) != frame.end();
}

std::optional<std::span<const uint8_t>> data_from(std::span<const uint8_t> frame,
                                                  std::initializer_list<uint8_t> signature) {
    auto at = find_sequence(frame, signature);
    if (!at) return std::nullopt;
    size_t end = !frame.empty() && frame.back() == kEndOfFrame ? frame.size() - 1 : frame.size();
    return frame.subspan(*at, end > *at ? end - *at : 0);
}

std::optional<std::span<const uint8_t>> data_after(std::span<const uint8_t> frame,
                                                   std::initializer_list<uint8_t> signature) {
    auto at = find_sequence(frame, signature);
    if (!at) return std::nullopt;
    size_t start = *at + signature.size();
    // The frame's last byte is its FD; it is never a value.
    size_t end = !frame.empty() && frame.back() == kEndOfFrame ? frame.size() - 1 : frame.size();
    // A signature that itself takes in the FD puts start past end; without this test the unsigned
    // subtraction below would wrap.
    if (start >= end) return std::span<const uint8_t>{};
    return frame.subspan(start, end - start);
}

} // namespace pentrel
