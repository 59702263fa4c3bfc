/*
 * Writes each notice with one fwrite and flushes it at once, so that it shows even when the stream
 * is buffered.
 */
#include "comm/console.hpp"

#include <cstdio>

namespace orvalis {

void notice_out(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void notice_err(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace orvalis
