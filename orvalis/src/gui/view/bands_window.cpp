/*
 * Draws the bands window afresh for each frame: an upper group with the tab row and the chosen
 * tab, and a lower group with memories and stations near the radio's frequency. The App object
 * carries the state between frames, such as the chosen tab, the search text and the station lists.
 * Band buttons act as soon as they are clicked. The row lists instead note the click, finish
 * drawing, and then tune through set_frequency_and_mode or apply_memory, because tuning can
 * rebuild the lists being walked. A search in the EiBi tab also fills the station list of the
 * lower group.
 */
#include "database/memories_db.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/translations.hpp"
#include "gui/view/band_plan.hpp"
#include "gui/view/eibi_download_view.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/probable_stations.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view/view_widgets.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/frame.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;
using namespace std::chrono_literals;

namespace {

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}
Theme theme(const App &app) {
    return app.windows.selected_theme;
}

// ---- tab row -------------------------------------------------------------

void bands_tab_selector(App &app) {
    const std::string bands =
        std::string(t(app, "tab_bands")) + " " +
        (frequency_in_shown_band(app.radio.active().frequency, app.link.in_use().selected_radio) ? "★" : "");
    const std::string labels[3] = {bands, t(app, "tab_mem"), t(app, "tab_eibi")};
    // Right edge in window coordinates, the same ones that GetCursorPosX uses. It is taken before
    // the loop because the cursor moves with each tab.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    for (uint8_t i = 0; i < 3; ++i) {
        // ImGui does not show what follows ##, but it counts toward the id, so tabs stay distinct
        // even if two translations are equal.
        const std::string shown = plat::gui::text(labels[i]) + "##tab" + std::to_string(i);
        const float w = ImGui::CalcTextSize(shown.c_str(), nullptr, true).x;
        if (i > 0) {
            ImGui::SameLine();
            if (ImGui::GetCursorPosX() + w > right) ImGui::NewLine(); // wraps when narrow
        }
        // Kept in a variable because the click below changes bands_tab; testing the field again
        // would unbalance the push and pop of the colour.
        const bool selected = app.windows.bands_tab == i;
        // The selected tab's text in the selection's own text colour (black on the accent).
        if (selected) ImGui::PushStyleColor(ImGuiCol_Text, im_color(current_theme().selection_outline));
        // The explicit width is needed since a Selectable otherwise takes the rest of the line and
        // leaves no room for the next tab.
        if (ImGui::Selectable(shown.c_str(), selected, 0, {w, 0})) app.windows.bands_tab = i;
        if (selected) ImGui::PopStyleColor();
        probe_item("tab", i);
    }
}

// ---- bands tab -----------------------------------------------------------

void band_heading(const App &app, BandGroup g, ImU32 colour) {
    colored_text(t(app, band_group_heading(g)), on_frame(theme(app), colour), 0, FontFamily::SansBold);
    vspace(4);
}

void band_row(App &app, size_t first, size_t count, float w) {
    for (size_t i = first; i < first + count; ++i) {
        // i is the position in the whole table, not in the row, so the number given to view_button
        // differs for each button.
        const BandButton &b = kBandButtons[i];
        if (i > first) ImGui::SameLine();
        // Acts at once: the buttons after a clicked one see the new frequency.
        if (view_button(b.label, b.contains(app.radio.active().frequency), w, 22, "band", static_cast<int>(i)))
            set_frequency_and_mode(app, b.click_hz, b.mode);
    }
}

void group_gap(const App &app, float width) {
    vspace(10);
    view_separator(width, 6, separator_colour(theme(app)));
    vspace(6);
}

void bands_tab(App &app) {
    const float W = ImGui::GetContentRegionAvail().x;
    // Horizontal gaps of 6 are what the widths below count on, so the style stays pushed until the
    // last row is drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, ImGui::GetStyle().ItemSpacing.y});
    // Five buttons leave four gaps, 24 in all: a W of 400 gives 376 / 5 - 1 = 74.2. The other two
    // rows subtract 12 and 6 for their gaps. The small extra deduction keeps a row just inside W,
    // and the floor of 10 keeps the size positive in a very narrow window.
    const float w5 = std::max((W - 24) / 5 - 1, 10.0f);
    const float w3 = std::max((W - 12) / 3 - 1.5f, 10.0f);
    const float w2 = std::max((W - 6) * 0.5f - 1.5f, 10.0f);
    band_heading(app, BandGroup::Hf, IM_COL32(100, 200, 255, 255));
    band_row(app, 0, 5, w5);
    vspace(6);
    band_row(app, 5, 5, w5);
    // Without this group the table entries 10 to 12 are skipped; the rows below keep their fixed
    // indices.
    if (model_has_vhf_uhf(app.link.in_use().selected_radio)) {
        group_gap(app, W);
        band_heading(app, BandGroup::VhfUhf, IM_COL32(0, 230, 118, 255));
        band_row(app, 10, 3, w3);
    }
    group_gap(app, W);
    band_heading(app, BandGroup::CbPirate, IM_COL32(255, 200, 100, 255));
    band_row(app, 13, 3, w3);
    vspace(6);
    band_row(app, 16, 2, w2);
    ImGui::PopStyleVar();
}

// ---- rows ------------------------------------------------------------------

// A click-sensing slot of the full width (or `width`) and 24 points; its
// background is painted by the caller from the returned rectangle.
struct Slot {
    ImVec2 min, max;
    bool hovered = false, clicked = false;
};
Slot row_slot(const char *id, float width) {
    Slot s;
    s.min = ImGui::GetCursorScreenPos();
    // ImGui does not accept a width of 0 and measures a negative one from the right edge, so the
    // width is at least 1. The queries that follow refer to the last item and must stay directly
    // behind this call.
    ImGui::InvisibleButton(id, {std::max(width, 1.0f), 24});
    s.max = ImGui::GetItemRectMax();
    s.hovered = ImGui::IsItemHovered();
    // True on the press of the button, not on its release.
    s.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    return s;
}

// Texts drawn left to right, vertically centred in the slot.
class SlotTexts {
public:
    // Texts start 6 from the left edge, and add moves on by the text's width plus 8: in a slot
    // starting at x = 100, a first text 30 wide puts the next at 144.
    explicit SlotTexts(const Slot &s) : s_(s), x_(s.min.x + 6) {}
    void add(std::string_view text, ImU32 colour, float size, FontFamily family) {
        // Set before measuring, so that the size and the drawing use the same font.
        TextFont f(family, size);
        const std::string shown = plat::gui::text(text);
        const ImVec2 sz = ImGui::CalcTextSize(shown.c_str());
        const float y = s_.min.y + (s_.max.y - s_.min.y - sz.y) / 2;
        ImDrawList *dl = ImGui::GetWindowDrawList();
        // Cuts a long text at the slot's edge, which keeps it off the search button to the right
        // of a nearby row.
        dl->PushClipRect(s_.min, s_.max, true);
        dl->AddText({x_, y}, colour, shown.c_str());
        dl->PopClipRect();
        x_ += sz.x + 8;
    }

private:
    Slot s_;
    float x_;
};

// The draw list paints in the order of the calls, so a slot's background must be added before its
// texts.
void fill_slot(const Slot &s, ImU32 colour) {
    ImGui::GetWindowDrawList()->AddRectFilled(s.min, s.max, colour, 4);
}
void outline_slot(const Slot &s, ImU32 colour) {
    ImGui::GetWindowDrawList()->AddRect(s.min, s.max, colour, 4, 0, 1);
}
void hover_look(const Slot &s) {
    if (!s.hovered) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    fill_slot(s, premul(61, 61, 61, 12));
}

// ---- memories tab -----------------------------------------------------------

void memories_tab(App &app) {
    const auto &mem = app.lists.memories;
    if (mem.empty()) {
        plat::gui::show_text(t(app, "status_no_memories"));
        return;
    }
    // Holds the position in mem, which stays unique across the category headings; the PushID below
    // relies on the same.
    std::optional<size_t> clicked;
    const float width = ImGui::GetContentRegionAvail().x;
    for (const std::string &cat : memory_categories(mem)) {
        colored_text(cat, on_frame(theme(app), IM_COL32(255, 200, 100, 255)), 0, FontFamily::SansBold);
        // The whole list is scanned once per category, which keeps the memories of a category in
        // their stored order.
        for (size_t i = 0; i < mem.size(); ++i) {
            const MemoryEntry &m = mem[i];
            if (m.category != cat) continue;
            ImGui::PushID(static_cast<int>(i));
            const Slot s = row_slot("mem", width);
            probe_item("mem.row", static_cast<int>(i));
            // The limit is inclusive: a radio at 7'101'000 still highlights a memory at 7'100'000.
            // A highlighted row shows no hover look but can be clicked all the same.
            if (frequency_distance(app.radio.active().frequency, m.frequency) <= kMemoryHighlightHz)
                fill_slot(s, premul(14, 50, 16, 40));
            else
                hover_look(s);
            SlotTexts tx(s);
            tx.add("[" + std::string(mode_text(m.mode)) + "]", IM_COL32(96, 96, 96, 255), 10, FontFamily::Sans);
            tx.add(mhz_text(m.frequency), on_frame(theme(app), IM_COL32(240, 240, 240, 255)), default_text_size(),
                   FontFamily::SansBold);
            tx.add(m.name, on_frame(theme(app), IM_COL32(180, 180, 180, 255)), default_text_size(), FontFamily::Sans);
            if (s.clicked) clicked = i;
            ImGui::PopID();
        }
    }
    if (clicked) {
        const MemoryEntry m = mem[*clicked]; // the call rebuilds lists
        apply_memory(app, m.frequency, m.mode, m.is_data, m.filter, m.preamp);
    }
}

// ---- EiBi tab ---------------------------------------------------------------

void spinner(float size, double time) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the space in the layout, as the arc is drawn directly into the draw list. It also
    // becomes the last item, from which eibi_download_button places its status text.
    ImGui::Dummy({size, size});
    const ImVec2 c{p.x + size / 2, p.y + size / 2};
    // The margin of 2 keeps the stroke, 2 thick, inside the reserved square: a size of 20 gives a
    // radius of 8.
    const float r = size / 2 - 2;
    // 6 radians per second make roughly one turn a second; the arc spans 4.2 radians, about two
    // thirds of a circle.
    const float start = static_cast<float>(time * 6.0);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

void run_search(App &app) {
    // Both lists are read for the frequency of this moment. The second one belongs to
    // probable_stations in the lower group.
    app.lists.eibi_search_results = eibi_lookup(app.lists.eibi_search_text, app.radio.active().frequency);
    app.lists.eibi_near_stations = eibi_stations_near(app.radio.active().frequency);
}

void eibi_download_button(App &app, plat::gui::Frame &frame) {
    EibiDownloadView &view = eibi_download_view();
    // While eibi_status_rx is set the spinner takes the button's place, so no second download can
    // be started from here.
    if (!app.link.eibi_status_rx) {
        const std::string lbl = plat::gui::text("📥 " + std::string(t(app, "btn_download"))) + "##eibi_dl";
        if (ImGui::Button(lbl.c_str())) start_eibi_download_view(app, view, frame.repaint_handle());
        probe_item("eibi.download");
    } else {
        spinner(ImGui::GetFrameHeight(), ImGui::GetTime());
        frame.request_repaint_after(50ms); // keeps the spinner turning
    }
    if (!view.last_text.empty()) {
        // Beside the button while it fits on one line there, else on a line
        // of its own, so a long error is not folded into a narrow column.
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // GetContentRegionMax is relative to the window and GetItemRectMax to the screen, hence
        // the window position. With a region end of 300, a window at 50 and the button ending at
        // 170, 180 remain.
        const float beside = ImGui::GetContentRegionMax().x - ImGui::GetItemRectMax().x + ImGui::GetWindowPos().x;
        if (plat::gui::text_width(view.last_text) + spacing <= beside) ImGui::SameLine();
        ImGui::PushTextWrapPos(0);
        plat::gui::show_text(view.last_text);
        probe_item("eibi.status");
        ImGui::PopTextWrapPos();
    }
}

void eibi_search_box(App &app) {
    ImGui::SetNextItemWidth(120);
    const std::string hint = plat::gui::text(t(app, "hint_search"));
    // With this flag the call reports Enter and not each edit, so typing alone starts no search.
    // The text itself is edited in place.
    const bool enter = ImGui::InputTextWithHint("##eibi_search", hint.c_str(), &app.lists.eibi_search_text,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // Evaluated on its own line so that the button is drawn on the frame in which Enter is pressed
    // too.
    const bool button = ImGui::Button(plat::gui::label("🔍"));
    probe_item("eibi.search");
    if (enter || button) run_search(app);
}

void eibi_tab(App &app, plat::gui::Frame &frame) {
    // Drawn before the rows, so the results of a search started in this frame are already listed
    // below.
    eibi_download_button(app, frame);
    eibi_search_box(app);
    std::optional<size_t> clicked;
    const float width = ImGui::GetContentRegionAvail().x;
    const auto &rows = app.lists.eibi_search_results;
    for (size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const Slot s = row_slot("eibi", width);
        probe_item("eibi.row", static_cast<int>(i));
        hover_look(s);
        SlotTexts tx(s);
        tx.add(mhz_text(rows[i].frequency), on_frame(theme(app), IM_COL32(240, 240, 240, 255)), default_text_size(),
               FontFamily::SansBold);
        tx.add(rows[i].station, on_frame(theme(app), IM_COL32(180, 180, 180, 255)), 11, FontFamily::Sans);
        if (s.clicked) clicked = i;
        ImGui::PopID();
    }
    if (clicked) set_frequency_and_mode(app, rows[*clicked].frequency, Mode::Am);
}

void show_bands_list(App &app, plat::gui::Frame &frame, float width) {
    bands_tab_selector(app);
    view_separator(width, 6, separator_colour(theme(app)));
    // Leaves the probable-stations frame room for its heading and two rows.
    BoundedScroll scroll("bands_tab_content", 240, 12 + 10 + 110);
    // Any value other than 1 and 2 shows the bands.
    switch (app.windows.bands_tab) {
    case 1: memories_tab(app); break;
    case 2: eibi_tab(app, frame); break;
    default: bands_tab(app); break;
    }
    scroll.end();
    if (scroll.resized()) frame.request_repaint();
}

// ---- probable stations ----------------------------------------------------------

bool web_search_button(const App &app, std::string_view name, uint64_t hz, int search_index) {
    // Every row uses the same label, so the caller must have pushed an id of its own for the row.
    const bool clicked = ImGui::Button(plat::gui::label("ℹ"));
    probe_item("near.search", search_index);
    // The translation passes through %s, so a percent sign in it is not read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", plat::gui::label(t(app, "tooltip_google_search")));
    if (clicked) {
        const auto st = desk_services().open_url(web_search_url(name, hz));
        if (!st) desk_error(st.error().text);
    }
    return clicked;
}

// The row's web search button at the right of its slot.
void row_search_button(const App &app, std::string_view name, uint64_t hz, const Slot &s, int index) {
    ImGui::SameLine();
    const float bw = ImGui::GetFrameHeight();
    // Centres the button in the strip of 32 by 24 that the row left free beside its slot. A frame
    // height of 20 puts it 6 to the right of the slot and 2 below its top.
    ImGui::SetCursorScreenPos({s.max.x + (32 - bw) / 2, s.min.y + (24 - ImGui::GetFrameHeight()) / 2});
    web_search_button(app, name, hz, index);
    // Returns to the left edge under the slot for the next row. The empty Dummy submits an item
    // there, since ImGui does not extend the window's content for a cursor move alone.
    ImGui::SetCursorScreenPos({s.min.x, s.max.y});
    ImGui::Dummy({0, 0});
}

bool nearby_memory_row(const App &app, const MemoryEntry &m, float width, int index) {
    // The 32 left over hold the search button. As it lies outside the slot, a click on it does not
    // count as a click on the row.
    const Slot s = row_slot("near_mem", width - 32);
    probe_item("near.row", index);
    if (s.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        fill_slot(s, premul(56, 56, 56, 10));
    }
    fill_slot(s, premul(25, 60, 79, 20));
    outline_slot(s, premul(69, 142, 182, 120));
    SlotTexts tx(s);
    tx.add("★ MEM", on_frame(theme(app), IM_COL32(100, 200, 255, 255)), 10, FontFamily::SansBold);
    tx.add(mhz_text(m.frequency), on_frame(theme(app), IM_COL32(240, 240, 240, 255)), default_text_size(),
           FontFamily::SansBold);
    tx.add(m.name, on_frame(theme(app), IM_COL32(180, 180, 180, 255)), 11, FontFamily::SansBold);
    row_search_button(app, m.name, m.frequency, s, index);
    return s.clicked;
}

bool nearby_station_row(const App &app, const EibiStation &st, int now_hhmm, float width, int index) {
    // Decides the background, the dot and the brightness of the name. A station on air keeps its
    // green look under the mouse, yet its click is reported like any other.
    const bool on = station_on_air(st.time, now_hhmm);
    const Slot s = row_slot("near_st", width - 32);
    probe_item("near.row", index);
    if (on) {
        fill_slot(s, premul(15, 53, 17, 45));
        outline_slot(s, premul(34, 97, 37, 150));
    } else if (s.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        fill_slot(s, premul(56, 56, 56, 10));
    }
    SlotTexts tx(s);
    if (on)
        tx.add("●", IM_COL32(0, 255, 0, 255), 10, FontFamily::Sans);
    else
        tx.add("○", IM_COL32(160, 160, 160, 255), 10, FontFamily::Sans);
    tx.add("[" + st.time + "]", on_frame(theme(app), IM_COL32(255, 255, 0, 255)), 10, FontFamily::Sans);
    tx.add(st.station, on_frame(theme(app), on ? IM_COL32(240, 240, 240, 255) : IM_COL32(120, 120, 120, 255)), 11,
           FontFamily::SansBold);
    row_search_button(app, st.station, st.frequency, s, index);
    return s.clicked;
}

void probable_stations(App &app, plat::gui::Frame &frame) {
    // Read once, so that the heading and the on-air test of each station refer to the same moment.
    const uint64_t now = unix_seconds_now();
    colored_text(std::string(t(app, "lbl_probable_stations")) + utc_heading_suffix(now),
                 on_frame(theme(app), IM_COL32(100, 200, 255, 255)), 0, FontFamily::SansBold);
    vspace(6);
    const auto near_mem = nearby_memories(app.lists.memories, app.radio.active().frequency);
    const auto &near_st = app.lists.eibi_near_stations;
    if (near_mem.empty() && near_st.empty()) {
        colored_text(t(app, "status_no_stations"), on_frame(theme(app), IM_COL32(160, 160, 160, 255)), 0,
                     FontFamily::SansItalic);
        return;
    }
    // Copies rather than pointers: the entries must outlive the rebuilding of the lists that
    // apply_memory causes.
    std::optional<MemoryEntry> mem_click;
    std::optional<EibiStation> st_click;
    BoundedScroll scroll("probable_stations", 280, 12);
    const float width = ImGui::GetContentRegionAvail().x;
    // Runs on through both loops, so ids and probe numbers do not repeat: with two memories and
    // three stations, the stations get 2, 3 and 4.
    int id = 0;
    for (const MemoryEntry *m : near_mem) {
        ImGui::PushID(id);
        // The row gets the number that was pushed as its id; the increment takes effect for the
        // next row.
        if (nearby_memory_row(app, *m, width, id++)) mem_click = *m;
        ImGui::PopID();
        vspace(4);
    }
    const int hhmm = utc_hhmm(now);
    for (const EibiStation &st : near_st) {
        ImGui::PushID(id);
        if (nearby_station_row(app, st, hhmm, width, id++)) st_click = st;
        ImGui::PopID();
        vspace(4);
    }
    scroll.end();
    probe_item("near.list");
    if (scroll.resized()) frame.request_repaint();
    // Tuning waits until the scroll area is closed and neither list is in use any more.
    if (mem_click)
        apply_memory(app, mem_click->frequency, mem_click->mode, mem_click->is_data, mem_click->filter,
                     mem_click->preamp);
    if (st_click) set_frequency_and_mode(app, st_click->frequency, Mode::Am);
}

} // namespace

void show_bands_body(App &app, plat::gui::Frame &frame) {
    // Polled ahead of the drawing, and a true result asks for a further frame.
    if (poll_eibi_download(app, eibi_download_view())) frame.request_repaint();
    const float w = ImGui::GetContentRegionAvail().x;
    const FrameStyle style = view_group_frame(theme(app));
    {
        // The block ends the group's lifetime before the gap, so the second group is a sibling and
        // not nested. The upper group comes first, so a band button clicked there already counts
        // when the lower one looks for nearby memories.
        FramedGroup g(style, w);
        show_bands_list(app, frame, g.inner_width());
    }
    vspace(10);
    {
        FramedGroup g(style, w);
        probable_stations(app, frame);
    }
}

} // namespace orvalis
