/*
 * Turns menu choices into window state and opens the local guides. The constant tables pair each
 * entry with a label pattern and a translation key; a switch then writes the shared App window
 * flags and, in the cases that need it, saves the settings.
 */
#include "gui/app/menu_logic.hpp"

#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"

namespace orvalis {

const std::array<MenuEntry, 5> kToolEntries{{
    {Member::Config, "⚙ {}", "chk_config"},
    {Member::Mem, "📕 {}", "chk_memories"},
    {Member::Gains, "🎚 {}", "chk_gains"},
    {Member::Csv, "📥 {}", "chk_import_export"},
    {Member::Wiki, "ℹ {}", "chk_info"},
}};

const std::array<MenuEntry, 6> kDeskEntries{{
    {Member::Vfo, "🎛 {}", "chk_vfo"},
    {Member::Mid, "📊 {}", "chk_rx_view"},
    {Member::Right, "📋 {}", "chk_memories_list"},
    {Member::Scope, "📈 {}", "chk_waterfall"},
    {Member::Keyer, "🎙 {}", "chk_keyer"},
    {Member::Clock, "⏰ {}", "chk_clock"},
}};

const std::array<ThemeEntry, 4> kThemeEntries{{
    {Theme::Dark, "theme_dark"},
    {Theme::MediumDark, "theme_medium_dark"},
    {Theme::Colorful, "theme_colorful"},
    {Theme::Light, "theme_light"},
}};

const std::array<GuideEntry, 3> kGuides{{
    {"📖 {}", "btn_tuto_general", "Tutoriel géneral.html"},
    {"🛠 {}", "btn_tuto_compilation", "Tutoriel compilation.html"},
    {"🔌 {}", "btn_tuto_com0com", "Tutoriel virtual com0com.html"},
}};

void menu_switch(App &app, Member window, bool on) {
    show_flag(app, window) = on;
    // The keyer has a second flag in app.windows, which must follow the first in both directions.
    if (window == Member::Keyer) app.windows.show_keyer_window = on;
    if (window == Member::Gains) {
        desk_save(app);
        // Leaves before the code below, so window_visible is not touched for the gains window.
        return;
    }
    // Switching on ends here without a save.
    if (on) return;
    // Only a window with a geometry entry has a window_visible slot to clear.
    if (const auto g = member_info(window).geometry) app.windows.window_visible[static_cast<size_t>(*g)] = false;
    desk_save(app);
}

std::string local_file_url(const std::filesystem::path &dir, std::string_view file) {
    return "file://" + utf8_lossy((dir / std::filesystem::path(std::string(file))).string());
}

void open_local_file_in_browser(std::string_view file) {
    // With an error code, current_path reports failure through ec instead of throwing.
    std::error_code ec;
    const auto dir = std::filesystem::current_path(ec);
    if (ec) return;
    (void)desk_services().open_url(local_file_url(dir, file));
}

} // namespace orvalis
