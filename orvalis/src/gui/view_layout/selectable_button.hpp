#pragma once
// The desk's custom-painted toggle button: raised at rest, pressed in while
// held, pressed in and lit when the caller passes it as selected. Its colours
// follow the theme of the frame (apply_theme); it keeps no state of its own.
#include <string_view>

namespace orvalis {

// Takes exactly width x height at the cursor of the current ImGui window and
// returns true in the frame of a click (or keyboard activation). Text from
// "##" on only makes the widget's id unique and is not shown.
bool selectable_button(std::string_view label, bool selected, float width, float height);

} // namespace orvalis
