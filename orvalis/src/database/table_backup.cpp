/*
 * Moves the settings, memories and eibi tables between SQLite and ';'-separated text files.
 * Exports stream rows into a FileReplacement whose commit is the last step, so an early return
 * leaves commit uncalled. Imports read the file's text first, open the database next and pass both
 * to a restore function. Both restore functions share replace_rows, which checks the header, runs
 * the delete and inserts, and decides which failures skip a record and which undo the import.
 * Settings differ: they are only parsed into pairs here, and the caller stores them.
 */
#include "database/table_backup.hpp"

#include "common/desk_types.hpp"
#include "common/file_replace.hpp"
#include "common/text_util.hpp"
#include "database/csv_fields.hpp"
#include "database/memories_db.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace orvalis {

namespace {

// Frequencies are unsigned in the desk but are bound as int64_t. Anything above
// 9223372036854775807 would turn negative in that cast, so the restore functions skip such records
// first.
constexpr uint64_t kLargestStoredHz = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Free text from the map or the tables goes through this quoting, while numbers and the mode's
// text are written directly.
void write_text(FileReplacement &out, std::string_view field) {
    out.write(csv_quote_field(field));
}

void write_line_end(FileReplacement &out) {
    out.write("\n");
}

// Fields: the text unchanged, numbers by the reading rules with a default.
uint64_t hz_field(const std::string &s) {
    // Text the parser refuses becomes 0, so its record is still offered to the table. The full
    // 64-bit limit lets 9223372036854775808 come through as itself, and the callers then skip it
    // as too large instead of storing 0.
    return parse_unsigned(s, UINT64_MAX).value_or(0);
}

// What an import needs of its file beside the rows: the table's columns in
// its header, how many a row needs, and the texts of a refusal.
struct ImportRules {
    const char *header;
    size_t needed;
    const char *not_this_table; // the header is another's
    const char *no_row;         // nothing the table took
};

// A memory needs only its first four fields, up to the mode; is_data, filter and preamp may be
// absent. A station needs all five.
const ImportRules kMemoriesRules{kMemoriesCsvHeader, 4, kNotMemoriesCsvText, kNoMemoryRowText};
const ImportRules kEibiRules{kEibiCsvHeader, 5, kNotEibiCsvText, kNoStationRowText};

// Replaces a table by the records of an import, or leaves it whole: a file
// whose header is another table's, that is malformed or that gives the table
// no row changes nothing. `insert` binds and steps one record and gives its
// step result, or none when the record is skipped before the table sees it.
template <class Insert>
plat::Status replace_rows(Db &db, const ImportRules &rules, const char *delete_sql, const char *insert_sql,
                          std::string_view text, Insert &&insert) {
    // Checked before replace_table_rows is called, so a file of another kind never reaches the
    // delete.
    if (!csv_header_matches(csv_header(text), csv_split_line(rules.header), rules.needed))
        return plat::make_error(rules.not_this_table);
    auto failed = replace_table_rows(db, delete_sql, insert_sql, [&](Stmt &ins) -> plat::Status {
        std::optional<plat::Error> broken;
        size_t stored = 0;
        const auto read = csv_for_each_record(text, [&](const CsvRecord &f) {
            // Returning true goes on to the next record, and false ends the reading.
            if (f.size() < rules.needed) return true;
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this must come before each insert.
            ins.reset();
            const std::optional<int> rc = insert(ins, f);
            if (rc == SQLITE_DONE) ++stored;
            // An empty result, a stored row and a refusal of this one row all let the import go
            // on. Any other code ends it, with the connection's error text taken at once, before
            // another call can replace it.
            if (!rc || *rc == SQLITE_DONE || row_level_failure(*rc)) return true;
            broken = plat::make_error(db.error_text());
            return false;
        });
        // The database error is tested first because it is what stopped the reading. A count of 0
        // comes last: three records, two too short and one refused by the table, give no_row, and
        // the old rows stay.
        if (broken) return *broken;
        if (!read.ok()) return read;
        if (stored == 0) return plat::make_error(rules.no_row);
        return plat::Status::success();
    });
    if (failed) return failed->error;
    return plat::Status::success();
}

template <class Restore> plat::Status import_file(const std::string &path, Restore &&restore) {
    // The file is read before the database is opened, so an unreadable path costs no connection.
    auto text = read_csv_text(path);
    if (!text.ok()) return text.error();
    auto db = open_database();
    if (!db.ok()) return db.error();
    return restore(db.value(), text.value());
}

} // namespace

plat::Status write_settings_csv(const std::string &path, const std::unordered_map<std::string, std::string> &map) {
    auto out = FileReplacement::begin(path);
    if (!out.ok()) return out.error();
    out->write(kSettingsCsvHeader);
    write_line_end(*out);
    for (const auto &[key, value] : map) {
        write_text(*out, key);
        out->write(";");
        write_text(*out, value);
        write_line_end(*out);
    }
    return out->commit();
}

plat::Result<SettingsCsvRows> read_settings_csv(const std::string &path) {
    auto text = read_csv_text(path);
    if (!text.ok()) return text.error();
    if (!csv_header_matches(csv_header(text.value()), csv_split_line(kSettingsCsvHeader), 2))
        return plat::make_error(kNotSettingsCsvText);
    SettingsCsvRows rows;
    const auto read = csv_for_each_record(text.value(), [&](const CsvRecord &f) {
        // Fields after the second are ignored and shorter lines dropped. Duplicate keys stay in
        // file order, and a file with only its header gives an empty list, not an error.
        if (f.size() >= 2) rows.emplace_back(f[0], f[1]);
        return true;
    });
    if (!read.ok()) return read.error();
    return rows;
}

plat::Status export_memories_csv(const std::string &path) {
    auto db = open_database();
    if (!db.ok()) return db.error();
    // The whole list is in memory before the replacement file is begun, so a failed read touches
    // no file.
    auto list = read_memories(db.value());
    if (!list.ok()) return list.error();
    auto out = FileReplacement::begin(path);
    if (!out.ok()) return out.error();
    out->write(kMemoriesCsvHeader);
    write_line_end(*out);
    for (const MemoryEntry &m : list.value()) {
        write_text(*out, m.category);
        out->write(";");
        write_text(*out, m.name);
        out->write(";" + std::to_string(m.frequency) + ";");
        out->write(mode_text(m.mode));
        out->write(";" + std::string(m.is_data ? "1" : "0") + ";" + std::to_string(m.filter) + ";" +
                   std::to_string(m.preamp));
        write_line_end(*out);
    }
    return out->commit();
}

plat::Status export_eibi_csv(const std::string &path) {
    auto db = open_database();
    if (!db.ok()) return db.error();
    // The column order must match kEibiCsvHeader and the indexes 0 to 4 read below.
    auto stmt = db->prepare("SELECT frequency, station, time, language, target FROM eibi");
    if (!stmt.ok()) return stmt.error();
    auto out = FileReplacement::begin(path);
    if (!out.ok()) return out.error();
    out->write(kEibiCsvHeader);
    write_line_end(*out);
    Stmt &s = stmt.value();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const auto hz = s.unsigned_int(0);
        auto station = s.text(1), time = s.text(2), language = s.text(3), target = s.text(4);
        // A row with any column that yields no value is left out, and the export goes on.
        if (!hz || !station || !time || !language || !target) continue;
        out->write(std::to_string(*hz));
        // The pointers refer to the optionals above, which live until the end of this pass, so the
        // texts are not copied. The frequency opens the line, hence a separator before each text.
        for (const std::string *t : {&*station, &*time, &*language, &*target}) {
            out->write(";");
            write_text(*out, *t);
        }
        write_line_end(*out);
    }
    // A read that breaks off would leave a file that looks whole.
    if (rc != SQLITE_DONE) return plat::make_error(db->error_text());
    return out->commit();
}

plat::Status restore_memories(Db &db, std::string_view text) {
    return replace_rows(db, kMemoriesRules, "DELETE FROM memories", kInsertMemorySql, text,
                        [](Stmt &s, const CsvRecord &f) -> std::optional<int> {
                            const uint64_t hz = hz_field(f[2]);
                            if (hz > kLargestStoredHz) return std::nullopt;
                            // Absent fields are passed to the parser as empty text. A value it
                            // refuses takes the default, which is 0 for is_data and preamp but 1
                            // for filter, and the record is kept.
                            const int64_t is_data =
                                parse_signed(f.size() > 4 ? f[4] : "", INT32_MIN, INT32_MAX).value_or(0);
                            const uint64_t filter = parse_unsigned(f.size() > 5 ? f[5] : "", 255).value_or(1);
                            const uint64_t preamp = parse_unsigned(f.size() > 6 ? f[6] : "", 255).value_or(0);
                            if (!(s.bind(1, f[0]) && s.bind(2, f[1]) && s.bind(3, static_cast<int64_t>(hz)) &&
                                  s.bind(4, f[3]) && s.bind(5, is_data) && s.bind(6, static_cast<int64_t>(filter)) &&
                                  s.bind(7, static_cast<int64_t>(preamp))))
                                return SQLITE_MISUSE;
                            return s.step();
                        });
}

plat::Status restore_eibi(Db &db, std::string_view text) {
    return replace_rows(db, kEibiRules, "DELETE FROM eibi",
                        "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)",
                        text, [](Stmt &s, const CsvRecord &f) -> std::optional<int> {
                            const uint64_t hz = hz_field(f[0]);
                            if (hz > kLargestStoredHz) return std::nullopt;
                            // The bind order follows ?1 to ?5 in the statement, which is also the
                            // file's field order.
                            if (!(s.bind(1, static_cast<int64_t>(hz)) && s.bind(2, f[1]) && s.bind(3, f[2]) &&
                                  s.bind(4, f[3]) && s.bind(5, f[4])))
                                return SQLITE_MISUSE;
                            return s.step();
                        });
}

plat::Status import_memories_csv(const std::string &path) {
    return import_file(path, restore_memories);
}

plat::Status import_eibi_csv(const std::string &path) {
    return import_file(path, restore_eibi);
}

} // namespace orvalis
