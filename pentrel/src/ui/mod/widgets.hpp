#pragma once
// Small drawing helpers shared by every screen of the tool. Texts go through
// the display conversion (emoji) and never serve as format strings.
#include "ui/mod/style.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pentrel::ui {

// One label in the current layout.
void label(std::string_view text, const TextStyle &style = {});

struct ButtonLook {
    std::string_view tooltip; // shown on hover while enabled
    bool enabled = true;
    bool strong = false;
    std::optional<Rgb> text_colour;
    std::optional<Rgb> fill;

    ButtonLook &hint(std::string_view t) { return tooltip = t, *this; }
    ButtonLook &enabled_if(bool on) { return enabled = on, *this; }
    ButtonLook &bold() { return strong = true, *this; }
    ButtonLook &coloured(Rgb c) { return text_colour = c, *this; }
    ButtonLook &filled(Rgb c) { return fill = c, *this; }
};
// True on the frame the enabled button is clicked. `id` keeps two buttons
// with the same face apart (empty: the face is the id).
bool button(std::string_view face, const ButtonLook &look = {}, std::string_view id = {});

// Vertical space of exactly `points` between the previous item and the next.
void space(float points);
// A short vertical line between two items of a row (the caller puts SameLine around it).
void vertical_separator();
// A rotating arc the height of a text line.
void spinner(Rgb colour);

// A frame around a group of items: 6-point inner margin, the rounded border
// of non-interactive widgets, no fill. Pair every begin with an end.
void begin_group_frame();
void end_group_frame();

// The text on a rounded plate: (text width + 12) x (text height + 4) points,
// 11-point text, border = fill brightened by 1.2 in linear light.
void badge_label(std::string_view text, Rgb fill, Rgb text_colour);
ImVec2 badge_size(std::string_view text);

// Width the next label would take.
float text_width(std::string_view text, const TextStyle &style = {});
// The text, cut with an ellipsis when it is wider than `width`.
std::string fit_text(std::string_view text, const TextStyle &style, float width);

// Records what was drawn where, so headless tests can find a widget by its
// text and click it. Off (null) in the program.
struct ProbedItem {
    std::string text;
    std::string window; // ImGui name of the window it was drawn in
    ImVec2 min, max;
    bool enabled = true;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};
class ItemProbe {
public:
    std::vector<ProbedItem> items;
    void clear() { items.clear(); }
    // The last item drawn with exactly this text.
    const ProbedItem *find(std::string_view text) const;
    // Any item whose text contains `part`.
    const ProbedItem *find_part(std::string_view part) const;
    // The last item with this text drawn in a window whose name contains `window`.
    const ProbedItem *find_in(std::string_view window, std::string_view text) const;
    bool has(std::string_view text) const { return find(text) != nullptr; }
};
void install_item_probe(ItemProbe *probe);
// Records the last ImGui item under `text`.
void note_item(std::string_view text, bool enabled = true);

} // namespace pentrel::ui
