#pragma once
// waterfall_history.bin: the history rows back to back, newest first, each
// one waterfall width long; no header.
#include "gui/scope/scope_state.hpp"
#include "platform/result.hpp"

#include <deque>
#include <optional>
#include <string>

namespace orvalis {

inline constexpr const char *kWaterfallHistoryFile = "waterfall_history.bin";

// Cuts the file into rows of `width` bytes (a shorter tail is dropped); none
// when the file cannot be read. `width` must not be 0.
std::optional<std::deque<ScopeRow>> read_waterfall_history(size_t width,
                                                           const std::string &path = kWaterfallHistoryFile);
// Writes a temporary file beside the target and renames it over the old one,
// so a failed write keeps the previous history. The error names the system's reason.
plat::Status write_waterfall_history(const std::deque<ScopeRow> &rows, const std::string &path = kWaterfallHistoryFile);

} // namespace orvalis
