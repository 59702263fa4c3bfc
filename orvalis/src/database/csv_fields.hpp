#pragma once
// Field helpers of the ';'-separated backup files, and the reading rules
// their imports share.
#include "platform/result.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// Splits one line (without its line break) at ';' outside double quotes; a
// doubled quote inside quotes is one quote. Always at least one field.
std::vector<std::string> csv_split_line(std::string_view line);
// Quotes a field holding ';', '"', CR or LF, doubling its quotes.
std::string csv_quote_field(std::string_view field);

using CsvRecord = std::vector<std::string>;

// The fields of every line after the first (the header), in order. Lines end
// at LF, a CR just before it dropped; a last line without LF counts when it is
// not empty. Fields split as csv_split_line does, and a line break inside a
// quoted stretch belongs to its field, so every text the export quotes comes
// back as it was. `record` is called with a reused list; returning false
// stops the reading. A quoted stretch still open at the end of the text is
// an error: it has swallowed the lines after its quote, so a reader must
// drop what it was given.
plat::Status csv_for_each_record(std::string_view text, const std::function<bool(const CsvRecord &)> &record);

// The fields of the first line, by the same rules.
CsvRecord csv_header(std::string_view text);
// Whether a header names a table's columns in their order: at least the
// first `required` of them, further fields matching as far as the table
// goes (fields past its last column are let be, as they are in the rows).
// Blanks around a name, its letter case and a byte-order mark at the start
// of the file do not count.
bool csv_header_matches(const CsvRecord &header, const std::vector<std::string> &columns, size_t required);

// The whole file as text; fails with the system's text, or when the bytes are
// not UTF-8.
plat::Result<std::string> read_csv_text(const std::string &path);

inline constexpr const char *kNotUtf8Text = "le fichier n'est pas un texte UTF-8 valide";
// The error of a quoted field opened on `line` (from 1, the header's) and
// never closed.
std::string csv_open_quote_text(size_t line);

} // namespace orvalis
