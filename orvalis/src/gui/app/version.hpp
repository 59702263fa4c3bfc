#pragma once
// The program's version, 18.1.9, built once and read by every display.
#include <string>

namespace orvalis {

inline constexpr unsigned kVersionMajor = 18;
inline constexpr unsigned kVersionMinor = 1;
inline constexpr unsigned kVersionPatch = 9;

// "18.1.9"; the text is built on the first call and never changes.
const std::string &version_text();
// Appends the version text to sink.
void write_version(std::string &sink);

} // namespace orvalis
