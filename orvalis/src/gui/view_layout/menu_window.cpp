/*
 * Draws the main menu as one scrolling column: two groups of window switches, the theme choice and
 * the guide buttons. The rows come from entry tables whose key serves both as translation key and
 * as widget id. Nothing is kept here between frames: a switch reads its show flag and hands a
 * click to menu_switch, while a theme click only writes selected_theme, which apply_theme picks up
 * when it next runs.
 */
#include "gui/app/app.hpp"
#include "gui/app/labels.hpp"
#include "gui/app/menu_logic.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/text.hpp"

#include <string>

namespace orvalis {

namespace {

// The display form of text with an id of its own.
std::string widget_label(const std::string &text, const char *id) {
    // ImGui hashes the whole label, so the id keeps two entries with the same translation apart,
    // but the widget's identity still changes with the language.
    return plat::gui::text(text) + "##" + id;
}

void heading(const App &app, const char *emoji, const char *key) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(100, 200, 255, 255));
    plat::gui::show_text(fill_tr(app, std::string(emoji) + " {}", key));
    ImGui::PopStyleColor();
    ImGui::Dummy({0, 4});
}

void window_checkboxes(App &app, const MenuEntry *entries, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const MenuEntry &e = entries[i];
        bool on = show_flag(app, e.window);
        if (ImGui::Checkbox(widget_label(fill_tr(app, e.label, e.key), e.key).c_str(), &on))
            menu_switch(app, e.window, on);
    }
}

} // namespace

void show_menu_panel(App &app, plat::gui::Frame &) {
    ImGui::BeginChild("##menu_scroll", {0, 0}, false);
    heading(app, "⚙", "section_tools_mgmt");
    window_checkboxes(app, kToolEntries.data(), kToolEntries.size());
    ImGui::Dummy({0, 8});

    heading(app, "💻", "section_floating_desktop");
    window_checkboxes(app, kDeskEntries.data(), kDeskEntries.size());
    ImGui::Dummy({0, 8});

    heading(app, "🎨", "section_style_theme");
    for (const ThemeEntry &t : kThemeEntries) {
        // Read once before the Selectable, because a click changes selected_theme in between: push
        // and pop must see the same answer or the colour stack goes out of balance.
        const bool selected = app.windows.selected_theme == t.theme;
        // Selected entries take the theme's selection text colour on its accent.
        if (selected) ImGui::PushStyleColor(ImGuiCol_Text, im_color_vec(current_theme().selection_outline));
        if (ImGui::Selectable(widget_label(fill_tr(app, "{}", t.key), t.key).c_str(), selected))
            app.windows.selected_theme = t.theme;
        if (selected) ImGui::PopStyleColor();
    }
    ImGui::Dummy({0, 8});

    heading(app, "📖", "section_guides");
    for (const GuideEntry &g : kGuides) {
        if (ImGui::Button(widget_label(fill_tr(app, g.label, g.key), g.key).c_str()))
            open_local_file_in_browser(g.file);
    }
    ImGui::EndChild();
}

} // namespace orvalis
