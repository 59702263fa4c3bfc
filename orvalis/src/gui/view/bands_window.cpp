#include "gui/view/radio_views.hpp"

namespace orvalis {

void show_bands_body(App &, plat::gui::Frame &) {}

} // namespace orvalis
