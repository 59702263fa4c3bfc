#pragma once
// Small drawing helpers shared by every screen of the tool. Texts go through
// the display conversion (emoji) and never serve as format strings.
#include "ui/mod/style.hpp"

#include <concepts>
#include <optional>
#include <span>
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

// Width of the button `button` draws for this face and look.
float button_width(std::string_view face, const ButtonLook &look = {});

// In a row that wraps: the next item, `width` points wide, goes beside the
// previous one when it fits before the right edge, else on a new line.
// Called before every item but the row's first.
void wrap_beside(float width);
// wrap_beside for the next item of a toolbar that wraps, `width` points wide;
// `separated` draws a vertical separator before it when it stays on the line.
void toolbar_next(float width, bool separated = false);

// Vertical space of exactly `points` between the previous item and the next.
void space(float points);
// A short vertical line between two items of a row (the caller puts SameLine around it).
void vertical_separator();
// A bar of `fraction` (kept within 0..1), `width` points wide, with the
// whole percentage written on it; the probe sees it as "{probe_name} {pct}%".
void progress_bar(float fraction, float width, std::string_view probe_name = "progress");
// The whole percentage a bar of `fraction` shows.
int progress_percent(float fraction);
// A worker's progress text as shown beside its bar: a percentage in brackets
// at its end ("1/12 Canaux Mémoires : 38/101 (38%)", the share of a block
// done) becomes the bar's own, so the two never disagree; other texts stay.
std::string progress_caption(std::string_view text, float fraction);
// The bar and the caption of `text` beside it, as one piece of a row that
// wraps: beside the previous item (after a vertical separator) while both fit
// there whole, else on a line of their own, where they stay until the run
// ends so the row does not jump as the texts change. `id` keeps that state.
void progress_with_caption(std::string_view id, float fraction, float bar_width, std::string_view text,
                           const TextStyle &style, std::string_view probe_name = "progress");
// A rotating arc the height of a text line.
void spinner(Rgb colour);

// A frame around a group of items: 6-point inner margin, the rounded border
// of non-interactive widgets, no fill. Pair every begin with an end.
void begin_group_frame();
void end_group_frame();
// The room a full-width item leaves on the right to stay inside the open
// group frame: its margin, or 0 outside any frame.
float group_frame_margin();

// The text on a rounded plate: (text width + 12) x (text height + 4) points,
// 11-point text, border = fill brightened by 1.2 in linear light.
void badge_label(std::string_view text, Rgb fill, Rgb text_colour);
ImVec2 badge_size(std::string_view text);
// badge_label centred on the height of a framed widget, for grid rows.
void row_badge(std::string_view text, Rgb fill, Rgb text_colour);

// Width the next label would take.
float text_width(std::string_view text, const TextStyle &style = {});
// Height of the text wrapped at `wrap_width` points.
float wrapped_text_height(std::string_view text, const TextStyle &style, float wrap_width);
// The text, cut with an ellipsis when it is wider than `width`.
std::string fit_text(std::string_view text, const TextStyle &style, float width);

// A one-line text field under the fixed id, `width` points wide as ImGui
// takes it (negative: up to that far from the right edge), that keeps at
// most `max_chars` characters (not bytes) while the operator types or
// pastes; a longer stored text shows whole until it is edited. `hint` shows
// while it is empty. True on the frame the text changes.
bool limited_text_field(std::string_view id, std::string &text, size_t max_chars, float width,
                        std::string_view hint = {});

// Choice boxes: the closed face is derived from the stored value, with a
// fixed fallback for values outside the choices, and the list entry equal to
// the stored value is highlighted.
struct Choice {
    int64_t value;
    std::string_view text;
};
struct ChoiceTexts {
    std::span<const Choice> faces;        // face of each value
    std::string_view fallback;            // face of any other value
    std::span<const Choice> entries = {}; // the list, in order; empty: the faces
    std::span<const Choice> list() const { return entries.empty() ? faces : entries; }
};
std::string_view choice_face(const ChoiceTexts &c, int64_t value);
// The width of a combo box that shows each of these texts whole beside its
// arrow in the current font, and at least `width`.
float combo_width(float width, std::span<const Choice> entries, std::string_view face = {});
// The width of a combo box that shows this text whole.
float combo_face_width(std::string_view face);
float combo_width(float width, const ChoiceTexts &c); // every face, the fallback and the list
// Position of the entry holding `value`, or nothing.
std::optional<size_t> choice_index(std::span<const Choice> entries, int64_t value);
// A drop-down at least `width` points wide (wider where `face` or an entry
// needs it) under the fixed id, closed on `face`; choosing an entry stores
// its value. True on the frame of a choice.
bool choice_combo(std::string_view id, float width, std::string_view face, int64_t &value,
                  std::span<const Choice> entries);
// The same closed on the value's face, at least as wide as every face, the
// fallback and every entry need.
bool choice_combo(std::string_view id, float width, int64_t &value, const ChoiceTexts &c);
template <std::integral T> bool choice_combo(std::string_view id, float width, T &field, const ChoiceTexts &c) {
    int64_t v = field;
    if (!choice_combo(id, width, v, c)) return false;
    field = static_cast<T>(v);
    return true;
}

// A horizontal slider over an integer: moves snap to min + k * step and stay
// in the range; a stored value outside it is shown at the nearest end and
// kept until the slider moves. The value shows as the number and `suffix`,
// or as `format` gives it. With `steps_from_zero` moves snap to multiples of
// the step instead, and the two ends of the range are stops as well (a range
// from 50 Hz in steps of 100 Hz stops at 50, 100, 200...).
struct SliderSpec {
    int min = 0, max = 100, step = 1;
    std::string_view suffix;
    std::string (*format)(double value) = nullptr;
    float width = 160.0f;
    bool steps_from_zero = false;
};
std::string slider_text(const SliderSpec &s, int value);
// Where a slider's value text starts: inside its frame, on the side its knob
// leaves free (the knob at `fraction` of the way from the left end), so the
// knob never covers it.
float slider_text_left(float frame_left, float frame_right, float text_width, float fraction, float padding);
// The value a move to `moved` stores.
int snap_to_step(const SliderSpec &s, int moved);
// True on the frame the field changes.
bool int_slider(std::string_view id, int64_t &value, const SliderSpec &s);
template <std::integral T> bool int_slider(std::string_view id, T &field, const SliderSpec &s) {
    int64_t v = field;
    if (!int_slider(id, v, s)) return false;
    field = static_cast<T>(v);
    return true;
}

// An entry field that refused what was typed, or holds a value the radio
// cannot take: drawn with a red frame and, while hovered, a tooltip with the
// reason. Begin before the item, end after it; with no reason (null) both do
// nothing.
void begin_refused_entry(const std::string *why);
void end_refused_entry(const std::string *why);

// Why the last value typed into the entry `id` was not taken, kept until one
// is taken there or every mark is forgotten.
void note_typed_refusal(ImGuiID id, std::string why);
void drop_typed_refusal(ImGuiID id);
// Every mark of a value typed and not taken is dropped: the records they
// were about have been replaced, or the radio they were for is gone.
void forget_typed_refusals();
// The reasons the entry is drawn as refused: its typed mark, then `held`
// (why its stored value will not be sent). Empty: none.
std::string entry_refusal(ImGuiID id, std::string_view held = {});

// A check box on a 0/1 byte whose text follows its state; a click toggles it.
bool flag_checkbox(std::string_view id, uint8_t &flag, std::string_view on_text, std::string_view off_text);

// Records what was drawn where, so headless tests can find a widget by its
// text and click it. Off (null) in the program.
struct ProbedItem {
    std::string text;
    std::string window; // ImGui name of the window it was drawn in
    ImVec2 min, max;
    bool enabled = true;
    std::vector<std::string> choices; // a combo box closed on `text`: the other texts it can show
    float clip_right = 0;             // a combo box: where its window or grid cell stops drawing it; else 0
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
// Records the last ImGui item as a combo box closed on `face`, which can show
// the texts of its entries as well.
void note_combo(std::string_view face, std::span<const Choice> entries);
void note_combo(std::string_view face, std::span<const std::string> entries);

} // namespace pentrel::ui
