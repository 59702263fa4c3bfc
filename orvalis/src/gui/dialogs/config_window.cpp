// The configuration window: how the desk reaches the radio, the interface
// language and renderer, the sound cards of the bridges and the virtual CAT
// ports. Everything is greyed while a link runs.
#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/app/translations.hpp"
#include "gui/dialogs/config_rules.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

constexpr ImU32 kGrey = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kOrange = IM_COL32(255, 150, 0, 255);

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

void heading(const App &app, const char *text) {
    colored_text(text, tool_heading_colour(app.windows.selected_theme), 0, FontFamily::SansBold);
}

// Texts in a colour of their own keep their contrast on the Light theme.
ImU32 shade(const App &app, ImU32 colour) {
    return on_frame(app.windows.selected_theme, colour);
}

void note(const App &app, std::string_view text) {
    colored_text(text, shade(app, kGrey), 10, FontFamily::SansItalic);
}

// A row label in front of a framed widget, which then starts at column x.
void row_label(std::string_view text, float column) {
    // The text is lowered by the frame padding so that it sits level with the text inside the
    // framed widget beside it.
    ImGui::AlignTextToFramePadding();
    plat::gui::show_text(text);
    ImGui::SameLine(0, 0);
    // A label too long for the column pushes its widget to the right instead of running under it.
    // With column 150, a label ending at 170 and a spacing of 8, the widget starts at 178.
    ImGui::SetCursorPosX(std::max(column, ImGui::GetCursorPosX() + ImGui::GetStyle().ItemSpacing.x));
}

// One entry of an open combo. The text is painted, never read as a label or
// a format, so any port or device name shows as it is; the marked entry takes
// the theme's selection text, which keeps its contrast on the selection fill.
bool choice(std::string_view text, bool selected, const char *probe, int index) {
    // Entries share the id "##choice", so the index pushed here is what keeps them apart; it must
    // be unique within one combo.
    ImGui::PushID(index);
    const std::string shown = plat::gui::text(text);
    // The position is taken before the Selectable, which moves the cursor on to the next line. The
    // text is painted after it and so lies over the selection fill.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##choice", selected, 0, {0, ImGui::GetTextLineHeight()});
    const ImU32 ink = selected ? im_color(current_theme().selection_outline) : ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(at, ink, shown.data(), shown.data() + shown.size());
    // When the combo opens, the list starts at the marked entry.
    if (selected) ImGui::SetItemDefaultFocus();
    probe_item(probe, index);
    ImGui::PopID();
    return clicked;
}

// A combo of the given width; body draws the choices while it is open.
// probe: the name the widget tests find it by (the id when none).
template <class Body>
void combo(const char *id, std::string_view closed, float width, Body body, const char *probe = nullptr) {
    // ImGui wants EndCombo only when BeginCombo returned true, hence the early return. The probe
    // comes before it, so a closed combo is recorded too.
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, plat::gui::label(closed));
    probe_item(probe ? probe : id);
    if (!open) return;
    body();
    ImGui::EndCombo();
}

// A text field bound to a text; true in the frame in which it loses the focus.
bool text_field(const char *id, std::string &text, float width) {
    // The caller's string is edited in place, so a setting bound here changes with each key typed
    // and only its save waits for the focus to leave.
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text);
    probe_item(id);
    // This asks about the last item submitted, so no other widget may come between it and the
    // InputText. It is true even when the text was not changed.
    return ImGui::IsItemDeactivated();
}

struct Layout {
    float column; // where the widgets of the labelled rows start
};

// The column is measured again each frame in the language in use, so it follows a language change.
// A cursor at 8, a widest label of 140 and a spacing of 8 give 156. A new labelled row needs its
// key in this list, or a long label may push its widget out of line.
Layout layout_of(const App &app) {
    float widest = text_width("Mode Connexion :", default_text_size());
    for (const char *key :
         {"lbl_radio_model", "lbl_serial_port", "lbl_manual_port", "lbl_baud_rate", "lbl_perf_profile",
          "lbl_select_language", "lbl_graphics_renderer", "lbl_virtual_com_port", "lbl_manual_virtual_port"})
        widest = std::max(widest, text_width(t(app, key), default_text_size()));
    return {ImGui::GetCursorPosX() + widest + ImGui::GetStyle().ItemSpacing.x};
}

// The floor of 60 keeps the width positive in a narrow window, since ImGui reads a negative width
// as a distance from the right edge. With 50 left and a margin of 8, the result is 60 and not 42.
float rest_of_line(float margin = 8) {
    return std::max(60.0f, ImGui::GetContentRegionAvail().x - margin);
}

void connection_row(App &app, const Layout &l) {
    row_label("Mode Connexion :", l.column);
    combo("##connection_mode", connection_mode_label(app.link.connection_mode), 180, [&] {
        int i = 0;
        for (const auto &c : kConnectionChoices)
            if (choice(c.label, app.link.connection_mode == c.mode, "##connection_mode", i++))
                choose_connection_mode(app, c.mode);
    });
}

// The TCP port field shows the stored port; what is typed is read only when
// the field loses the focus.
void tcp_port_field(App &app, float column) {
    auto &edit = app.tools.config_edit;
    // The flag still holds the previous frame's state. In the frame in which the field loses the
    // focus it is therefore still true, and the typed text survives until it is committed below.
    // While nobody types, the field follows the stored port, whoever changed it.
    if (!edit.tcp_port_editing) edit.tcp_port_text = std::to_string(app.link.network_server_port);
    row_label("Port TCP :", column);
    ImGui::SetNextItemWidth(70);
    // No character filter: a blank or a letter typed in stays and makes the
    // text unreadable, rather than being dropped to leave a number.
    ImGui::InputText("##tcp_port", &edit.tcp_port_text);
    probe_item("##tcp_port");
    edit.tcp_port_editing = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivated()) {
        commit_tcp_port(app, edit.tcp_port_text);
        // The text is read back whether or not the commit took it: "70000" is refused and the old
        // port reappears, and "+80" becomes "80".
        edit.tcp_port_text = std::to_string(app.link.network_server_port);
    }
}

void remote_group(App &app, const ConfigRows &rows) {
    FrameStyle style = view_group_frame(app.windows.selected_theme);
    style.inner_left = style.inner_right = style.inner_top = style.inner_bottom = 6;
    style.rounding = 4;
    style.stroke = 1;
    FramedGroup g(style, ImGui::GetContentRegionAvail().x - 8);
    heading(app, "Paramètres Réseau Remote :");
    vspace(4);
    // The group has a column of its own because its frame shifts the cursor. The address label is
    // measured even when its row is hidden, so the port field starts at the same place in Server
    // and Client mode.
    const float column = ImGui::GetCursorPosX() + text_width("Adresse IP Serveur :", default_text_size()) +
                         ImGui::GetStyle().ItemSpacing.x;
    if (rows.client_address) {
        row_label("Adresse IP Serveur :", column);
        if (text_field("##server_address", app.link.network_client_ip, 180)) desk_save(app);
        vspace(4);
    }
    tcp_port_field(app, column);
}

void model_row(App &app, const Layout &l) {
    row_label(t(app, "lbl_radio_model"), l.column);
    combo("##radio_model", model_display_name(app.link.selected_radio), 150, [&] {
        int i = 0;
        for (RadioModel m : kModelChoices)
            if (choice(model_display_name(m), app.link.selected_radio == m, "##radio_model", i++))
                choose_radio_model(app, m);
    });
}

void port_row(App &app, const Layout &l) {
    row_label(t(app, "lbl_serial_port"), l.column);
    combo("##serial_port", app.link.port_name, 150, [&] {
        // The list is only read while its entries are drawn. The refresh button, which may replace
        // it, comes after the combo has finished with this reference.
        const auto &names = app.link.available_ports;
        if (names.empty()) plat::gui::show_text(t(app, "status_no_ports"));
        for (size_t i = 0; i < names.size(); ++i)
            if (choice(names[i], app.link.port_name == names[i], "##serial_port", static_cast<int>(i)))
                choose_serial_port(app, names[i]);
    });
    ImGui::SameLine();
    if (ImGui::Button((plat::gui::text(t(app, "btn_refresh")) + "##refresh_ports").c_str()))
        apply_port_listing(app, plat::list_ports());
    probe_item("##refresh_ports");
}

// This edits the same port_name as the combo above, so each shows what the other sets. A typed
// name missing from the list shows in the closed combo but marks no entry.
void manual_port_row(App &app, const Layout &l) {
    row_label(t(app, "lbl_manual_port"), l.column);
    if (text_field("##manual_port", app.link.port_name, rest_of_line())) desk_save(app);
}

void baud_row(App &app, const Layout &l) {
    row_label(t(app, "lbl_baud_rate"), l.column);
    // A stored speed outside kBaudChoices still shows closed, with no entry marked in the list.
    combo("##baud_rate", baud_text(app.link.baud_rate), 150, [&] {
        int i = 0;
        for (uint32_t b : kBaudChoices)
            if (choice(baud_text(b), app.link.baud_rate == b, "##baud_rate", i++)) choose_baud_rate(app, b);
    });
}

void profile_row(App &app, const Layout &l) {
    // The profile is copied, so the marks in the open list stay as they were even after a choice
    // in the same frame.
    const PerformanceProfile now = app.windows.performance_profile;
    const char *closed = kProfileChoices[now == PerformanceProfile::Dynamic ? 1 : 0].label_key;
    row_label(t(app, "lbl_perf_profile"), l.column);
    combo("##perf_profile", t(app, closed), 180, [&] {
        int i = 0;
        for (const auto &p : kProfileChoices)
            if (choice(t(app, p.label_key), now == p.profile, "##perf_profile", i++)) choose_profile(app, p.profile);
    });
}

void language_row(App &app, const Layout &l) {
    // This refers to the live code. After a choice the rows drawn below are translated into the
    // new language at once, while the column keeps the width measured for the old one until the
    // next frame.
    const std::string &code = app.lists.language.active_language;
    row_label(t(app, "lbl_select_language"), l.column);
    combo("##language", language_display_name(code), 150, [&] {
        int i = 0;
        for (const auto &c : kLanguageChoices)
            if (choice(c.name, code == c.code, "##language", i++)) choose_language(app, c.code);
    });
}

void renderer_row(App &app, const Layout &l) {
    // The stored value is read again each time the row is drawn, as App holds no copy. A choice
    // made below therefore shows in the closed combo from the next frame.
    const std::string current = current_renderer(load_settings_map());
    row_label(t(app, "lbl_graphics_renderer"), l.column);
    combo("##renderer", t(app, renderer_label_key(current)), 220, [&] {
        int i = 0;
        for (const auto &r : kRendererRows)
            if (choice(t(app, r.label_key), current == r.value, "##renderer", i++)) choose_renderer(current, r.value);
    });
    ImGui::SetCursorPosX(l.column);
    note(app, t(app, "lbl_restart_required"));
}

// The group makes label and combo one item in the layout. The row supplies the field, the list to
// choose from and the label, so this code has no case for a single device.
void device_row(App &app, const DeviceRow &row, int index) {
    ImGui::BeginGroup();
    colored_text(t(app, row.label_key), shade(app, kGrey), 11);
    const std::string &field = app.audio.*row.field;
    const auto &names = row.playback ? app.audio.output_device_names : app.audio.input_device_names;
    const std::string probe = "##device." + std::to_string(index);
    // The four combos share the id "##device"; without the row's index they would open and close
    // as one.
    ImGui::PushID(index);
    combo(
        "##device", device_closed_text(field, app.lists.language), rest_of_line(),
        [&] {
            // The system default takes index 0 and the listed devices start at 1, so entry ids and
            // probe indexes never coincide. With two devices the entries are 0, 1 and 2.
            if (choice(t(app, "lbl_system_default"), field == kSystemDefaultDevice, probe.c_str(), 0))
                choose_device(app, row.field, kSystemDefaultDevice);
            for (size_t i = 0; i < names.size(); ++i)
                if (choice(names[i], field == names[i], probe.c_str(), static_cast<int>(i) + 1))
                    choose_device(app, row.field, names[i]);
        },
        probe.c_str());
    ImGui::PopID();
    ImGui::EndGroup();
}

void sound_rows(App &app) {
    heading(app, t(app, "lbl_soundcards_routing_matrix"));
    vspace(6);
    // The checkbox flips a local copy. The stored flag changes only through set_rx_monitoring,
    // which also saves it and switches the bridge.
    bool monitor = app.audio.rx_audio_monitor;
    const std::string check = plat::gui::text(t(app, "chk_enable_rx_monitoring")) + "##rx_monitor";
    if (ImGui::Checkbox(check.c_str(), &monitor)) set_rx_monitoring(app, monitor);
    probe_item("##rx_monitor");
    vspace(8);
    for (size_t i = 0; i < kDeviceRows.size(); ++i) {
        device_row(app, kDeviceRows[i], static_cast<int>(i));
        // The gaps after the four rows are 6, a separator with 8 on either side, 6 and 10, which
        // parts the RX pair from the TX pair.
        if (i == 1) {
            vspace(8);
            ImGui::Separator();
            vspace(8);
        } else {
            vspace(i + 1 == kDeviceRows.size() ? 10 : 6);
        }
    }
}

void virtual_port_rows(App &app, const Layout &l) {
    heading(app, t(app, "lbl_virtual_cat_bridge"));
    vspace(4);
    row_label(t(app, "lbl_virtual_com_port"), l.column);
    combo("##virtual_port", proxy_closed_text(app.link.proxy_port_name, app.lists.language), 150, [&] {
        // The first entry is marked whenever the text trims to empty, in line with the closed
        // text. A text naming several ports equals no single entry, so it shows closed and marks
        // nothing; picking an entry replaces the whole text.
        const std::string &now = app.link.proxy_port_name;
        if (choice(t(app, "lbl_disabled"), trim_ws(now).empty(), "##virtual_port", 0)) choose_proxy_ports(app, "");
        const auto &names = app.link.available_ports;
        for (size_t i = 0; i < names.size(); ++i)
            if (choice(names[i], now == names[i], "##virtual_port", static_cast<int>(i) + 1))
                choose_proxy_ports(app, names[i]);
    });
    vspace(4);
    row_label(t(app, "lbl_manual_virtual_port"), l.column);
    // The field holds the same text as the combo above, so several ports can be typed here
    // although the combo sets one at a time.
    if (text_field("##manual_virtual_ports", app.link.proxy_port_name, rest_of_line())) desk_save(app);
    note(app, t(app, "lbl_com0com_example"));
}

void disconnect_row(App &app) {
    vspace(10);
    colored_text(t(app, "lbl_disconnect_to_edit"), shade(app, kOrange));
    vspace(6);
    const std::string text = plat::gui::text(" 🔌 " + std::string(t(app, "btn_disconnect")) + " ");
    if (ImGui::Button((text + "##disconnect").c_str())) disconnect_radio(app);
    probe_item("##disconnect");
}

} // namespace

// Dark blue on the Light theme and light blue on the others. It stands outside the unnamed
// namespace because the CSV window colours its title with it too.
uint32_t tool_heading_colour(Theme theme) {
    return theme == Theme::Light ? IM_COL32(13, 71, 161, 255) : IM_COL32(100, 200, 255, 255);
}

void show_config_panel(App &app, plat::gui::Frame &) {
    // This runs before any row is drawn, so the device combos have their lists in the same frame.
    refresh_devices_when_none(app);
    // A little tighter than the toolkit's default, so that every row and the
    // disconnect notice fit the window's smallest size.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 3});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {ImGui::GetStyle().FramePadding.x, 2});
    // The flags are taken once for the whole frame. A mode picked in connection_row shows or hides
    // the network group, and greys or frees the serial rows, from the next frame on.
    const ConfigRows rows = config_rows(app);
    const Layout l = layout_of(app);
    ImGui::BeginDisabled(!rows.editable);
    connection_row(app, l);
    vspace(5);
    if (rows.remote_group) {
        remote_group(app, rows);
        vspace(5);
    }
    // Disabled blocks nest in ImGui, and an inner one can only add to the outer. In Client mode
    // without a link this greys the model, port and speed rows alone; with a link open they are
    // greyed already.
    ImGui::BeginDisabled(!rows.serial_editable);
    model_row(app, l);
    vspace(5);
    port_row(app, l);
    vspace(5);
    manual_port_row(app, l);
    vspace(5);
    baud_row(app, l);
    ImGui::EndDisabled();
    vspace(5);
    profile_row(app, l);
    vspace(5);
    language_row(app, l);
    vspace(5);
    renderer_row(app, l);
    vspace(10);
    ImGui::Separator();
    vspace(4);
    sound_rows(app);
    const std::string refresh = plat::gui::text(t(app, "btn_refresh_soundcards")) + "##refresh_soundcards";
    if (ImGui::Button(refresh.c_str())) refresh_audio_devices(app);
    probe_item("##refresh_soundcards");
    vspace(10);
    ImGui::Separator();
    vspace(4);
    virtual_port_rows(app, l);
    ImGui::EndDisabled();
    // The row comes after the outer EndDisabled because it shows just when everything above is
    // greyed; inside that block its button could not be pressed.
    if (rows.disconnect_notice) disconnect_row(app);
    // The count matches the two style variables pushed at the top; another push needs a higher
    // count here.
    ImGui::PopStyleVar(2);
}

} // namespace orvalis
