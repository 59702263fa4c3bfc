/*
 * Draws the clock window: a UTC row and a civil time row, each with its date centred below.
 * show_clock_body refreshes the shared cache for the current second, and show_clock lays out its
 * texts in the colours of the selected theme. The cache lock covers both steps, and a repaint is
 * requested at the end so that the seconds advance without input.
 */
#include "gui/app/app.hpp"
#include "gui/view/civil_clock.hpp"
#include "gui/view/probable_stations.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;
using namespace std::chrono_literals;

namespace {

struct ClockColours {
    ImU32 caption, utc, civil;
};

ClockColours clock_colours(Theme theme) {
    if (theme == Theme::Light)
        return {IM_COL32(80, 80, 85, 255), IM_COL32(13, 71, 161, 255), IM_COL32(46, 125, 50, 255)};
    return {IM_COL32(220, 220, 220, 255), IM_COL32(100, 200, 255, 255), IM_COL32(0, 230, 118, 255)};
}

void clock_time_label(const std::string &time, ImU32 colour) {
    colored_text(time, colour, 22, FontFamily::SansBold);
}

// Caption at the left, time flush right 10 points from the edge, both
// centred on the row.
void clock_time_row(const char *caption, const std::string &time, ImU32 caption_colour, ImU32 time_colour) {
    // The left edge and width are read before anything is drawn, since drawing the caption moves
    // the cursor and shrinks the space left.
    const float left = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    const float row_y = ImGui::GetCursorPosY();
    float caption_h, time_h;
    {
        // Each height is measured with the font and size that later draw the text. A size changed
        // here must change in the drawing and text_width calls too, or the row loses its
        // alignment.
        TextFont f(FontFamily::SansBold, 16);
        caption_h = ImGui::GetTextLineHeight();
    }
    {
        TextFont f(FontFamily::SansBold, 22);
        time_h = ImGui::GetTextLineHeight();
    }
    const float row_h = std::max(caption_h, time_h);
    ImGui::SetCursorPos({left + 10, row_y + (row_h - caption_h) / 2});
    colored_text(caption, caption_colour, 16, FontFamily::SansBold);
    ImGui::SameLine();
    const float tw = text_width(time, 22, FontFamily::SansBold);
    // With left 8, width 200 and a time 80 wide, the time starts at 118 and ends 10 before the
    // edge. In a narrow window the maximum keeps it after the caption instead of over it. The
    // vertical position is set again because SameLine returns to the caption's own offset.
    ImGui::SetCursorPos({std::max(ImGui::GetCursorPosX(), left + width - 10 - tw), row_y + (row_h - time_h) / 2});
    clock_time_label(time, time_colour);
}

void centred_label(const std::string &text, ImU32 colour, float size) {
    centre_next(text_width(text, size), ImGui::GetContentRegionAvail().x);
    colored_text(text, colour, size);
}

void show_clock(const ClockTexts &c, const ClockColours &col, Theme theme) {
    const ImU32 date_colour = on_frame(theme, IM_COL32(160, 160, 160, 255));
    vspace(8);
    clock_time_row("UTC :", c.utc_time, col.caption, col.utc);
    centred_label("Date UTC : " + c.utc_date, date_colour, 11);
    vspace(4);
    view_separator(ImGui::GetContentRegionAvail().x, 6, separator_colour(theme));
    vspace(4);
    // The caption follows the same flag that chose the offset of civil_time, so label and time
    // agree.
    clock_time_row(c.summer ? "CEST (UTC+2) :" : "CET (UTC+1) :", c.civil_time, col.caption, col.civil);
    centred_label("Date Locale : " + c.civil_date, date_colour, 11);
}

} // namespace

void show_clock_body(App &app, plat::gui::Frame &frame) {
    const Theme theme = app.windows.selected_theme;
    ClockCache &cache = clock_cache();
    {
        // Held through the drawing as well, because show_clock reads the cached strings by
        // reference and a refresh elsewhere would replace them.
        std::lock_guard<std::mutex> lock(cache.lock);
        cache.refresh(unix_seconds_now());
        show_clock(cache.texts, clock_colours(theme), theme);
    }
    // Four requests a second keep a new second from showing much late, while the frames in between
    // reuse the cached texts.
    frame.request_repaint_after(250ms);
}

} // namespace orvalis
