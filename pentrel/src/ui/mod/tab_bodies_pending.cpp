// Bodies of the tabs that are not written yet: they draw nothing. A tab's
// module replaces its entries here when it lands.
#include "ui/mod/tab_bodies.hpp"

namespace pentrel::ui {

void show_diagnostics_info(ConfigApp &) {}

} // namespace pentrel::ui
