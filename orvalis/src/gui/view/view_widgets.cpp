/*
 * Draws the building blocks of the radio views with ImGui. Three RAII helpers change ImGui state
 * when built and put it back when they end: FramedGroup the draw channel and content region,
 * TextFont the font, BoundedScroll the child window. They therefore have to nest strictly, the
 * inner one ending before the outer one and in the window where it began. FramedGroup and
 * BoundedScroll know their size only at the end, so the first paints its frame late and the second
 * keeps its height for the next frame.
 */
#include "gui/view/view_widgets.hpp"

#include "gui/app/themes.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view_layout/selectable_button.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/text.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvalis {

FrameStyle view_group_frame(Theme theme) {
    const ThemeColors &t = theme_colors(theme);
    FrameStyle s;
    s.fill = im_color(t.non_interactive.fill);
    s.stroke_colour = im_color(t.non_interactive.outline);
    return s;
}

FrameStyle tool_group_frame(Theme theme) {
    FrameStyle s = view_group_frame(theme);
    s.inner_left = s.inner_right = s.inner_top = s.inner_bottom = 6;
    s.rounding = 4;
    s.stroke = 1;
    return s;
}

ImU32 separator_colour(Theme theme) {
    return im_color(theme_colors(theme).non_interactive.outline);
}

ImU32 on_frame(Theme theme, ImU32 c) {
    if (theme != Theme::Light) return c;
    const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
    // The weights add up to 1000, so the limit is a brightness of 110 out of 255. Grey 200 gives
    // 200,000 and is halved to 100, while grey 100 gives 100,000 and stays. Alpha is kept as it
    // is.
    if (r * 299 + g * 587 + b * 114 <= 110'000) return c; // already dark enough
    return IM_COL32(r / 2, g / 2, b / 2, a);
}

ImU32 premul(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return im_color(straight_from_premultiplied({r, g, b, a}));
}

namespace {

// Splitters kept from frame to frame (windows are built on the GUI thread
// alone), so that a group's channel keeps its buffers instead of growing new
// ones in every frame. Never freed: the program's end may come after ImGui's.
std::vector<ImDrawListSplitter *> &spare_splitters() {
    static auto *spare = new std::vector<ImDrawListSplitter *>;
    return *spare;
}

// A splitter is off the list while its group is open, so nested groups never share one. The list
// grows only to the deepest nesting reached.
ImDrawListSplitter *take_splitter() {
    auto &spare = spare_splitters();
    if (spare.empty()) return new ImDrawListSplitter;
    ImDrawListSplitter *s = spare.back();
    spare.pop_back();
    return s;
}

} // namespace

FramedGroup::FramedGroup(const FrameStyle &style, float width) : style_(style), splitter_(take_splitter()) {
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Channel 1 takes the content while it is drawn. Channel 0 is kept for the frame, which end()
    // can paint only once it knows the height, and the merge puts channel 0 underneath.
    splitter_->Split(dl, 2);
    splitter_->SetCurrentChannel(dl, 1);
    ImVec2 cur = ImGui::GetCursorScreenPos();
    start_ = {cur.x + style_.outer_left, cur.y + style_.outer_top};
    // With a width of 200 and margins of 12 on both sides, 176 are left for the content. A width
    // smaller than the margins gives 0, not a negative width.
    inner_width_ = std::max(0.0f, width - style_.inner_left - style_.inner_right);
    ImGui::SetCursorScreenPos({start_.x + style_.inner_left, start_.y + style_.inner_top});
    saved_content_max_ = w->ContentRegionRect.Max.x;
    saved_work_max_ = w->WorkRect.Max.x;
    const float right = start_.x + style_.inner_left + inner_width_;
    // The smaller of the two edges wins, so a frame wider than its surroundings never widens the
    // region. Both old edges are kept for end() to restore.
    w->ContentRegionRect.Max.x = std::min(saved_content_max_, right);
    w->WorkRect.Max.x = std::min(saved_work_max_, right);
    ImGui::BeginGroup();
    max_ = {start_.x + width, start_.y};
}

// Safe to call early to read min() and max(), since the destructor's second call then returns at
// once.
void FramedGroup::end() {
    if (ended_) return;
    ended_ = true;
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    ImGui::EndGroup();
    w->ContentRegionRect.Max.x = saved_content_max_;
    w->WorkRect.Max.x = saved_work_max_;
    // EndGroup makes the whole group the last item, so this is the lower right corner of all the
    // content. It has to be read before another item is submitted.
    const ImVec2 content_max = ImGui::GetItemRectMax();
    min_ = start_;
    // The asked width is a minimum: content that runs past it pushes the right edge out, with the
    // inner margin still added.
    max_.x = std::max(max_.x, content_max.x + style_.inner_right);
    max_.y = content_max.y + style_.inner_bottom;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    splitter_->SetCurrentChannel(dl, 0);
    dl->AddRectFilled(min_, max_, style_.fill, style_.rounding);
    if (style_.stroke > 0) {
        // The outline is centred on the frame's edge, as the frame's painter draws it.
        dl->AddRect(min_, max_, style_.stroke_colour, style_.rounding, 0, style_.stroke);
    }
    // The merge has to come before the splitter is handed back, because the next group to take it
    // splits it anew.
    splitter_->Merge(dl);
    spare_splitters().push_back(splitter_);
    // Take the frame's whole outer box from the layout.
    ImGui::SetCursorScreenPos({min_.x - style_.outer_left, min_.y - style_.outer_top});
    // The cursor is back at the corner where the constructor found it, so this box includes the
    // outer insets, and the next item is placed below the frame rather than below the content.
    ImGui::Dummy({max_.x - min_.x + style_.outer_left + style_.outer_right,
                  max_.y - min_.y + style_.outer_top + style_.outer_bottom});
}

FramedGroup::~FramedGroup() {
    end();
}

TextFont::TextFont(plat::gui::FontFamily family, float size) : font_(plat::gui::font(family, size)) {
    saved_scale_ = font_->Scale;
    // Scale belongs to the shared font object, and PushFont reads it, so it is set first. A font
    // baked at 16 and asked for at 13 gets 0.8125.
    if (font_->FontSize > 0) font_->Scale = size / font_->FontSize;
    ImGui::PushFont(font_);
}

TextFont::~TextFont() {
    // The scale goes back before PopFont, which works out the size of the font below it on the
    // stack. That may be the same font object, in use at another size.
    font_->Scale = saved_scale_;
    ImGui::PopFont();
}

// The parent's storage and the id are taken before BeginChild, since inside the child both calls
// would refer to the child. With 300 points left, a reserve of 40 and a max_height of 500, the
// limit is 260, and it never drops below 24.
BoundedScroll::BoundedScroll(const char *id, float max_height, float reserve)
    : parent_storage_(ImGui::GetStateStorage()), id_(ImGui::GetID(id)),
      max_height_(std::max(24.0f, std::min(max_height, ImGui::GetContentRegionAvail().y - reserve))) {
    // The first frame has no stored height and draws at the limit. A height stored under a larger
    // limit is cut to the present one.
    drawn_height_ = std::clamp(parent_storage_->GetFloat(id_, max_height_), 1.0f, max_height_);
    ImGui::BeginChild(id_, {0, drawn_height_}, false);
}

void BoundedScroll::end() {
    if (ended_) return;
    ended_ = true;
    // What the child's own scrolling measures: the content's extent and padding.
    const ImGuiWindow *w = ImGui::GetCurrentWindow();
    // Read before EndChild, while the child is still the current window.
    const float content = std::max(1.0f, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + 2 * w->WindowPadding.y);
    const bool scrollbar = w->ScrollbarY;
    ImGui::EndChild();
    const float wanted = std::min(content, max_height_);
    // The scroll bar follows a new height a frame or two later.
    const ImGuiID scrollbar_key = ImHashStr("##scrollbar", 0, id_);
    // The current state serves as the default, so the first frame does not count as a change of
    // the scroll bar.
    const bool scrollbar_changed = parent_storage_->GetBool(scrollbar_key, scrollbar) != scrollbar;
    // Differences up to half a point are ignored, so that rounding does not keep asking for new
    // frames.
    resized_ = std::abs(wanted - drawn_height_) > 0.5f || scrollbar_changed;
    parent_storage_->SetFloat(id_, wanted);
    parent_storage_->SetBool(scrollbar_key, scrollbar);
}

BoundedScroll::~BoundedScroll() {
    end();
}

bool view_button(std::string_view label, bool selected, float width, float height, const char *probe, int index) {
    const bool clicked = selectable_button(label, selected, width, height);
    if (index >= 0)
        probe_item(probe, index);
    else
        probe_item(probe);
    return clicked;
}

float default_text_size() {
    return 13.0f;
}

void colored_text(std::string_view text, ImU32 colour, float size, plat::gui::FontFamily family) {
    TextFont f(family, size > 0 ? size : default_text_size());
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    plat::gui::show_text(text);
    ImGui::PopStyleColor();
}

float text_width(std::string_view text, float size, plat::gui::FontFamily family) {
    TextFont f(family, size);
    return plat::gui::text_width(text);
}

void vspace(float points) {
    // Dummy moves the cursor by points plus the item spacing, and the next line takes the spacing
    // off again: 8 points with a spacing of 4 move it 12, then back to 8.
    ImGui::Dummy({0, points});
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
}

void view_separator(float width, float spacing, ImU32 colour) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float y = p.y + spacing / 2;
    ImGui::GetWindowDrawList()->AddLine({p.x, y}, {p.x + width, y}, colour, 1.0f);
    ImGui::Dummy({width, spacing});
}

void centre_next(float w, float region) {
    const float x = ImGui::GetCursorPosX();
    // An item of 60 in a region of 200 moves right by 70. One wider than the region stays at the
    // left edge.
    ImGui::SetCursorPosX(x + std::max(0.0f, (region - w) / 2));
}

void hand_cursor_on_hover() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// The conversion back runs only after an edit, so merely showing a value never rewrites it.
bool text_field(const char *id, std::string &value, float width) {
    std::string shown = plat::gui::text(value);
    if (width > 0) ImGui::SetNextItemWidth(width);
    if (!ImGui::InputText(id, &shown)) return false;
    value = plat::gui::source_text(shown);
    return true;
}

bool text_choice(std::string_view text, bool selected, int index) {
    // The entries share the label "##choice", so index alone tells them apart and must be unique
    // within the list.
    ImGui::PushID(index);
    const std::string shown = plat::gui::text(text);
    // Taken before Selectable moves the cursor on, so the text is painted over the entry's own
    // row.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##choice", selected, 0, {0, ImGui::GetTextLineHeight()});
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                        shown.data() + shown.size());
    if (selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
    return clicked;
}

void item_tooltip(std::string_view text) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    plat::gui::show_text(text);
    ImGui::EndTooltip();
}

} // namespace orvalis
