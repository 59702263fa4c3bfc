/*
 * Draws the VFO window from top to bottom and passes its clicks, drags, wheel and keys on as
 * actions on App. The two VFO panels, the digits, the knob and the mode buttons stand in one outer
 * frame, with the transmit row below it. The pointer test needs that frame's final rectangle, so
 * it comes after the frame is closed, and the readout blinks by the result stored in the previous
 * frame. Wheel and keys are handled last, so what they change is seen in the next frame, which is
 * requested when needed.
 */
#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view/tuning.hpp"
#include "gui/view/view_actions.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/frame.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;
using namespace std::chrono_literals;

namespace {

// Greatest width inside the outer frame; a wider window leaves equal margins on both sides.
constexpr float kVfoContentWidth = 400;
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kGrey = IM_COL32(160, 160, 160, 255);

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

void draw_vfo_led(bool on) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Shapes on the draw list take no room in the layout, so this item reserves the 12 x 12 points
    // they cover.
    ImGui::Dummy({12, 12});
    const ImVec2 c{p.x + 6, p.y + 6};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (on) {
        dl->AddCircleFilled(c, 5.5f, premul(0, 99, 47, 40));
        dl->AddCircleFilled(c, 3.5f, IM_COL32(0, 230, 118, 255));
    } else {
        dl->AddCircleFilled(c, 3.5f, IM_COL32(80, 80, 85, 255));
    }
    // Drawn last so that the rim lies over the filled dot.
    dl->AddCircle(c, 3.5f, IM_COL32(30, 30, 35, 255), 0, 1.0f);
}

// Places the next item of height h centred in a row that starts at row_y
// and is row_h high.
void centre_in_row(float row_y, float row_h, float h) {
    // SameLine puts the cursor back at the height of the previous item, so each item of a row
    // needs this call after it. A 12 point item in a 20 point row starts 4 points down.
    ImGui::SetCursorPosY(row_y + (row_h - h) / 2);
}

float line_height(float size, FontFamily family = FontFamily::Sans) {
    // Must exist while the height is read, because GetTextLineHeight measures the current font.
    TextFont f(family, size);
    return ImGui::GetTextLineHeight();
}

// One VFO panel; a click on its activate button asks for its selection.
void vfo_panel(App &app, uint8_t vfo, float width, std::optional<uint8_t> &select) {
    const auto &r = app.radio;
    const bool active = r.vfo_b() == (vfo != 0);
    const FrameStyle st =
        FrameStyle::symmetric({8, 6}, {8, 6}, 4, 1, active ? IM_COL32(0, 230, 118, 255) : IM_COL32(45, 45, 50, 255),
                              active ? IM_COL32(33, 33, 38, 255) : IM_COL32(18, 18, 22, 255));
    // Both panels can hold a button with the same label; the VFO number in the id stack keeps
    // their ImGui ids apart.
    ImGui::PushID(vfo);
    FramedGroup g(st, width - 16);

    const VfoLine line = vfo_line(app, vfo);

    // The height of an ImGui button, so that the texts are centred against the activate button at
    // the row's end.
    const float row_h = ImGui::GetFrameHeight();
    const float row_y = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    centre_in_row(row_y, row_h, 12);
    draw_vfo_led(active);
    ImGui::SameLine(0, 2);
    centre_in_row(row_y, row_h, line_height(12));
    colored_text(t(app, vfo ? "lbl_vfo_b" : "lbl_vfo_a"), active ? kWhite : kGrey, 12);
    ImGui::SameLine(0, 6);
    centre_in_row(row_y, row_h, line_height(13, FontFamily::Mono));
    colored_text(line.frequency, kWhite, 13, FontFamily::Mono);
    ImGui::SameLine();
    centre_in_row(row_y, row_h, line_height(10));
    colored_text(line.mode_filter, kGrey, 10);
    ImGui::SameLine();
    const float right = left + g.inner_width();
    if (active) {
        const char *lbl = t(app, "lbl_active");
        // Right-aligned while there is room; in a narrow panel the label follows the mode text and
        // does not cover it.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - text_width(lbl, 10)));
        centre_in_row(row_y, row_h, line_height(10));
        colored_text(lbl, IM_COL32(0, 255, 0, 255), 10);
    } else {
        const std::string lbl = plat::gui::text(t(app, "btn_activate"));
        // The button's width has to be known before it is drawn, so ImGui's own sum is repeated
        // here: the text plus the padding on both sides.
        const float w = ImGui::CalcTextSize(lbl.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
        ImGui::SetCursorPosY(row_y);
        // Just noted here. The selection changes after both panels are drawn, so one frame never
        // shows them in different states.
        if (ImGui::Button(lbl.c_str())) select = vfo;
        probe_item("vfo.activate", vfo);
    }
    g.end();
    ImGui::PopID();
}

void frequency_readout(App &app, float width, double gui_time) {
    auto &r = app.radio;
    // Tighter above and below than the rest of the look (8 and 14 points in
    // place of 18 and 18), so that the transmit row fits the smallest window.
    const FrameStyle st =
        FrameStyle::symmetric({14, 8}, {14, 14}, 6, 3, IM_COL32(40, 40, 45, 255), IM_COL32(5, 12, 8, 255));
    FramedGroup g(st, width - 28);

    // Taken once, so that the measuring pass, the drawing pass and the clicked position all refer
    // to the same digits.
    const ReadoutDigits rd = readout_digits(r.active().frequency, r.vfo_step);
    const bool dark = step_digit_dark(app.windows.vfo_hovered, gui_time);
    constexpr ImU32 kDigit = IM_COL32(120, 255, 180, 255);
    constexpr ImU32 kStep = IM_COL32(255, 235, 59, 255);
    constexpr ImU32 kStepDark = IM_COL32(30, 45, 35, 255);

    float total = 0;
    {
        TextFont f(FontFamily::Sans, 36);
        for (size_t p = 0; p < rd.digits.size(); ++p) {
            if (rd.point_before(p)) total += ImGui::CalcTextSize(".").x + 1;
            // Each digit counts as wide as a zero, so the centred start depends on how many digits
            // there are and not on their values. The extra point is the item spacing pushed below
            // and must change with it.
            total += ImGui::CalcTextSize("0").x + 1;
        }
    }
    total += text_width(" MHz", 22);
    centre_next(total, g.inner_width());

    const float row_h = line_height(36);
    const float row_y = ImGui::GetCursorPosY();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {1, ImGui::GetStyle().ItemSpacing.y});
    std::optional<size_t> clicked;
    // A SameLine before the first item would join the readout to whatever was drawn before it and
    // lose the centred start.
    bool first = true;
    for (size_t p = 0; p < rd.digits.size(); ++p) {
        if (rd.point_before(p)) {
            if (!first) ImGui::SameLine();
            ImGui::SetCursorPosY(row_y);
            colored_text(".", kDigit, 36);
            first = false;
        }
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::SetCursorPosY(row_y);
        // A step position of -1 matches no digit, so then none is highlighted.
        const bool is_step = static_cast<int>(p) == rd.step_position;
        const char digit[2] = {rd.digits[p], 0};
        colored_text(digit, is_step ? (dark ? kStepDark : kStep) : kDigit, 36);
        hand_cursor_on_hover();
        probe_item("vfo.digit", static_cast<int>(p));
        // Asks about the item submitted last, so no other item may come between the digit's text
        // and this test.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) clicked = p;
    }
    ImGui::SameLine();
    centre_in_row(row_y, row_h, line_height(22));
    colored_text(" MHz", IM_COL32(80, 180, 120, 255), 22);
    ImGui::PopStyleVar();
    g.end();
    // Applied after the loop, so the highlight does not jump halfway through the digits. The step
    // line that show_vfo_body draws next already names the new step. A click on the fifth of eight
    // digits picks 1 kHz.
    if (clicked) r.vfo_step = step_for_digit(rd.digits.size(), *clicked);
}

void tuning_knob(App &app, float region) {
    centre_next(120, region);
    // Read before the button moves the cursor on; the knob is painted around the middle of this
    // 120 x 100 area.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Gives the painted knob an item that can be held: it stays active until the mouse button is
    // let go, even when the pointer leaves it, so a long drag goes on turning.
    ImGui::InvisibleButton("knob", {120, 100});
    probe_item("vfo.knob");
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemActive()) {
        // Movement since the last frame; turn_knob adds up the small pieces until they make a
        // whole step.
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        turn_knob(app, d.x, d.y);
    }
    const ImVec2 c{p.x + 60, p.y + 50};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, 50, IM_COL32(15, 15, 18, 255), 64);
    dl->AddCircleFilled(c, 48, IM_COL32(45, 45, 48, 255), 64);
    dl->AddCircle(c, 44, IM_COL32(30, 30, 35, 255), 64, 1.5f);
    dl->AddCircle(c, 40, IM_COL32(55, 55, 58, 255), 64, 1.0f);
    dl->AddCircleFilled(c, 38, IM_COL32(25, 25, 28, 255), 64);
    // Read after turn_knob, so the dimple already shows this frame's drag. Screen y grows
    // downwards, so 0 points right and a growing angle turns clockwise.
    const float a = app.windows.knob_angle;
    const ImVec2 dimple{c.x + 33 * std::cos(a), c.y + 33 * std::sin(a)};
    dl->AddCircleFilled(dimple, 7, IM_COL32(10, 10, 12, 255), 24);
    dl->AddCircle(dimple, 7, IM_COL32(85, 85, 90, 255), 24, 1.5f);
}

template <class F> void button_row(float width, float height, float gap, F &&buttons) {
    // Only the horizontal spacing is replaced; the vertical one is passed through as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {gap, ImGui::GetStyle().ItemSpacing.y});
    // 12 points come off whatever the gap is, so buttons are equally wide in every row of the same
    // width. At a gap of 6 the three buttons and two gaps fill the width exactly.
    buttons((width - 12) / 3, height);
    ImGui::PopStyleVar();
}

void mode_button(App &app, const char *label, Mode m, float w, float h) {
    if (view_button(label, app.radio.active().mode == m, w, h, "vfo.mode", static_cast<int>(m))) set_vfo_mode(app, m);
}

void transmit_row(App &app, float width) {
    auto &r = app.radio;
    // One reading serves both the label and the lit state, so they cannot disagree.
    const TransmitShown shown = transmit_shown(app);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, ImGui::GetStyle().ItemSpacing.y});
    // 76 is the lock button's 70 plus the gap of 6: a row of 400 leaves 324. The floor of 10 keeps
    // the width positive in a very narrow window. ImGui does not display what follows ##, but
    // counts it in the id.
    if (view_button(std::string(t(app, shown.label_key)) + "##tx", shown.transmitting, std::max(10.0f, width - 76), 32,
                    "vfo.tx"))
        toggle_ptt_button(app);
    ImGui::SameLine();
    if (view_button(std::string(t(app, r.tx_lock ? "lbl_lock_on" : "lbl_lock_off")) + "##lock", r.tx_lock, 70, 32,
                    "vfo.lock"))
        toggle_tx_lock(app);
    ImGui::PopStyleVar();
}

} // namespace

void show_vfo_body(App &app, plat::gui::Frame &frame) {
    // The spacing of the original look, one point tighter than ImGui's.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 3});
    const float avail = ImGui::GetContentRegionAvail().x;
    const FrameStyle outer_style = view_group_frame(app.windows.selected_theme);
    // With 500 points available and insets of 10 on each side, the frame is 420 wide and starts 40
    // points in.
    const float width = std::min(avail, kVfoContentWidth + outer_style.inner_left + outer_style.inner_right);
    const float left = ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2);
    ImGui::SetCursorPosX(left);

    std::optional<uint8_t> select;
    FramedGroup outer(outer_style, width);
    const float inner = outer.inner_width();
    {
        const char *title = t(app, "lbl_double_vfo_status");
        centre_next(text_width(title, default_text_size()), inner);
        colored_text(title, on_frame(app.windows.selected_theme, IM_COL32(220, 220, 220, 255)));
    }
    vspace(5);
    vfo_panel(app, 0, inner, select);
    vspace(4);
    vfo_panel(app, 1, inner, select);
    vspace(8);
    frequency_readout(app, inner, ImGui::GetTime());
    {
        const std::string step =
            std::string(t(app, "lbl_tuning_step")) + ": " + std::string(step_name(app.radio.vfo_step));
        centre_next(text_width(step, 11), inner);
        colored_text(step, on_frame(app.windows.selected_theme, IM_COL32(80, 180, 120, 255)), 11);
    }
    vspace(6); // 6 and 6 around the knob in place of 12 and 10, for the same reason
    tuning_knob(app, inner);
    vspace(6);
    view_separator(inner, 6, separator_colour(app.windows.selected_theme));
    button_row(inner, 22, 6, [&](float w, float h) {
        if (view_button("A / B", false, w, h, "vfo.swap")) swap_vfo(app);
        ImGui::SameLine();
        if (view_button("A = B", false, w, h, "vfo.equal")) equalize_vfo(app);
        ImGui::SameLine();
        if (view_button("SPLIT", app.radio.split_active, w, h, "vfo.split")) toggle_split(app);
    });
    vspace(8);
    view_separator(inner, 6, separator_colour(app.windows.selected_theme));
    {
        const char *cap = t(app, "lbl_mode_data");
        centre_next(text_width(cap, default_text_size()), inner);
        colored_text(cap, on_frame(app.windows.selected_theme, IM_COL32(100, 200, 255, 255)));
    }
    vspace(6);
    button_row(inner, 20, 4, [&](float w, float h) {
        mode_button(app, "LSB", Mode::Lsb, w, h);
        ImGui::SameLine();
        mode_button(app, "USB", Mode::Usb, w, h);
        ImGui::SameLine();
        mode_button(app, "CW", Mode::Cw, w, h);
    });
    vspace(6);
    button_row(inner, 20, 4, [&](float w, float h) {
        mode_button(app, "AM", Mode::Am, w, h);
        ImGui::SameLine();
        mode_button(app, "FM", Mode::Fm, w, h);
        ImGui::SameLine();
        if (view_button("DATA (D)", app.radio.active().is_data_mode, w, h, "vfo.data")) toggle_data_mode(app);
    });
    // Closed before min() and max() are used below for the pointer test.
    outer.end();
    probe_item("vfo.frame");

    const auto &facts = frame.facts();
    // The last argument turns off clipping to the visible region, so pointer_over is what confines
    // the test to this window.
    const bool hovered = facts.pointer_over && ImGui::IsMouseHoveringRect(outer.min(), outer.max(), false);
    // Kept for the next frame's frequency_readout, which runs before this test.
    app.windows.vfo_hovered = hovered;
    if (select) select_vfo(app, *select);
    vspace(10);
    // A new line starts at the window's left edge, so the frame's offset is set again to line the
    // transmit row up with it.
    ImGui::SetCursorPosX(left);
    transmit_row(app, width);
    ImGui::PopStyleVar();

    // Over the transmit row hovered is false while pointer_over can be true: there the wheel and
    // arrows do not tune, but Space still works.
    const InputEffect fx = handle_vfo_input(app, facts, {hovered, facts.pointer_over});
    // Shorter than the 250 ms that the step digit stays dark or lit, so the blinking goes on
    // without any input.
    if (fx.repaint_soon) frame.request_repaint_after(100ms);
    if (fx.repaint_now) frame.request_repaint();
}

} // namespace orvalis
