/*
 * Stores the last ImGui item's rectangle in a caller-owned map, which must stay alive until the
 * sink is replaced or set to null.
 */
#include "gui/view/item_probe.hpp"

namespace orvalis {

namespace {
ItemRects *g_sink = nullptr;
}

void set_item_probe(ItemRects *sink) {
    g_sink = sink;
}

void probe_item(const char *name) {
    if (g_sink) (*g_sink)[name] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

void probe_item(const char *name, int index) {
    if (g_sink)
        (*g_sink)[std::string(name) + "." + std::to_string(index)] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

} // namespace orvalis
