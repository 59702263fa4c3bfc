#pragma once
// The CI-V bus monitor: the journal, filtered by a typed text, newest at the bottom.
#include "ui/app/config_app.hpp"
#include "ui/mod/text_case.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pentrel::ui {

// The entries whose message contains the filter, both lower-cased; all of
// them for an empty filter. Journal order.
std::vector<const LogEntry *> filtered_journal(const Journal &journal, std::string_view filter);

std::string entry_count_text(size_t count); // "3 entrées"

void show_bus_monitor(ConfigApp &app);

} // namespace pentrel::ui
