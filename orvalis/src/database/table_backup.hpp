#pragma once
// The desk's own ';'-separated backups of the settings, memories and eibi
// tables. An export replaces its file only once every row is written; an
// import of memories or stations replaces the table in one transaction that
// either lands whole or leaves the old rows. Errors carry the system's or
// SQLite's text.
#include "database/sqlite_db.hpp"
#include "platform/result.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvalis {

inline constexpr const char *kSettingsCsvHeader = "key;value";
inline constexpr const char *kMemoriesCsvHeader = "category;name;frequency;mode;is_data;filter;preamp";
inline constexpr const char *kEibiCsvHeader = "frequency;station;time;language;target";

// Why an import took nothing.
inline constexpr const char *kNotMemoriesCsvText =
    "ce fichier n'est pas une sauvegarde des mémoires (en-tête attendu : "
    "category;name;frequency;mode;is_data;filter;preamp) ; rien n'est importé";
inline constexpr const char *kNotEibiCsvText = "ce fichier n'est pas une sauvegarde EiBi (en-tête attendu : "
                                               "frequency;station;time;language;target) ; rien n'est importé";
inline constexpr const char *kNoMemoryRowText = "aucune mémoire valide dans le fichier ; rien n'est importé";
inline constexpr const char *kNoStationRowText = "aucune station valide dans le fichier ; rien n'est importé";
inline constexpr const char *kNotSettingsCsvText =
    "ce fichier n'est pas une sauvegarde des réglages (en-tête attendu : key;value) ; rien n'est importé";
inline constexpr const char *kNoSettingRowText = "aucun réglage dans le fichier ; rien n'est importé";

using SettingsCsvRows = std::vector<std::pair<std::string, std::string>>;

// One "key;value" row per entry, in the map's order.
plat::Status write_settings_csv(const std::string &path, const std::unordered_map<std::string, std::string> &map);
// The first two fields of every line that has them; a quote left open or a
// header other than "key;value" fails the whole file.
plat::Result<SettingsCsvRows> read_settings_csv(const std::string &path);

// The memories as list_memories orders them, and the eibi rows as the table
// returns them; a table that cannot be read leaves the file untouched.
plat::Status export_memories_csv(const std::string &path);
plat::Status export_eibi_csv(const std::string &path);

// Replace the table's rows by the file's. A line that is too short, a
// frequency the table cannot hold or a row the table refuses is skipped;
// any other failure rolls everything back, and so does a file whose header
// is not the table's, one with a quote left open, or one of which the table
// took no row: the old rows stay.
plat::Status import_memories_csv(const std::string &path);
plat::Status import_eibi_csv(const std::string &path);
// The same on an open connection, from the file's text.
plat::Status restore_memories(Db &db, std::string_view text);
plat::Status restore_eibi(Db &db, std::string_view text);

} // namespace orvalis
