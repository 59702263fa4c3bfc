#pragma once
// The .set configuration file: a comment header and fourteen sections, each
// a bracketed name, a comma-separated header row and rows. Text cells are
// quoted with inner quotes doubled; a quoted cell may run over several lines.
#include "config_records/radio_range.hpp"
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

// A frequency that a row of the file gave a record and that the radio
// cannot take.
struct StrayRow {
    std::string section; // "[MEMORIES]"
    std::string row;     // "Canal 05", "Slot 03", "Bande 2 Edge 1", "Bande 1 Pile 3"
    StrayFrequency stray;
    bool operator==(const StrayRow &) const = default;
};

// A row of the file left out for having fewer cells than its section's
// rows carry (a header row is never one).
struct SkippedRow {
    std::string section; // "[MEMORIES]"
    size_t line = 0;     // in the file, from 1
    size_t cells = 0;    // what the row has
    size_t needed = 0;   // what the section's rows carry
    bool operator==(const SkippedRow &) const = default;
};

// A mode cell of the file that names none of the eight modes: the record
// keeps the mode it had, and the row's other cells are read.
struct ModeCellNote {
    std::string section; // "[MEMORIES]"
    size_t line = 0;     // in the file, from 1
    std::string row;     // "Canal 05", "Bande 1 Pile 3"
    std::string cell;    // as written
    ModeIndex kept = 0;  // the record's mode, unchanged
    bool operator==(const ModeCellNote &) const = default;
};

// A keyer text of the file that would not reach the radio as written:
// characters the radio's charset folds or blanks, or beyond the 70 it takes.
struct KeyerTextNote {
    std::string memory; // "CW M3", "RTTY RT5"
    std::string how;    // keyer_text_changes
    bool operator==(const KeyerTextNote &) const = default;
};

// What an import leaves for the operator to know.
struct ImportNotes {
    // Names of the sections the text lacks, in file order; their parts are
    // left as they were.
    std::vector<std::string> missing;
    // Each out-of-range frequency of the records the rows updated, by
    // section and record order.
    std::vector<StrayRow> strays;
    // Rows left out, in file order.
    std::vector<SkippedRow> skipped;
    // Mode cells that name no mode, in file order.
    std::vector<ModeCellNote> modes;
    // The CW then RTTY texts the rows set that would not reach the radio
    // as written, in record order, each once.
    std::vector<KeyerTextNote> keyer_texts;
};

// Reads the rows into the existing records, found by their keys. All or
// nothing: on an error `config` is left exactly as it was, and so are the
// notes. A text in which none of the fourteen section names stands on a
// line of its own is an error (an empty file, another format, line ends the
// reader does not know). A byte-order mark at the start is passed over.
plat::Status read_set_text(std::string_view text, RadioConfig &config, ImportNotes *notes = nullptr);
plat::Status read_set_file(const std::string &path, RadioConfig &config, ImportNotes *notes = nullptr);

} // namespace pentrel
