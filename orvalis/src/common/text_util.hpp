#pragma once
// Text helpers shared by the storage and the desk: UTF-8 checks, white-space
// trimming and the decimal reader of typed or downloaded numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

bool is_valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view s);

// Removes leading and trailing Unicode white space.
std::string_view trim_ws(std::string_view s);
// Equal texts when ASCII letter case is not counted.
bool iequals(std::string_view a, std::string_view b);

// A decimal number: optional sign, digits with optional fraction and
// exponent, or inf / infinity / nan in any letter case. The whole text must
// match (no surrounding blanks). Out-of-range values give +-infinity or 0.
std::optional<double> parse_decimal(std::string_view s);

// Integers of stored and typed texts: decimal digits after an optional '+'
// (or '-' for the signed reader); blanks, points and values outside
// [min, max] give none.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max);
std::optional<int64_t> parse_signed(std::string_view s, int64_t min, int64_t max);

// kHz to Hz, rounded to the nearest hertz: negative or NaN gives 0, too large
// gives the largest 64-bit value.
uint64_t khz_to_hz(double khz);

// Unsigned arithmetic that stops at 0 and at the largest value.
uint64_t saturating_sub(uint64_t a, uint64_t b);
uint64_t saturating_add(uint64_t a, uint64_t b);

} // namespace orvalis
