#include "gui/dialogs/csv_transfer.hpp"

#include "common/text_util.hpp"
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "gui/app/app.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/setting_forms.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/translations.hpp"

#include <cstdint>
#include <limits>

namespace orvalis {

namespace {

// "{}: {}" with the translated error word, or the translated success text.
bool report(App &app, const plat::Status &st, const char *success_key) {
    const LanguageConfig &lang = app.lists.language;
    app.tools.csv_status =
        st.ok() ? std::string(tr(lang, success_key)) : std::string(tr(lang, "status_error")) + ": " + st.error().text;
    return st.ok();
}

// The four keys the running desk takes from the table after an import; a
// missing or unreadable value leaves the desk's own.
void apply_imported_settings(App &app, const SettingsMap &map) {
    const SettingsReader r(map);
    if (const auto *v = r.find("port_name")) app.link.port_name = *v;
    app.link.baud_rate = r.u32("baud_rate", app.link.baud_rate);
    if (const auto *v = r.find("frequency"))
        if (const auto hz = parse_signed(*v, INT64_MIN, INT64_MAX))
            // A negative value wraps high and is then clamped to the bottom.
            set_frequency(app, static_cast<uint64_t>(*hz));
    app.radio.tx_lock = r.flag("tx_lock", app.radio.tx_lock);
}

} // namespace

void csv_export_settings(App &app) {
    auto map = read_settings_map();
    report(app, map.ok() ? write_settings_csv(app.tools.csv_paths.settings, map.value()) : plat::Status(map.error()),
           "status_settings_exported");
}

void csv_import_settings(App &app) {
    auto rows = read_settings_csv(app.tools.csv_paths.settings);
    if (!rows.ok()) {
        report(app, rows.error(), "status_settings_imported");
        return;
    }
    SettingsPairs pairs;
    pairs.reserve(rows->size());
    for (auto &[key, value] : rows.value())
        if (key != kAllowedPeersKey) pairs.push_back({std::move(key), std::move(value)});
    // A file without a row to import, or whose only rows are skipped,
    // imports nothing and says so.
    if (pairs.empty()) {
        report(app, plat::make_error(kNoSettingRowText), "status_settings_imported");
        return;
    }
    if (!report(app, save_settings_pairs(pairs), "status_settings_imported")) return;
    apply_imported_settings(app, load_settings_map());
}

void csv_export_memories(App &app) {
    report(app, export_memories_csv(app.tools.csv_paths.memories), "status_memories_exported");
}

void csv_import_memories(App &app) {
    if (report(app, import_memories_csv(app.tools.csv_paths.memories), "status_memories_restored"))
        app.lists.memories = load_memories();
}

void csv_export_eibi(App &app) {
    report(app, export_eibi_csv(app.tools.csv_paths.eibi), "status_eibi_exported");
}

void csv_import_eibi(App &app) {
    if (report(app, import_eibi_csv(app.tools.csv_paths.eibi), "status_eibi_imported"))
        refresh_eibi_lists(app, app.radio.active().frequency);
}

} // namespace orvalis
