#pragma once
// CI-V frames and value codecs: the one place where bytes on the wire are
// built and taken apart. A frame is FE FE, destination, source, command,
// optional sub-command, data, FD; the controller is always E0.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pentrel {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPreamble = 0xFE;            // FE FE opens every frame
constexpr uint8_t kEndOfFrame = 0xFD;          // closes every frame
constexpr uint8_t kController = 0xE0;          // our own address, fixed
constexpr uint8_t kAck = 0xFB;                 // accepted
constexpr uint8_t kNak = 0xFA;                 // refused
constexpr uint8_t kDefaultRadioAddress = 0x94; // IC-7300

// FE FE <radio> E0 <body...> FD
Bytes civ_frame(uint8_t radio_address, std::initializer_list<uint8_t> body);
Bytes civ_frame(uint8_t radio_address, std::span<const uint8_t> body);

// "FE FE 94 E0 ..." : upper-case hex, single blanks.
std::string hex_text(std::span<const uint8_t> bytes);
// One byte as two upper-case hex digits ("0A").
std::string hex_byte(uint8_t b);
// "<prefix> | TX: [..] | RX: [..]": a request and its answer as the journal quotes them.
std::string frames_text(std::string_view prefix, std::span<const uint8_t> tx, std::span<const uint8_t> rx);

// Appends `bytes` to a frame being built.
void append(Bytes &frame, std::span<const uint8_t> bytes);

// Packed BCD of the two lowest decimal digits (45 -> 45h, 2800/50 = 56 -> 56h).
uint8_t to_bcd(uint64_t value);
// High nibble x 10 + low nibble, with no test of the digits.
unsigned from_bcd(uint8_t b);
// As from_bcd, but a nibble above 9 makes it nothing.
std::optional<unsigned> from_bcd_checked(uint8_t b);

// Ten lowest decimal digits, five bytes, lowest digit pair first
// (14.074 MHz = 00 40 07 14 00).
std::array<uint8_t, 5> hz_to_bcd5(uint64_t hz);
// Five bytes back to a value, each read as from_bcd (no digit check).
uint64_t bcd5_value(std::span<const uint8_t> five);
// As bcd5_value, but 0 for a blank field (five 20h), an erased one (five FFh)
// or any nibble above 9.
uint64_t bcd5_to_hz(std::span<const uint8_t> five);

// Tones are tenths of a hertz, valid 670..2541; anything else is 885 (88.5 Hz).
constexpr uint16_t kDefaultTone = 885;
uint16_t valid_tone(unsigned tenths);
// 00, BCD(tenths / 100), BCD(tenths % 100), after the 885 fallback.
std::array<uint8_t, 3> tone_bytes(unsigned tenths);
// The two BCD bytes after the leading 00, with the 885 fallback.
uint16_t tone_from_bytes(uint8_t hundreds, uint8_t units);

// Levels 0..255 as four BCD digits in two bytes (128 -> 01 28); capped at 255.
std::array<uint8_t, 2> level_bytes(unsigned value);
// Back: BCD x 100 + BCD, a byte that is not valid BCD counting 0, capped at 255.
unsigned level_from_bytes(uint8_t hundreds, uint8_t units);

// Position of the first occurrence of `pattern` in `bytes`.
std::optional<size_t> find_sequence(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> pattern);
bool contains_nak(std::span<const uint8_t> frame);

// The data bytes of an answer frame that follow the first `signature`, up to
// but not including the frame's closing FD. A frame without the signature
// gives nothing; one whose signature runs into the FD gives an empty span.
std::optional<std::span<const uint8_t>> data_after(std::span<const uint8_t> frame,
                                                   std::initializer_list<uint8_t> signature);

// The bytes from the first `signature` (included) up to the frame's closing
// FD (excluded); nothing without the signature.
std::optional<std::span<const uint8_t>> data_from(std::span<const uint8_t> frame,
                                                  std::initializer_list<uint8_t> signature);

} // namespace pentrel
