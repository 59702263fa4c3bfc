#pragma once
// Start of the configuration tool: logging, the start-up record, the window
// and its icon, then the GUI host until the window closes.
#include "platform/gui/types.hpp"
#include "platform/result.hpp"

namespace pentrel::ui {

constexpr const char *kWindowTitle = "Pentrel - v10.0.0";
constexpr const char *kAppName = "Pentrel";

// Red dot inside two blue rings on a translucent grey cross-hair, 32 x 32 RGBA.
plat::gui::Image window_icon();

// Logger on standard error, level from SPDLOG_LEVEL (default info).
void setup_logging();

// Runs the window; the toolkit's failure comes back as the error.
plat::Status tool_main();

// Worker threads still running (they are detached; the process may end under them).
int live_workers();

} // namespace pentrel::ui
