#pragma once
// Field helpers of the ';'-separated backup files.
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// Splits one line (without its line break) at ';' outside double quotes; a
// doubled quote inside quotes is one quote. Always at least one field.
std::vector<std::string> csv_split_line(std::string_view line);
// Quotes a field holding ';', '"', CR or LF, doubling its quotes.
std::string csv_quote_field(std::string_view field);

} // namespace orvalis
