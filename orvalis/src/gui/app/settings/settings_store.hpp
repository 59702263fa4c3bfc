#pragma once
// The settings table of memories.db: key/value rows read into a map and
// written as ordered pairs in one transaction.
#include "database/sqlite_db.hpp"
#include "platform/result.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace orvalis {

using SettingsMap = std::unordered_map<std::string, std::string>;

struct SettingsPair {
    std::string key;
    std::string value;
    friend bool operator==(const SettingsPair &, const SettingsPair &) = default;
};
using SettingsPairs = std::vector<SettingsPair>;

// Every row of the table; never fails (the rows read so far, often none).
SettingsMap load_settings_map();
// Every row, or SQLite's text when the table cannot be read to its end.
plat::Result<SettingsMap> read_settings_map();
// Upserts the pairs in their order, all or none; the first storage error.
plat::Status save_settings_pairs(const SettingsPairs &pairs);
// The same on a connection the caller holds.
SettingsMap load_settings_map(Db &db);
// Reads into map row by row; the error of a read that could not finish.
plat::Status read_settings_rows(Db &db, SettingsMap &map);
plat::Status save_settings_pairs(Db &db, const SettingsPairs &pairs);

} // namespace orvalis
