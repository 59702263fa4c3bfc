/*
 * Paints the root window as two undecorated ImGui windows, the bar on top and the title area
 * below. show_root_panels picks the bar's form by width; show_top_bar then lays out one row by
 * hand with a Row whose left and right edges move towards each other. Menu button, version and LED
 * come from the left, the button group from the right, and the status text goes last into what is
 * left between them. Clicks act at once, in the middle of the drawing, through the bar functions
 * or reset_window_layout.
 */
#include "gui/view_layout/root_bar.hpp"

#include "comm/link.hpp"
#include "gui/app/app.hpp"
#include "gui/app/labels.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/app/version.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/selectable_button.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/frame.hpp"
#include "platform/gui/text.hpp"

#include <cfloat>
#include <string>

namespace orvalis {

namespace {

constexpr float kRowHeight = 22.0f;
constexpr float kPanelMargin = 8.0f;
constexpr float kTopPanelHeight = kRowHeight + 2 * kPanelMargin;
// Compared with the content width, so the two 8 px margins come on top: a root window narrower
// than 166 px shows only the LED.
constexpr float kCompactThreshold = 150.0f;

// The draw list blends with straight alpha, so a colour written premultiplied has to be converted
// before it is packed.
ImU32 premultiplied(Rgba c) {
    return im_color(straight_from_premultiplied(c));
}

// Items of one row, laid out by hand so that the right-hand group can be
// added right to left.
struct Row {
    float top = 0;    // screen y of the row
    float left = 0;   // next free x from the left
    float right = 0;  // next free x from the right
    float gap = 8.0f; // item spacing
};

// Paints straight into the draw list: no ImGui item is made and the cursor stays put, so the
// caller must advance the row itself. The text is centred in height; 12 px text in the 22 px row
// starts 5 px down.
void text_at(float x, float top, const std::string &text, ImU32 color) {
    const char *s = plat::gui::label(text);
    const float h = ImGui::CalcTextSize(s).y;
    ImGui::GetWindowDrawList()->AddText({x, top + (kRowHeight - h) * 0.5f}, color, s);
}

float text_width(const std::string &text) {
    return plat::gui::text_width(text);
}

void separator_at(float x, float top) {
    ImGui::GetWindowDrawList()->AddLine({x, top + 2}, {x, top + kRowHeight - 2}, ImGui::GetColorU32(ImGuiCol_Separator),
                                        1.0f);
}

// Standard button of the right-hand group; returns true on a click.
bool button_from_right(Row &row, const std::string &text, const char *id) {
    const std::string label = plat::gui::text(text) + "##" + id;
    // The width is needed before the button exists, since its left edge is found by stepping back
    // from the right. The true argument leaves the "##" part out of the measure. With right at
    // 880, a width of 90 and a gap of 8, the button covers 790 to 880 and right ends at 782.
    const float w = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
    row.right -= w;
    ImGui::SetCursorScreenPos({row.right, row.top});
    const bool clicked = ImGui::Button(label.c_str(), {w, kRowHeight});
    row.right -= row.gap;
    return clicked;
}

// The button before has already moved right by one gap, so the line stands one gap from it; the
// second step leaves the same gap before the next item.
void separator_from_right(Row &row) {
    separator_at(row.right, row.top);
    row.right -= row.gap;
}

bool selectable_from_right(Row &row, const std::string &text, const char *id, bool selected, bool enabled) {
    row.right -= 85;
    ImGui::SetCursorScreenPos({row.right, row.top});
    // Begin and End must pair, which holds because enabled does not change in between. The
    // disabled state blocks the click and lowers the style alpha that selectable_button paints
    // with.
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = selectable_button(text + "##" + id, selected, 85, kRowHeight);
    if (!enabled) ImGui::EndDisabled();
    row.right -= row.gap;
    return clicked && enabled;
}

// The red layout-reset button.
bool panic_button(const App &app, Row &row) {
    constexpr float w = 90;
    row.right -= w;
    const ImVec2 min{row.right, row.top};
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton("##panic", {w, kRowHeight});
    probe_item("root.panic");
    // Hover refers to the last item submitted, so no other widget may come between the invisible
    // button and this query.
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImU32 fill = clicked   ? IM_COL32(154, 21, 21, 255)
                       : hovered ? IM_COL32(211, 47, 47, 255)
                                 : IM_COL32(183, 28, 28, 255);
    const ImVec2 max{min.x + w, min.y + kRowHeight};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, fill, 4.0f);
    dl->AddRect(min, max, premultiplied({110, 110, 110, 40}), 4.0f, 0, 1.0f);
    ImFont *font = plat::gui::font(plat::gui::FontFamily::Sans, 11);
    const char *text = plat::gui::label(fill_tr(app, "! {} !", "btn_panic"));
    // Measured with the font and size it is drawn in, not ImGui's current font, or the centring
    // would be off: a 60 px text starts 15 px into the 90 px button.
    const ImVec2 ts = font->CalcTextSizeA(11, FLT_MAX, 0, text);
    dl->AddText(font, 11, {min.x + (w - ts.x) * 0.5f, min.y + (kRowHeight - ts.y) * 0.5f}, IM_COL32_WHITE, text);
    row.right -= row.gap;
    return clicked;
}

// Items are added right to left, so the connect button ends up outermost and the power button
// nearest the status text. A power value other than None shows the power button, but only On makes
// it clickable.
void connect_buttons(App &app, ShellState &shell, plat::gui::Frame &frame, Row &row, const BarButtons &b) {
    if (button_from_right(row, fill_tr(app, " {} ", "btn_connect"), "connect"))
        bar_connect(app, shell, frame.checked_repaint_handle());
    separator_from_right(row);
    if (panic_button(app, row)) reset_window_layout(app, frame);
    // Leaving before the separator keeps a line without a neighbour off the row.
    if (b.power == PowerButton::None) return;
    separator_from_right(row);
    if (selectable_from_right(row, fill_tr(app, "{}", "lbl_power_on"), "power", false, b.power == PowerButton::On))
        bar_power_on(app, shell, frame.checked_repaint_handle());
}

void disconnect_buttons(App &app, plat::gui::Frame &frame, Row &row, const BarButtons &b) {
    if (button_from_right(row, fill_tr(app, " {} ", "btn_disconnect"), "disconnect")) bar_disconnect(app);
    separator_from_right(row);
    if (panic_button(app, row)) reset_window_layout(app, frame);
    if (b.power == PowerButton::None) return;
    separator_from_right(row);
    // The value names the action offered: Off gives the lit button that switches the radio off,
    // anything else left here gives the unlit one that switches it on over the open link.
    if (b.power == PowerButton::Off) {
        if (selectable_from_right(row, fill_tr(app, "{}", "lbl_power_off"), "power", true, true)) bar_power_off(app);
    } else if (selectable_from_right(row, fill_tr(app, "{}", "lbl_power_on"), "power", false, true)) {
        bar_power_on_linked(app);
    }
}

void led(ImVec2 c, float halo_r, std::optional<Rgba> halo, float dot_r, Rgba dot) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // The halo goes down first so that the dot covers its centre. Without a halo its radius is not
    // used.
    if (halo) dl->AddCircleFilled(c, halo_r, premultiplied(*halo), 24);
    dl->AddCircleFilled(c, dot_r, im_color(dot), 20);
}

} // namespace

void draw_status_led(bool on) {
    // Taken before Dummy, which reserves the 14 px square for the layout and moves the cursor on.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({14, 14});
    const ImVec2 c{p.x + 7, p.y + 7};
    if (on)
        led(c, 6.5f, Rgba{0, 99, 47, 40}, 4, {0, 230, 118});
    else
        led(c, 6.5f, Rgba{98, 19, 17, 40}, 4, {229, 57, 53});
    ImGui::GetWindowDrawList()->AddCircle(c, 4, IM_COL32(30, 30, 35, 255), 20, 1.0f);
}

void draw_compact_led(const App &app) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres a 28 px square. The offset may be negative: in the 22 px content height of the bar
    // it is -3, so the square reaches 3 px into the 8 px margin above and below.
    const ImVec2 p{at.x + (avail.x - 28) * 0.5f, at.y + (avail.y - 28) * 0.5f};
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({28, 28});
    const ImVec2 c{p.x + 14, p.y + 14};
    switch (compact_led(app)) {
    case CompactLed::Closed: led(c, 0, std::nullopt, 7, {120, 120, 130}); break;
    case CompactLed::Alive: led(c, 12, Rgba{0, 120, 58, 60}, 7, {0, 230, 118}); break;
    case CompactLed::Silent: led(c, 12, Rgba{122, 80, 0, 50}, 7, {255, 171, 0}); break;
    }
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddCircle(c, 7.5f, IM_COL32(40, 40, 50, 255), 24, 1.0f);
    dl->AddCircleFilled({c.x - 2, c.y - 2}, 2, premultiplied({219, 219, 219, 180}), 12);
}

void show_top_bar(App &app, ShellState &shell, plat::gui::Frame &frame) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The last value replaces Row's default gap with the style's item spacing, so the hand-made
    // row is spaced like ordinary ImGui items.
    Row row{origin.y, origin.x, origin.x + ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x};

    ImGui::SetCursorScreenPos({row.left, row.top});
    if (selectable_button(fill_tr(app, "{}##menu_file", "menu_file"), app.windows.show_menu_window, 130, kRowHeight))
        bar_toggle_menu(app);
    row.left += 130 + row.gap;
    separator_at(row.left, row.top);
    row.left += row.gap;
    const std::string version = "v" + version_text();
    text_at(row.left, row.top, version, IM_COL32(96, 96, 96, 255));
    row.left += text_width(version) + row.gap;
    separator_at(row.left, row.top);
    row.left += row.gap;

    // Stays empty when the shell has no bridge status, and the status line is then built without
    // one.
    std::optional<BridgeSnapshot> bridge;
    if (shell.bridge_status) bridge = read_bridge_status(*shell.bridge_status);
    const StatusLine status = root_status_line(app, local_ip_address(), bridge);
    ImGui::SetCursorScreenPos({row.left, row.top + (kRowHeight - 14) * 0.5f});
    draw_status_led(status.led_on);
    row.left += 14 + 2;

    // Decided once, so a click handled inside a group cannot make the other group appear in the
    // same frame. The group must be drawn before the status text, which needs the final row.right.
    const BarButtons b = bar_buttons(app);
    if (b.disconnect_group)
        disconnect_buttons(app, frame, row, b);
    else
        connect_buttons(app, shell, frame, row, b);

    // The status text takes what the buttons left: when it is longer, the
    // port's name gives up its middle first, so that the reason stays whole.
    ImGui::PushClipRect({row.left, row.top}, {row.right, row.top + kRowHeight}, true);
    // Fitting measures with the same function that advanced the row after the version. The clip
    // rectangle cuts whatever is still too wide, so it cannot run under the buttons.
    text_at(row.left, row.top, fit_status_text(status.text, status.shorten, row.right - row.left, text_width),
            im_color(status.color));
    ImGui::PopClipRect();
    // The row was placed with absolute positions; this puts the cursor back at the left edge below
    // it for whatever follows.
    ImGui::SetCursorScreenPos({origin.x, origin.y + kRowHeight});
}

void draw_central_title() {
    const char *title = "Orvalis - Bureau Virtuel Flottant";
    const float w = ImGui::CalcTextSize(title).x;
    // A window narrower than the title gives a negative offset; the title then starts at the left
    // edge and loses its end rather than its beginning.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - w) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(38, 38, 43, 255));
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
}

void show_root_panels(App &app, ShellState &shell, plat::gui::Frame &root) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse;
    // These two stay pushed for both windows and are popped together at the end. The top panel's
    // padding and each background colour are popped right after their own window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);

    // A root window lower than the bar gives it all its height. At 45 px the bar takes 38 and 7
    // are left for the central area.
    const float top_h = std::min(size.y, kTopPanelHeight);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({size.x, top_h});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(20, 20, 25, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kPanelMargin, kPanelMargin});
    if (ImGui::Begin("##root_top", nullptr, flags)) {
        if (ImGui::GetContentRegionAvail().x < kCompactThreshold)
            draw_compact_led(app);
        else
            show_top_bar(app, shell, root);
    }
    // End is due even when Begin returns false, so it stands outside the condition here and below.
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos({0, top_h});
    ImGui::SetNextWindowSize({size.x, std::max(0.0f, size.y - top_h)});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(15, 15, 20, 255));
    if (ImGui::Begin("##root_central", nullptr, flags)) draw_central_title();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

} // namespace orvalis
