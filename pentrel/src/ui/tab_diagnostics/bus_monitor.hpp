#pragma once
// The CI-V bus monitor: the journal, filtered by a typed text, newest at the bottom.
#include "ui/app/config_app.hpp"
#include "ui/mod/journal_filter.hpp"
#include "ui/mod/text_case.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pentrel::ui {

std::string entry_count_text(size_t count); // "3 entrées"

void show_bus_monitor(ConfigApp &app);

} // namespace pentrel::ui
