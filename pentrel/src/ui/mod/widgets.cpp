/*
 * Draws the tool's labels, buttons, fields, combos, sliders, badges and progress bars on top of
 * ImGui, and measures them beforehand so that callers can decide where a line wraps. Nearly
 * everything works on ImGui's last item: the wrapping helpers, the refusal tooltip and note_item
 * read its rectangle, so they must directly follow the widget they refer to. State that outlives a
 * call is kept per thread: the installed probe, the refusals by widget id and the stack of open
 * group frames. The begin and end functions push and pop ImGui state and must be paired.
 */
#include "ui/mod/widgets.hpp"

#include "config_records/text.hpp"
#include "platform/gui/text.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace pentrel::ui {
namespace {

// Not owned; while it is null the note functions record nothing.
thread_local ItemProbe *g_probe = nullptr;
// Keyed by widget id. A reason stays from frame to frame until it is replaced, dropped by id or
// cleared with the rest.
thread_local std::unordered_map<ImGuiID, std::string> g_typed_refusals;

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float linear_to_srgb(float l) {
    return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

// The factor applies to linear light, not to the stored byte: 128 at factor 1.3 becomes 144, where
// scaling the byte itself would give 166. Zero stays zero at any factor, and a channel that
// reaches full light stops at 255.
uint8_t brighten_channel(uint8_t v, float factor) {
    float l = srgb_to_linear(v / 255.0f) * factor;
    if (l >= 1.0f) return 255;
    float s = std::round(linear_to_srgb(l) * 255.0f);
    return static_cast<uint8_t>(std::clamp(s, 0.0f, 255.0f));
}

constexpr float kBadgeTextSize = 11.0f;

} // namespace

// The channels are scaled separately, so the hue shifts once one of them stops at 255. The fourth
// component comes out as 255 whatever the fill had.
Rgb brighten_linear(Rgb fill, float factor) {
    return {brighten_channel(fill.r, factor), brighten_channel(fill.g, factor), brighten_channel(fill.b, factor), 255};
}

// Face::Heading ignores the size asked for and uses kHeadingSize. The return after the switch
// serves values outside the enumeration.
ImFont *face_font(Face face, float size) {
    using plat::gui::FontFamily;
    switch (face) {
    case Face::Plain: return plat::gui::font(FontFamily::Sans, size);
    case Face::Strong: return plat::gui::font(FontFamily::SansBold, size);
    case Face::Italic: return plat::gui::font(FontFamily::SansItalic, size);
    case Face::Mono: return plat::gui::font(FontFamily::Mono, size);
    case Face::Heading: return plat::gui::font(FontFamily::SansBold, kHeadingSize);
    }
    return plat::gui::font(FontFamily::Sans, size);
}

// face_font asks for the bold family at kHeadingSize for headings, so that size must be among the
// bold ones; it is added only when the defaults lack it.
plat::gui::FontOptions tool_fonts() {
    plat::gui::FontOptions f;
    if (std::find(f.bold_sizes.begin(), f.bold_sizes.end(), kHeadingSize) == f.bold_sizes.end())
        f.bold_sizes.push_back(kHeadingSize);
    return f;
}

ImGuiStyle tool_style() {
    ImGuiStyle s;
    // Fills the whole colour table, so it has to come before the single colours set below.
    ImGui::StyleColorsDark(&s);
    s.Colors[ImGuiCol_WindowBg] = colour::panel.vec4();
    s.Colors[ImGuiCol_MenuBarBg] = colour::panel.vec4();
    s.Colors[ImGuiCol_PopupBg] = colour::plate.vec4();
    // Fully transparent, so child windows show the background of the window they are in.
    s.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_Text] = colour::text.vec4();
    s.Colors[ImGuiCol_PlotHistogram] = colour::action_fill.vec4(); // progress bars
    s.Colors[ImGuiCol_PlotHistogramHovered] = colour::heading.vec4();
    // Hovered and pressed buttons and tabs turn a deeper blue, never a lighter
    // one: the tool's coloured texts (cyan, green, red, orange) stay readable.
    s.Colors[ImGuiCol_ButtonHovered] = Rgb{20, 62, 150}.vec4();
    s.Colors[ImGuiCol_ButtonActive] = Rgb{22, 48, 110}.vec4();
    s.Colors[ImGuiCol_HeaderHovered] = Rgb{28, 56, 128}.vec4();
    s.Colors[ImGuiCol_HeaderActive] = Rgb{22, 48, 110}.vec4();
    s.FrameRounding = 3.0f;
    s.GrabRounding = 3.0f;
    s.WindowRounding = 4.0f;
    s.PopupRounding = 3.0f;
    return s;
}

// Measures on one line, without wrapping, the same converted text and font that label draws, so
// the width can be used for layout before drawing.
float text_width(std::string_view text, const TextStyle &style) {
    ImFont *f = face_font(style.face, style.size);
    const std::string shown = plat::gui::text(text);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
}

// The wrap width is kept at 1 or more because ImGui takes 0 as no wrapping, which would return the
// height of unwrapped text.
float wrapped_text_height(std::string_view text, const TextStyle &style, float wrap_width) {
    ImFont *f = face_font(style.face, style.size);
    const std::string shown = plat::gui::text(text);
    return f
        ->CalcTextSizeA(f->FontSize, FLT_MAX, std::max(wrap_width, 1.0f), shown.c_str(), shown.c_str() + shown.size())
        .y;
}

// A text that fits comes back unchanged. If not even one character fits beside the ellipsis, the
// ellipsis alone is returned, though it may be wider than the width given.
std::string fit_text(std::string_view text, const TextStyle &style, float width) {
    if (text_width(text, style) <= width) return std::string(text);
    // Cut at character boundaries until the text and the ellipsis fit.
    std::u32string chars = plat::gui::decode_utf8(text);
    while (!chars.empty()) {
        chars.pop_back();
        std::string cut = plat::gui::encode_utf8(chars) + "…";
        if (text_width(cut, style) <= width) return cut;
    }
    return "…";
}

// Marks the next field as refused. end_refused_entry must get the same null or non-null state, or
// ImGui's style stacks lose their balance.
void begin_refused_entry(const std::string *why) {
    if (!why) return;
    ImGui::PushStyleColor(ImGuiCol_Border, colour::error.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.5f);
}

void end_refused_entry(const std::string *why) {
    if (!why) return;
    // Popped before the tooltip opens, so that the error border applies to the field alone. The
    // hover test reads the last item, so nothing may be drawn between the field and this call.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        label(*why, {Face::Plain, kDefaultTextSize, colour::error});
        ImGui::EndTooltip();
    }
}

void note_typed_refusal(ImGuiID id, std::string why) {
    g_typed_refusals[id] = std::move(why);
}

void drop_typed_refusal(ImGuiID id) {
    g_typed_refusals.erase(id);
}

void forget_typed_refusals() {
    g_typed_refusals.clear();
}

// The typed reason comes first and the held one on a line below it: "a" and "b" give "a\nb". Empty
// when there is neither.
std::string entry_refusal(ImGuiID id, std::string_view held) {
    std::string why;
    if (auto it = g_typed_refusals.find(id); it != g_typed_refusals.end()) why = it->second;
    if (!held.empty()) why += (why.empty() ? "" : "\n") + std::string(held);
    return why;
}

// The text is noted as it was passed in, before conversion for display, so probe lookups use the
// caller's wording.
void label(std::string_view text, const TextStyle &style) {
    ImGui::PushFont(face_font(style.face, style.size));
    ImGui::PushStyleColor(ImGuiCol_Text, style.colour.vec4());
    plat::gui::show_text(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    note_item(text);
}

bool button(std::string_view face, const ButtonLook &look, std::string_view id) {
    std::string shown = plat::gui::text(face);
    // ImGui hides what follows "##" but hashes the whole label, so two buttons with the same face
    // in one ID scope need different ids.
    shown += "##";
    shown += id.empty() ? face : id;
    // Counts the pushes, up to four, so that the single pop below matches whichever colours were
    // set.
    int colours = 0;
    if (look.text_colour) {
        ImGui::PushStyleColor(ImGuiCol_Text, look.text_colour->vec4());
        ++colours;
    }
    // A filled button brightens when hovered and more when pressed; without a fill the style's own
    // button colours apply.
    if (look.fill) {
        ImGui::PushStyleColor(ImGuiCol_Button, look.fill->vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten_linear(*look.fill, 1.3f).vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, brighten_linear(*look.fill, 1.6f).vec4());
        colours += 3;
    }
    if (look.strong) ImGui::PushFont(face_font(Face::Strong, kDefaultTextSize));
    ImGui::BeginDisabled(!look.enabled);
    bool clicked = ImGui::Button(shown.c_str());
    ImGui::EndDisabled();
    if (look.strong) ImGui::PopFont();
    ImGui::PopStyleColor(colours);
    note_item(face, look.enabled);
    if (look.enabled && !look.tooltip.empty() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        plat::gui::show_text(look.tooltip);
        ImGui::EndTooltip();
    }
    return clicked && look.enabled;
}

// Uses the font button picks for the same look, plus the frame padding on both sides, so the
// result can be passed to wrap_beside or toolbar_next.
float button_width(std::string_view face, const ButtonLook &look) {
    const TextStyle style{look.strong ? Face::Strong : Face::Plain, kDefaultTextSize};
    return text_width(face, style) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Call between two items with the full width of the second. If the last item ends at 300, with
// spacing 8 and the content edge at 400, a width of 92 stays on the line; 93 does nothing here and
// so starts a new line.
void wrap_beside(float width) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

void toolbar_next(float width, bool separated) {
    const ImGuiStyle &st = ImGui::GetStyle();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // The separator costs its own 1-point line and one more spacing. It is drawn only when the
    // item stays on the line, so a wrapped line does not begin with one.
    const float line = separated ? 1.0f + st.ItemSpacing.x : 0.0f;
    if (ImGui::GetItemRectMax().x + st.ItemSpacing.x + line + width > right) return; // next line
    ImGui::SameLine();
    if (separated) {
        vertical_separator();
        ImGui::SameLine();
    }
}

namespace {
// Cuts the field's own buffer as it is edited, so what it shows is what is kept.
int keep_first_chars(ImGuiInputTextCallbackData *data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    const size_t max_chars = *static_cast<const size_t *>(data->UserData);
    const std::string_view typed(data->Buf, static_cast<size_t>(data->BufTextLen));
    // The limit counts characters while DeleteChars takes byte positions; the length in bytes of
    // the kept part converts one into the other.
    const size_t keep = first_chars(typed, max_chars).size();
    if (keep < typed.size()) data->DeleteChars(static_cast<int>(keep), static_cast<int>(typed.size() - keep));
    return 0;
}
} // namespace

bool limited_text_field(std::string_view id, std::string &text, size_t max_chars, float width, std::string_view hint) {
    const std::string label = "##" + std::string(id);
    // The field edits a copy, so the caller's text changes only on an edit. A text already over
    // the limit is shown whole until then.
    std::string edited = text;
    ImGui::SetNextItemWidth(width);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
    // ImGui gets the address of the parameter max_chars, which is enough because the callback runs
    // only during this call.
    const bool changed = hint.empty() ? ImGui::InputText(label.c_str(), &edited, flags, keep_first_chars, &max_chars)
                                      : ImGui::InputTextWithHint(label.c_str(), plat::gui::label(hint), &edited, flags,
                                                                 keep_first_chars, &max_chars);
    note_item(label);
    if (!changed) return false;
    // Cut once more on storing, so the limit on the kept text does not depend on the callback.
    text = std::string(first_chars(edited, max_chars));
    return true;
}

// ImGui adds its item spacing after the dummy, so that much is taken off: 10 points at spacing 4
// need a dummy of 6. The smallest gap is therefore one spacing.
void space(float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, points - spacing)));
}

void vertical_separator() {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

// Rounds to the nearest percent: 0.256 gives 25.6 + 0.5, cut to 26. Fractions outside 0 to 1 count
// as the nearer end.
int progress_percent(float fraction) {
    return static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * 100.0f + 0.5f);
}

void progress_bar(float fraction, float width, std::string_view probe_name) {
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    const std::string pct = std::to_string(progress_percent(f)) + "%";
    ImGui::ProgressBar(f, ImVec2(width, 0.0f), pct.c_str());
    // The probe sees the name with the percentage, such as "name 26%"; the string is built only
    // when a probe is installed.
    if (g_probe) note_item(std::string(probe_name) + " " + pct);
}

// Replaces a trailing percentage with the one the bar shows, so the two agree: "Reading (12%)" at
// 0.256 becomes "Reading (26%)". A text without digits alone between " (" and "%)" is returned
// unchanged.
std::string progress_caption(std::string_view text, float fraction) {
    const size_t open = text.rfind(" (");
    if (open == std::string_view::npos || !text.ends_with("%)")) return std::string(text);
    const size_t first = open + 2, end = text.size() - 2;
    if (first >= end) return std::string(text);
    for (size_t i = first; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return std::string(text);
    return std::string(text.substr(0, open)) + " (" + std::to_string(progress_percent(fraction)) + "%)";
}

void progress_with_caption(std::string_view id, float fraction, float bar_width, std::string_view text,
                           const TextStyle &style, std::string_view probe_name) {
    const std::string caption = progress_caption(text, fraction);
    const ImGuiStyle &st = ImGui::GetStyle();
    ImGui::PushID(id.data(), id.data() + id.size());
    // Both keys are hashed under the id, so several bars in one window keep separate places.
    const ImGuiID below_key = ImGui::GetID("below"), frame_key = ImGui::GetID("frame");
    ImGui::PopID();
    // A piece drawn in the previous frame keeps its line; one that was not
    // (a new run, the tab shown again) finds its place afresh.
    ImGuiStorage *store = ImGui::GetStateStorage();
    const int frame = ImGui::GetFrameCount();
    // Once below, the bar stays there while it is drawn in consecutive frames, even if a shorter
    // caption would fit beside again; this stops it jumping as the text changes. A bar still
    // beside is measured anew. The default -2 cannot equal frame - 1, not even in frame 0.
    bool below = store->GetInt(frame_key, -2) == frame - 1 && store->GetBool(below_key);
    if (!below) {
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        // Spacing, separator line, spacing, bar, spacing, caption. With spacing 8, a bar of 200
        // and a caption of 120 that is 16 + 1 + 200 + 8 + 120 = 345.
        const float needed = 2.0f * st.ItemSpacing.x + 1.0f + bar_width + st.ItemSpacing.x + text_width(caption, style);
        below = ImGui::GetItemRectMax().x + needed > right;
    }
    store->SetInt(frame_key, frame);
    store->SetBool(below_key, below);
    if (!below) {
        ImGui::SameLine();
        vertical_separator();
        ImGui::SameLine();
    }
    progress_bar(fraction, bar_width, probe_name);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // Cut only in a window narrower than the bar and the whole text.
    label(fit_text(caption, style, ImGui::GetContentRegionAvail().x), style);
}

void spinner(Rgb colour) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    // The stroke is 2 points wide, so half of it lies outside the radius; the 1.5 taken off keeps
    // it within the reserved square.
    const float r = h * 0.5f - 1.5f;
    const ImVec2 c(at.x + h * 0.5f, at.y + h * 0.5f);
    // The start angle follows the clock at 6 radians a second, about one turn a second at any
    // frame rate. The arc covers 4.2 of the circle's 6.28 radians.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(colour.u32(), 0, 2.0f);
}

namespace {
constexpr float kGroupMargin = 6.0f;
// A stack, so that frames can be nested; the last one opened is closed first.
thread_local std::vector<ImVec2> g_group_starts;
} // namespace

// Only remembers the corner and moves the contents in by the margin. The outline has to wait for
// end_group_frame, when their size is known.
void begin_group_frame() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    g_group_starts.push_back(at);
    ImGui::SetCursorScreenPos(ImVec2(at.x + kGroupMargin, at.y + kGroupMargin));
    ImGui::BeginGroup();
}

void end_group_frame() {
    ImGui::EndGroup();
    if (g_group_starts.empty()) return;
    const ImVec2 start = g_group_starts.back();
    g_group_starts.pop_back();
    // EndGroup has made the whole group the last item, so this is the lower right corner of the
    // contents.
    const ImVec2 inner_end = ImGui::GetItemRectMax();
    const ImVec2 end(inner_end.x + kGroupMargin, inner_end.y + kGroupMargin);
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), 3.0f, 0, 1.0f);
    // Claim the frame's margins in the layout.
    ImGui::SetCursorScreenPos(start);
    // Replaces the group's extent with the frame's, so that the next item clears the outline.
    // Contents ending at 300 in a frame begun at 100 give an end of 306 and a dummy 206 wide.
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

// One margin however deep the nesting, and zero outside a frame.
float group_frame_margin() {
    return g_group_starts.empty() ? 0.0f : kGroupMargin;
}

// The 12 and 4 are twice the offsets 6 and 2 at which badge_label places the text; change them
// together or the text goes off centre.
ImVec2 badge_size(std::string_view text) {
    ImFont *f = face_font(Face::Plain, kBadgeTextSize);
    const std::string shown = plat::gui::text(text);
    ImVec2 t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size());
    return {t.x + 12.0f, t.y + 4.0f};
}

void badge_label(std::string_view text, Rgb fill, Rgb text_colour) {
    ImFont *f = face_font(Face::Plain, kBadgeTextSize);
    const std::string shown = plat::gui::text(text);
    const ImVec2 size = badge_size(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the place in the layout; the shapes drawn afterwards on the draw list do not move
    // the cursor. It is also the item note_item records.
    ImGui::Dummy(size);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    dl->AddRectFilled(at, end, fill.u32(), 3.0f);
    dl->AddRect(at, end, brighten_linear(fill, 1.2f).u32(), 3.0f, 0, 1.0f);
    dl->AddText(f, f->FontSize, ImVec2(at.x + 6.0f, at.y + 2.0f), text_colour.u32(), shown.c_str(),
                shown.c_str() + shown.size());
    note_item(text);
}

std::string_view choice_face(const ChoiceTexts &c, int64_t value) {
    auto i = choice_index(c.faces, value);
    return i ? c.faces[*i].text : c.fallback;
}

// The first match wins when two entries share a value; no match gives nullopt, for which
// choice_face shows the fallback.
std::optional<size_t> choice_index(std::span<const Choice> entries, int64_t value) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == value) return i;
    return std::nullopt;
}

float combo_face_width(std::string_view face) {
    // ImGui cuts the closed face at the arrow: room for the text, the padding
    // on both of its sides and the square arrow button.
    return plat::gui::text_width(face) + 2.0f * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
}

// The given width is a minimum, raised until the face and each entry fit uncut.
float combo_width(float width, std::span<const Choice> entries, std::string_view face) {
    if (!face.empty()) width = std::max(width, combo_face_width(face));
    for (const Choice &c : entries)
        width = std::max(width, combo_face_width(c.text));
    return width;
}

// Measures the faces and the fallback as well as the entries, not just the current face, so the
// width stays the same when the value changes.
float combo_width(float width, const ChoiceTexts &c) {
    return combo_width(combo_width(width, c.faces, c.fallback), c.entries);
}

namespace {

// The drop-down of choice_combo, `width` points wide as its caller found it.
bool combo_at_width(std::string_view id, float width, std::string_view face, int64_t &value,
                    std::span<const Choice> entries) {
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::SetNextItemWidth(width);
    // Lists up to 20 entries long open whole.
    const bool open = ImGui::BeginCombo("##choice", plat::gui::label(face), ImGuiComboFlags_HeightLarge);
    note_item(id);
    note_combo(face, entries);
    // Becomes true for a click on the entry already held too, so a caller that needs a real change
    // must compare the value itself.
    bool chosen = false;
    if (open) {
        // Looked up once before the loop, so a click does not move the highlight within the frame.
        // For a value not in the list it is empty and equals no index.
        const auto current = choice_index(entries, value);
        for (size_t i = 0; i < entries.size(); ++i) {
            // The index keeps entries with equal texts apart for ImGui.
            ImGui::PushID(static_cast<int>(i));
            // The program's own texts: none holds "##".
            if (ImGui::Selectable(plat::gui::label(entries[i].text), current == i)) {
                value = entries[i].value;
                chosen = true;
            }
            // A long list opens on the stored value.
            if (current == i && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY(0.5f);
            note_item(entries[i].text);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return chosen;
}

} // namespace

bool choice_combo(std::string_view id, float width, std::string_view face, int64_t &value,
                  std::span<const Choice> entries) {
    return combo_at_width(id, combo_width(width, entries, face), face, value, entries);
}

// The face is looked up before the list can change the value, so a new choice appears on the
// closed combo from the next frame.
bool choice_combo(std::string_view id, float width, int64_t &value, const ChoiceTexts &c) {
    return combo_at_width(id, combo_width(width, c), choice_face(c, value), value, c.list());
}

// A formatter replaces the suffix as well; the suffix is used only without one.
std::string slider_text(const SliderSpec &s, int value) {
    if (s.format) return s.format(value);
    return std::to_string(value) + std::string(s.suffix);
}

// Stops lie either at multiples of the step counted from zero or at steps counted from min. A step
// below 1 acts as 1, which also keeps the divisions valid.
int snap_to_step(const SliderSpec &s, int moved) {
    const int step = std::max(s.step, 1);
    const int v = std::clamp(moved, s.min, s.max);
    if (s.steps_from_zero) {
        // Rounds to the nearest multiple; floor keeps this right below zero. For -7 and step 5,
        // (-7 + 2.5) / 5 = -0.9 gives -1 and so -5, where truncation would give 0.
        const int k = static_cast<int>(std::floor((v + step / 2.0) / step));
        const int multiple = std::clamp(k * step, s.min, s.max);
        // An end nearer than every multiple inside the range is a stop too.
        if (std::abs(v - s.min) < std::abs(v - multiple)) return s.min;
        if (std::abs(s.max - v) < std::abs(v - multiple)) return s.max;
        return multiple;
    }
    const int snapped = s.min + (v - s.min + step / 2) / step * step;
    // Rounding up can pass max when the range is no whole number of steps. With min 5, max 24 and
    // step 10, 22 rounds to 25 and falls back to 15.
    return snapped > s.max ? snapped - step : snapped;
}

// Puts the text at the end away from the knob. In a frame from 100 to 300 with padding 4 and a
// text 40 wide, fraction 0.7 gives 104 and 0.3 gives 256.
float slider_text_left(float frame_left, float frame_right, float text_width, float fraction, float padding) {
    return fraction > 0.5f ? frame_left + padding : frame_right - padding - text_width;
}

bool int_slider(std::string_view id, int64_t &value, const SliderSpec &s) {
    // A stored value outside the range is shown at the nearer end but stays as it is until the
    // slider is moved.
    int shown = static_cast<int>(std::clamp<int64_t>(value, s.min, s.max));
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::SetNextItemWidth(s.width);
    // ImGui would centre the text under the knob: it is drawn here instead.
    const bool moved =
        ImGui::SliderInt("##slider", &shown, s.min, s.max, "", ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
    // What the text shows: after a move, the value it stores.
    const int v = moved ? snap_to_step(s, shown) : shown;
    const std::string text = slider_text(s, v);
    const std::string drawn = plat::gui::text(text);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 size = ImGui::CalcTextSize(drawn.c_str());
    // Uses the position before snapping, which is where ImGui has drawn the knob. An empty range
    // counts as 0 instead of dividing by zero.
    const float fraction = s.max > s.min ? static_cast<float>(shown - s.min) / static_cast<float>(s.max - s.min) : 0.0f;
    const float x = slider_text_left(a.x, b.x, size.x, fraction, ImGui::GetStyle().FramePadding.x);
    ImGui::GetWindowDrawList()->AddText(ImVec2(x, a.y + (b.y - a.y - size.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
                                        drawn.c_str());
    note_item(id);
    note_item(text);
    ImGui::PopID();
    // Dragging within one step snaps back to the stored value and is not reported as a change.
    if (!moved || v == value) return false;
    value = v;
    return true;
}

// ImGui's check box, drawn after the click is taken so that its text shows
// the new state in the frame of the click; it takes the width of the longer
// text, so the layout stays put when the text changes.
bool flag_checkbox(std::string_view id, uint8_t &flag, std::string_view on_text, std::string_view off_text) {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImGuiID gid = window->GetID(id.data(), id.data() + id.size());
    const std::string on_shown = plat::gui::text(on_text), off_shown = plat::gui::text(off_text);
    // The false argument measures any "##" as ordinary text, as the RenderText call below draws
    // it.
    const float text_w = std::max(ImGui::CalcTextSize(on_shown.c_str(), nullptr, false).x,
                                  ImGui::CalcTextSize(off_shown.c_str(), nullptr, false).x);
    const float square = ImGui::GetFrameHeight();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect box(pos, ImVec2(pos.x + square, pos.y + square));
    const ImRect total(pos, ImVec2(pos.x + square + style.ItemInnerSpacing.x + text_w, pos.y + square));
    // Takes up the space before the visibility test, so a box scrolled out of view still counts in
    // the layout.
    ImGui::ItemSize(total, style.FramePadding.y);
    if (!ImGui::ItemAdd(total, gid)) return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(total, gid, &hovered, &held);
    if (pressed) {
        // Any non-zero flag counts as set and is cleared to 0; setting it stores 1.
        flag = flag ? 0 : 1;
        // Needed for ImGui's edit queries on the last item, since ButtonBehavior alone does not
        // report an edit.
        ImGui::MarkItemEdited(gid);
    }
    ImGui::RenderNavHighlight(total, gid);
    const ImGuiCol bg = held && hovered ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    ImGui::RenderFrame(box.Min, box.Max, ImGui::GetColorU32(bg), true, style.FrameRounding);
    if (flag) {
        const float pad = std::max(1.0f, IM_FLOOR(square / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, ImVec2(box.Min.x + pad, box.Min.y + pad),
                               ImGui::GetColorU32(ImGuiCol_CheckMark), square - pad * 2.0f);
    }
    const std::string &shown = flag ? on_shown : off_shown;
    ImGui::RenderText(ImVec2(box.Max.x + style.ItemInnerSpacing.x, pos.y + style.FramePadding.y), shown.c_str(),
                      shown.c_str() + shown.size(), false);
    note_item(flag ? on_text : off_text);
    return pressed;
}

// Moves the badge down to centre it against framed widgets in the row: frame height 20 and badge
// height 16 give 2 points. A taller badge is not moved up.
void row_badge(std::string_view text, Rgb fill, Rgb text_colour) {
    const float lift = (ImGui::GetFrameHeight() - badge_size(text).y) * 0.5f;
    if (lift > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + lift);
    badge_label(text, fill, text_colour);
}

// Searches from the newest record back, so a text drawn several times yields its latest place. The
// pointer leads into items and is not a copy.
const ProbedItem *ItemProbe::find(std::string_view text) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->text == text) return &*it;
    return nullptr;
}

// Matches any text that contains the part; an empty part therefore finds the newest item.
const ProbedItem *ItemProbe::find_part(std::string_view part) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->text.find(part) != std::string::npos) return &*it;
    return nullptr;
}

// The window may be just a part of the window's name, but the text must match whole.
const ProbedItem *ItemProbe::find_in(std::string_view window, std::string_view text) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->text == text && it->window.find(window) != std::string::npos) return &*it;
    return nullptr;
}

// Applies to the calling thread only. The probe must outlive its installation; pass null to stop
// recording.
void install_item_probe(ItemProbe *probe) {
    g_probe = probe;
}

// Reads ImGui's last item, so a call made after another item would record the wrong rectangle.
// Records are appended, and nothing here clears them.
void note_item(std::string_view text, bool enabled) {
    if (!g_probe) return;
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    g_probe->items.push_back({std::string(text),
                              w ? std::string(w->Name) : std::string(),
                              ImGui::GetItemRectMin(),
                              ImGui::GetItemRectMax(),
                              enabled,
                              {},
                              0.0f});
}

void note_combo(std::string_view face, std::span<const Choice> entries) {
    if (!g_probe) return;
    std::vector<std::string> texts;
    for (const Choice &c : entries)
        texts.emplace_back(c.text);
    note_combo(face, texts);
}

void note_combo(std::string_view face, std::span<const std::string> entries) {
    // Tested here as well as in note_item, because the lines below use the record that note_item
    // has just appended.
    if (!g_probe) return;
    note_item(face);
    g_probe->items.back().clip_right = ImGui::GetWindowDrawList()->GetClipRectMax().x;
    g_probe->items.back().choices.assign(entries.begin(), entries.end());
}

} // namespace pentrel::ui
