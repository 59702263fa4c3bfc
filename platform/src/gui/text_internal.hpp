#pragma once
// Hooks of the display-text module for the host and the harness.

namespace plat::gui::detail {
// Frees the texts handed out by label() on this thread; called as each frame begins.
void begin_label_frame();
} // namespace plat::gui::detail
