/*
 * Reads and writes the key/value rows of the settings table through SQLite. Both ways of loading
 * use read_settings_rows: load_settings_map drops its error and returns what it has, while
 * read_settings_map passes it on, so a caller can tell an empty table from an unreadable one.
 * Saving puts upsert_all inside a transaction, and the forms without a Db open a connection for
 * the one call.
 */
#include "gui/app/settings/settings_store.hpp"

#include "database/sqlite_db.hpp"

#include <sqlite3.h>

namespace orvalis {

plat::Status read_settings_rows(Db &db, SettingsMap &map) {
    auto stmt = db.prepare("SELECT key, value FROM settings");
    if (!stmt.ok()) return stmt.error();
    auto &s = stmt.value();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        auto key = s.text(0);
        auto value = s.text(1);
        // A row in which either column yields no text is skipped, not stored as an empty string.
        if (key && value) map.insert_or_assign(std::move(*key), std::move(*value));
    }
    // Any end but SQLITE_DONE is a broken read; rows gathered before it stay in the map.
    if (rc != SQLITE_DONE) return plat::make_error(db.error_text());
    return plat::Status::success();
}

SettingsMap load_settings_map() {
    auto db = open_database();
    if (!db.ok()) return {};
    return load_settings_map(db.value());
}

SettingsMap load_settings_map(Db &db) {
    SettingsMap map;
    (void)read_settings_rows(db, map);
    return map;
}

plat::Result<SettingsMap> read_settings_map() {
    auto db = open_database();
    if (!db.ok()) return db.error();
    SettingsMap map;
    if (auto st = read_settings_rows(db.value(), map); !st.ok()) return st.error();
    return map;
}

namespace {

plat::Status upsert_all(Db &db, const SettingsPairs &pairs) {
    // One prepared statement serves all pairs. ON CONFLICT(key) requires a primary key or unique
    // index on that column.
    auto stmt = db.prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!stmt.ok()) return stmt.error();
    auto &s = stmt.value();
    for (const auto &p : pairs) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // precedes the binds.
        s.reset();
        if (!s.bind(1, p.key) || !s.bind(2, p.value) || s.step() != SQLITE_DONE)
            return plat::make_error(db.error_text());
    }
    return plat::Status::success();
}

} // namespace

plat::Status save_settings_pairs(const SettingsPairs &pairs) {
    auto opened = open_database();
    if (!opened.ok()) return opened.error();
    return save_settings_pairs(opened.value(), pairs);
}

plat::Status save_settings_pairs(Db &db, const SettingsPairs &pairs) {
    // DEFERRED takes no lock yet, so a busy database shows up in upsert_all or at COMMIT.
    if (auto st = db.exec("BEGIN DEFERRED"); !st.ok()) return st;
    // The error text is taken inside upsert_all, before ROLLBACK can change the connection's last
    // error.
    if (auto st = upsert_all(db, pairs); !st.ok()) {
        (void)db.exec("ROLLBACK");
        return st;
    }
    // A COMMIT refused as busy leaves the transaction open, and without the rollback the next
    // BEGIN on this connection would fail.
    if (auto st = db.exec("COMMIT"); !st.ok()) {
        (void)db.exec("ROLLBACK");
        return st;
    }
    return plat::Status::success();
}

} // namespace orvalis
