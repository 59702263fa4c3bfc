#pragma once
// Drawing helpers shared by the radio views: group frames, sized and
// coloured texts, spaces and lines. Every text goes through the display-text
// conversion and is never used as a format string.
#include "common/desk_types.hpp"
#include "platform/gui/fonts.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

// A framed group: margins inside the outline, an outer inset, rounding, an
// outline and a fill. The content is drawn first and the frame behind it.
struct FrameStyle {
    float inner_left = 12, inner_right = 12, inner_top = 12, inner_bottom = 12;
    float outer_left = 0, outer_right = 0, outer_top = 0, outer_bottom = 0;
    float rounding = 8;
    float stroke = 1.5f;
    ImU32 stroke_colour = IM_COL32(45, 45, 50, 255);
    ImU32 fill = IM_COL32(25, 25, 30, 255);

    // The same inset and margins on the left and right, and on top and bottom.
    static FrameStyle symmetric(ImVec2 outer, ImVec2 inner, float rounding, float stroke, ImU32 stroke_colour,
                                ImU32 fill) {
        return {inner.x, inner.x, inner.y,  inner.y, outer.x,       outer.x,
                outer.y, outer.y, rounding, stroke,  stroke_colour, fill};
    }
};

// The group frame of the radio views in the theme's colours for
// non-interactive widgets.
FrameStyle view_group_frame(Theme theme);

// The plain framed group of the tool windows: the same colours, a thin
// outline, small corners and 6 points of inner margin.
FrameStyle tool_group_frame(Theme theme);

// The outline colour of non-interactive widgets (separator lines).
ImU32 separator_colour(Theme theme);
// Text colours chosen for the dark frames keep their contrast on the Light
// theme's pale frames: light ones are drawn at half their brightness there.
ImU32 on_frame(Theme theme, ImU32 dark_theme_colour);

// A colour written premultiplied, for ImGui's straight-alpha blending.
ImU32 premul(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// RAII: the content between construction and destruction lies inside the
// frame. width is the frame's outer width (outline included, inset
// excluded); the content region is narrowed to the inside so that available
// widths and right alignment see the frame.
class FramedGroup {
public:
    FramedGroup(const FrameStyle &style, float width);
    ~FramedGroup();
    FramedGroup(const FramedGroup &) = delete;
    FramedGroup &operator=(const FramedGroup &) = delete;

    float inner_width() const { return inner_width_; }
    // Screen rectangle of the outline, known once the group has ended.
    ImVec2 min() const { return min_; }
    ImVec2 max() const { return max_; }
    void end();

private:
    FrameStyle style_;
    ImDrawListSplitter *splitter_; // one of the kept splitters, given back at the end
    ImVec2 start_{}, min_{}, max_{};
    float inner_width_ = 0;
    float saved_content_max_ = 0, saved_work_max_ = 0;
    bool ended_ = false;
};

// RAII: a font of the family at exactly `size` points (the nearest baked size,
// scaled when it differs).
class TextFont {
public:
    TextFont(plat::gui::FontFamily family, float size);
    ~TextFont();
    TextFont(const TextFont &) = delete;
    TextFont &operator=(const TextFont &) = delete;

private:
    ImFont *font_;
    float saved_scale_;
};

// One line of text in a colour and font.
void colored_text(std::string_view text, ImU32 colour, float size = 0,
                  plat::gui::FontFamily family = plat::gui::FontFamily::Sans);
// Width of a text in a font.
float text_width(std::string_view text, float size, plat::gui::FontFamily family = plat::gui::FontFamily::Sans);

// Vertical space of exactly `points` (the item spacing is not added).
void vspace(float points);
// A horizontal line across `width` with `spacing` points shared above and below.
void view_separator(float width, float spacing, ImU32 colour);
// Moves the cursor so that an item of width w is centred in a region of
// width region starting at the current line's left edge.
void centre_next(float w, float region);
// The pointing-hand cursor while the last item is hovered.
void hand_cursor_on_hover();

// RAII: a vertical scroll area as high as its content, at most max_height.
// The content height is measured at the end and used from the next frame.
class BoundedScroll {
public:
    // max_height is also held to the height left in the window minus reserve.
    BoundedScroll(const char *id, float max_height, float reserve = 0);
    ~BoundedScroll();
    BoundedScroll(const BoundedScroll &) = delete;
    BoundedScroll &operator=(const BoundedScroll &) = delete;
    // The measured height differs from the one drawn, or the scroll bar
    // came or went: the next frames lay the area out anew, and the window
    // must draw them for what it shows to settle.
    bool resized() const { return resized_; }
    void end();

private:
    ImGuiStorage *parent_storage_;
    ImGuiID id_;
    float max_height_, drawn_height_;
    bool resized_ = false, ended_ = false;
};

// The desk's selectable button, its place recorded under probe (probe.index
// when index >= 0) for the widget tests.
bool view_button(std::string_view label, bool selected, float width, float height, const char *probe, int index = -1);

// A single-line text field (width 0: the toolkit's default) that edits the
// display form of value, so emoji show as their glyphs and come back as
// they were; true when the text changed.
bool text_field(const char *id, std::string &value, float width = 0);

// One entry of an open combo or list. The text is painted, never read as a
// label or a format, so any stored text shows as it is.
bool text_choice(std::string_view text, bool selected, int index);

// The text as a tooltip while the last item is hovered.
void item_tooltip(std::string_view text);

// Default font size of the windows (the theme's body text).
float default_text_size();

} // namespace orvalis
