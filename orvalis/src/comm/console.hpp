#pragma once
// Console notices of the link threads, one whole line per call.
#include <string>

namespace orvalis {

void notice_out(const std::string &text); // standard output
void notice_err(const std::string &text); // standard error

} // namespace orvalis
