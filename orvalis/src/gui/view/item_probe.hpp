#pragma once
// Where named controls of the radio views were laid out in the last frame.
// Off unless a sink is installed (the widget tests install one to find the
// controls they click); recording costs one null test otherwise.
#include <imgui.h>

#include <map>
#include <string>

namespace orvalis {

struct ItemRect {
    ImVec2 min, max;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};
using ItemRects = std::map<std::string, ItemRect>;

void set_item_probe(ItemRects *sink);
// Records the rectangle of the last item under name (name.index).
void probe_item(const char *name);
void probe_item(const char *name, int index);

} // namespace orvalis
