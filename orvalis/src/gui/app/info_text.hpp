#pragma once
// info.txt of the working directory: the info window's text, created with a
// built-in mini-guide when missing.
#include <optional>
#include <string>

namespace orvalis {

inline constexpr const char *kInfoFile = "info.txt";
extern const char *const kBuiltinInfoText;

// The file's contents when it can be read as UTF-8 text.
std::optional<std::string> read_info_file(const std::string &path = kInfoFile);
// The file's text, else the built-in one; a missing file is created with the
// built-in text (errors ignored), an unreadable one is never overwritten.
std::string load_info_text(const std::string &path = kInfoFile);

} // namespace orvalis
