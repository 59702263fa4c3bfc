#pragma once
// Text helpers: white space as UTF-8 knows it, and UTF-8 checks.
#include <string>
#include <string_view>

namespace pentrel {

// Without the white space (ASCII blanks and the Unicode White_Space
// characters) at its start, end or both.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

bool valid_utf8(std::string_view s);
// Each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

} // namespace pentrel
