#include "gui/dialogs/csv_transfer.hpp"

#include "common/text_util.hpp"
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "gui/app/app.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/setting_forms.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/startup.hpp"
#include "gui/app/translations.hpp"
#include "gui/scope/waterfall.hpp"

#include <cstdint>
#include <set>

namespace orvalis {

namespace {

// "{}: {}" with the translated error word, or the translated success text.
bool report(App &app, const plat::Status &st, const char *success_key) {
    const LanguageConfig &lang = app.lists.language;
    app.tools.csv_status =
        st.ok() ? std::string(tr(lang, success_key)) : std::string(tr(lang, "status_error")) + ": " + st.error().text;
    return st.ok();
}

// The desk's own settings with the imported ones over them, so that a key
// the import leaves out keeps the desk's value. A VFO's key (frequency_a...)
// falls back on the common key (frequency...) as at the start, when the
// import holds that one and not the VFO's own.
SettingsMap imported_over_desk(const App &app, const SettingsPairs &imported) {
    SettingsMap map;
    for (auto &p : settings_pairs(app))
        map.insert_or_assign(std::move(p.key), std::move(p.value));
    std::set<std::string> keys;
    for (const auto &p : imported)
        keys.insert(p.key);
    for (const std::string base : {"frequency", "mode", "filter", "is_data_mode"})
        if (keys.count(base))
            for (const char *vfo : {"_a", "_b"})
                if (!keys.count(base + vfo)) map.erase(base + vfo);
    for (const auto &p : imported)
        map.insert_or_assign(p.key, p.value);
    return map;
}

// The running desk takes every imported key as the start reads it, so that
// it runs with what the table holds and its saves keep it; the link keys wait
// for the next connect, and a frequency outside the range of the model in
// use reads as its default. A radio that answers is given the imported state,
// so that the desk's picture of it stays true; transmit is left as it is.
void apply_imported_settings(App &app, const SettingsPairs &imported) {
    const SettingsMap map = imported_over_desk(app, imported);
    ScopeState &s = app.scope;
    const size_t width = s.scope_waterfall_width, height = s.scope_waterfall_height;
    const uint8_t palette = s.scope_waterfall_palette;
    read_desk_settings(app, SettingsReader(map));
    apply_stored_language(app.lists.language, map);
    keyer_device_status(app);
    if (s.scope_waterfall_width != width || s.scope_waterfall_height != height) {
        // The picture of the new size, from the rows kept that it holds.
        reset_waterfall_picture(s, s.scope_waterfall_width, s.scope_waterfall_height);
        while (s.waterfall_history.size() > s.scope_waterfall_height)
            s.waterfall_history.pop_back();
        waterfall_fill_pixels(s);
    } else if (s.scope_waterfall_palette != palette) {
        waterfall_fill_pixels(s);
    }
    const auto now = desk_now();
    app.radio.last_edit = now;
    if (radio_answers(app)) push_radio_state(app, now, false);
    refresh_eibi_lists(app, app.radio.active().frequency);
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
    apply_imported_settings(app, pairs);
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
