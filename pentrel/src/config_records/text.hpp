#pragma once
// Text helpers: white space as UTF-8 knows it, and UTF-8 checks.
#include <cstdint>
#include <string>
#include <string_view>

namespace pentrel {

// Without the white space (ASCII blanks and the Unicode White_Space
// characters) at its start, end or both.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

bool valid_utf8(std::string_view s);
// The code point at `i` (below s.size()), advancing `i` past it; a byte that
// starts no valid sequence reads as U+FFFD and advances by one.
uint32_t next_code_point(std::string_view s, size_t &i);
// The first `n` characters of `s` (a byte that starts no valid sequence
// counting as one character).
std::string_view first_chars(std::string_view s, size_t n);
// The number of characters of `s`, counted as first_chars counts them.
size_t char_count(std::string_view s);
// Each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

} // namespace pentrel
