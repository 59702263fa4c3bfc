#pragma once
// Lower case for the search fields, which match texts without regard to
// case; upper case for callsigns.
#include <string>
#include <string_view>

namespace pentrel::ui {

// Unicode lower case (simple case mapping) of a UTF-8 text; a malformed
// sequence is kept as it is.
std::string lower_case(std::string_view utf8);
// The same, appended to `out` (no allocation once `out` has grown).
void append_lower(std::string_view utf8, std::string &out);
// Full Unicode upper case of a UTF-8 text: a letter may become several
// (ß is SS). Malformed sequences come back as U+FFFD.
std::string upper_case(std::string_view utf8);

} // namespace pentrel::ui
