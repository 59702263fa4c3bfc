#pragma once
// The .set configuration file: a comment header and fourteen sections, each
// a bracketed name, a comma-separated header row and rows. Text cells are
// quoted with inner quotes doubled; a quoted cell may run over several lines.
#include "config_records/records.hpp"
#include "platform/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pentrel {

constexpr const char *kDefaultSetFileName = "IC7300_Config_v10.set";

// Every double quote doubled; nothing else changes.
std::string escape_csv_text(std::string_view text);

// The whole file as written.
std::string set_file_text(const RadioConfig &config);

// Writes a temporary file beside `path` and renames it over `path` once every
// byte is on disk, so a failed export leaves the old file as it was.
plat::Status write_set_file(const std::string &path, const RadioConfig &config);

// Reads the rows into the existing records, found by their keys. All or
// nothing: on an error `config` is left exactly as it was. A text in which
// none of the fourteen section names stands on a line of its own is an
// error (an empty file, another format, line ends the reader does not know).
// `missing`, when given, receives the names of the sections the text lacks,
// in file order; their parts are left as they were.
plat::Status read_set_text(std::string_view text, RadioConfig &config, std::vector<std::string> *missing = nullptr);
plat::Status read_set_file(const std::string &path, RadioConfig &config, std::vector<std::string> *missing = nullptr);

} // namespace pentrel
