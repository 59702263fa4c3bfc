/*
 * Keeps the user's stored frequencies and the EiBi stations in SQLite, and turns rows into plain
 * structs for the callers. Reads run on a connection the caller passes in, with thin overloads
 * that open one just for the call; each write opens its own. Loading the memories first brings the
 * schema up to date, then fills an empty table with built-in rows, then lists it. Station searches
 * share one query helper that differs only in its WHERE clause and bindings. Readers skip rows
 * whose required columns are null, of the wrong type or out of range, and a read that breaks off
 * midway yields no partial list.
 */
#include "database/memories_db.hpp"

#include "common/desk_types.hpp"
#include "common/text_util.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace orvalis {

namespace {

// One built-in memory, with its frequency in Hz. It has no data flag or filter: insert_seed_rows
// binds 0 and 1 for those.
struct SeedRow {
    const char *category;
    const char *name;
    int64_t frequency;
    const char *mode;
    int preamp;
};

constexpr const char *kUrgence = "🔴 URGENCE & SÉCURITÉ HF";
constexpr const char *kHoraires = "⏰ SIGNAUX HORAIRES";
constexpr const char *kAviation = "✈️ AVIATION & VOLMET";
constexpr const char *kSwl = "📻 RADIODIFFUSION (SWL)";

// The array size must match the number of rows. Too many rows fail to compile, but too few would
// leave entries with null text pointers, which bind cannot take.
constexpr std::array<SeedRow, 23> kSeedRows{{
    {kUrgence, "Détresse Marine (Fréq d'appel mondiale)", 2182000, "USB", 1},
    {kUrgence, "ASN / GMDSS d'urgence mondiale", 8414500, "USB", 1},
    {kUrgence, "Secours Inter-Marine National", 4125000, "USB", 1},
    {kHoraires, "WWV Colorado USA (Standard)", 10000000, "AM", 0},
    {kHoraires, "WWV Colorado USA (Alternatif)", 5000000, "AM", 0},
    {kHoraires, "WWV Colorado USA (DX)", 15000000, "AM", 0},
    {kHoraires, "CHU Canada (Heure Française HF)", 7850000, "AM", 0},
    {kHoraires, "CHU Canada (Standard)", 3330000, "AM", 0},
    {kHoraires, "RWM Moscou Russie", 4996000, "AM", 0},
    {kHoraires, "RWM Moscou Russie (DX)", 14996000, "AM", 0},
    {kAviation, "Shannon Volmet Irlande (Météo Atlantique)", 5505000, "USB", 0},
    {kAviation, "Shannon Volmet (DX)", 8957000, "USB", 0},
    {kAviation, "RAF Militaire Volmet Royaume-Uni", 5450000, "USB", 0},
    {kAviation, "Gander Volmet Canada", 6604000, "USB", 0},
    {kAviation, "Aviation Civile Vol transatlantique", 3476000, "USB", 0},
    {kSwl, "Channel 292 Allemagne (Musique/DX)", 6070000, "AM", 0},
    {kSwl, "Radio Caroline UK (Bateau Pirate)", 3985000, "AM", 0},
    {kSwl, "Radio Taiwan International (FR)", 11995000, "AM", 0},
    {kSwl, "Radio Chine Internationale (Europe)", 13645000, "AM", 0},
    {kSwl, "RFI Afrique (Ondes courtes)", 15300000, "AM", 0},
    {kSwl, "Radio Slovaquie Internationale", 6005000, "AM", 0},
    {kSwl, "The Mighty KBC (Musique rétro/Ondes courtes)", 5960000, "AM", 0},
    {kSwl, "Voice of America (Grandes ondes/SW)", 9900000, "AM", 0},
}};

// These statements run at each load, so each must be harmless when its object exists. The memories
// table is created with five data columns here; is_data, filter and preamp come from kMigrations,
// so new and older databases reach the same shape by the same path.
constexpr std::array<const char *, 4> kSchema{{
    "CREATE TABLE IF NOT EXISTS memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT "
    "NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, station TEXT "
    "NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_eibi_freq ON eibi(frequency);",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
}};

// A column added to memories after its creation: its name, used to test for it, and the statement
// that adds it. The defaults in the statements fill the rows already stored.
struct Migration {
    const char *column;
    const char *sql;
};
constexpr std::array<Migration, 3> kMigrations{{
    {"is_data", "ALTER TABLE memories ADD COLUMN is_data INTEGER DEFAULT 0;"},
    {"filter", "ALTER TABLE memories ADD COLUMN filter INTEGER DEFAULT 1;"},
    {"preamp", "ALTER TABLE memories ADD COLUMN preamp INTEGER DEFAULT 0;"},
}};

// query_stations reads these columns by position, so their order here and the indexes there must
// change together. The trailing space separates the WHERE clause appended to it.
constexpr const char *kEibiColumns = "SELECT frequency, station, time, language, target FROM eibi ";

// Runs the shared insert once per built-in row and stops at the first failure. It opens no
// transaction itself, so seed_memories must hold one for the rows written so far to be undone.
bool insert_seed_rows(Db &db) {
    auto stmt = db.prepare(kInsertMemorySql);
    if (!stmt.ok()) return false;
    auto &s = stmt.value();
    for (const auto &r : kSeedRows) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        s.reset();
        if (!(s.bind(1, r.category) && s.bind(2, r.name) && s.bind(3, r.frequency) && s.bind(4, r.mode) &&
              s.bind(5, int64_t{0}) && s.bind(6, int64_t{1}) && s.bind(7, int64_t{r.preamp}) &&
              s.step() == SQLITE_DONE))
            return false;
    }
    return true;
}

// All 23 rows or none: a half-seeded table would never be completed.
void seed_memories(Db &db) {
    if (!db.exec("BEGIN DEFERRED").ok()) return;
    // COMMIT is tried only once every row is in. A failed insert or a failed COMMIT both end in
    // ROLLBACK, which leaves the table empty, so the next load tries again.
    if (!insert_seed_rows(db) || !db.exec("COMMIT").ok()) (void)db.exec("ROLLBACK");
}

// Runs one station query whose parameters are filled by `bind`. A failed prepare or bind looks the
// same to the caller as no match. Rows skipped here have already counted towards a LIMIT in the
// SQL, so a limited search can return fewer stations than it matched.
std::vector<EibiStation> query_stations(Db &db, std::string_view sql, auto &&bind) {
    std::vector<EibiStation> out;
    auto stmt = db.prepare(sql);
    if (!stmt.ok() || !bind(stmt.value())) return out;
    auto &s = stmt.value();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        auto f = s.unsigned_int(0);
        auto station = s.text(1), time = s.text(2), language = s.text(3), target = s.text(4);
        if (!f || !station || !time || !language || !target) continue;
        out.push_back({*f, std::move(*station), std::move(*time), std::move(*language), std::move(*target)});
    }
    // The loop also ends on an error such as a lock or a read failure; the rows gathered so far
    // are then dropped, since they would pass for a complete answer.
    if (rc != SQLITE_DONE) out.clear();
    return out;
}

std::vector<EibiStation> stations_between(Db &db, uint64_t low, uint64_t high, const char *tail) {
    // Hz above the signed range cannot be stored; clamping keeps the window valid.
    const auto clamp = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); };
    return query_stations(db, std::string(kEibiColumns) + tail,
                          [&](Stmt &s) { return s.bind(1, clamp(low)) && s.bind(2, clamp(high)); });
}

// Runs `op` on a connection of its own; empty when none opens.
template <class Op> auto on_own_connection(Op op) -> decltype(op(std::declval<Db &>())) {
    // The connection closes when this function returns, so `op` must return values that own their
    // data, not a statement or a reference into the database.
    auto db = open_database();
    if (!db.ok()) return {};
    return op(db.value());
}

} // namespace

Mode memory_mode_from_text(std::string_view s) {
    return mode_from_exact_text(s).value_or(Mode::Am);
}

void ensure_schema(Db &db) {
    for (const char *sql : kSchema)
        (void)db.exec(sql);
    // SQLite has no "IF NOT EXISTS" for added columns, so each one is looked up first. This must
    // follow the schema loop, because the table has to exist before it can be altered.
    for (const auto &m : kMigrations)
        if (!memories_has_column(db, m.column)) (void)db.exec(m.sql);
}

bool memories_has_column(Db &db, std::string_view name) {
    auto stmt = db.prepare("PRAGMA table_info(memories)");
    if (!stmt.ok()) return false;
    while (stmt.value().step() == SQLITE_ROW) {
        // Column 1 of table_info holds the column's name. A missing table gives no rows and so
        // counts as not having the column.
        const auto col = stmt.value().text(1);
        if (col && *col == name) return true;
    }
    return false;
}

std::vector<MemoryEntry> load_memories(Db &db) {
    ensure_schema(db);
    bool empty;
    {
        // The block ends the count statement, which still stands on its row, before seed_memories
        // opens its transaction.
        auto count = db.prepare("SELECT COUNT(*) FROM memories");
        if (!count.ok()) return {};
        // Seed only on a count that reads exactly 0: a failed count must
        // not add the rows a second time.
        empty = count.value().step() == SQLITE_ROW && count.value().integer(0) == 0;
    }
    if (empty) seed_memories(db);
    return list_memories(db);
}

std::vector<MemoryEntry> list_memories(Db &db) {
    auto list = read_memories(db);
    return list.ok() ? std::move(list.value()) : std::vector<MemoryEntry>{};
}

plat::Result<std::vector<MemoryEntry>> read_memories(Db &db) {
    std::vector<MemoryEntry> out;
    auto stmt = db.prepare("SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories "
                           "ORDER BY category ASC, frequency ASC");
    if (!stmt.ok()) return stmt.error();
    auto &s = stmt.value();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        auto id = s.int32(0);
        auto category = s.text(1), name = s.text(2), mode = s.text(4);
        auto frequency = s.unsigned_int(3);
        // An id beyond 32 bits or a negative frequency is skipped like a null, so one bad row does
        // not hide the others.
        if (!id || !category || !name || !frequency || !mode) continue;
        MemoryEntry e;
        e.id = *id;
        e.category = std::move(*category);
        e.name = std::move(*name);
        e.frequency = *frequency;
        e.mode = memory_mode_from_text(*mode);
        e.is_data = s.integer(5) == 1;
        // NULL or a value outside 0 to 255 falls back to the struct's default: a stored filter of
        // 300 reads as 1. For is_data just the integer 1 means true.
        e.filter = s.byte(6).value_or(1);
        e.preamp = s.byte(7).value_or(0);
        out.push_back(std::move(e));
    }
    // An interrupted read is reported as an error here, while list_memories turns it into an empty
    // list.
    if (rc != SQLITE_DONE) return plat::make_error(db.error_text());
    return out;
}

namespace {

constexpr const char *kFrequencyTooHigh = "fréquence trop grande pour la table";

// Binds the seven columns of a memory from ?1 to ?7.
plat::Status bind_memory(Db &db, Stmt &s, const MemoryEntry &m) {
    // Checked before the cast below, which would store such a value as a negative number that the
    // readers then skip.
    if (m.frequency > static_cast<uint64_t>(INT64_MAX)) return plat::make_error(kFrequencyTooHigh);
    if (!(s.bind(1, m.category) && s.bind(2, m.name) && s.bind(3, static_cast<int64_t>(m.frequency)) &&
          s.bind(4, mode_text(m.mode)) && s.bind(5, int64_t{m.is_data ? 1 : 0}) && s.bind(6, int64_t{m.filter}) &&
          s.bind(7, int64_t{m.preamp})))
        return plat::make_error(db.error_text());
    return plat::Status::success();
}

// Runs one statement on a fresh connection; fills it through `bind`.
template <class Bind> plat::Result<int> run_write(const char *sql, Bind &&bind) {
    // Gives the number of rows the statement changed, which lets a caller tell a write that
    // matched nothing from one that worked. With no explicit transaction the statement commits by
    // itself when its step ends.
    auto opened = open_database();
    if (!opened.ok()) return opened.error();
    Db &db = opened.value();
    auto stmt = db.prepare(sql);
    if (!stmt.ok()) return stmt.error();
    if (auto st = bind(db, stmt.value()); !st.ok()) return st.error();
    if (stmt.value().step() != SQLITE_DONE) return plat::make_error(db.error_text());
    return sqlite3_changes(db.handle());
}

} // namespace

plat::Status insert_memory(const MemoryEntry &m) {
    auto r = run_write(kInsertMemorySql, [&](Db &db, Stmt &s) { return bind_memory(db, s, m); });
    return r.ok() ? plat::Status::success() : plat::Status(r.error());
}

plat::Status update_memory(const MemoryEntry &m) {
    auto r = run_write("UPDATE memories SET category = ?1, name = ?2, frequency = ?3, mode = ?4, is_data = ?5, filter "
                       "= ?6, preamp = ?7 WHERE id = ?8",
                       [&](Db &db, Stmt &s) {
                           // bind_memory fills ?1 to ?7 and the id takes ?8; an error from the
                           // first seven is kept and passed on.
                           auto st = bind_memory(db, s, m);
                           if (st.ok() && !s.bind(8, int64_t{m.id}))
                               return plat::Status(plat::make_error(db.error_text()));
                           return st;
                       });
    if (!r.ok()) return r.error();
    // SQLite counts a matched row as changed even when its values stay the same, so 0 here means
    // the id was not found and not that nothing was edited.
    if (r.value() == 0) return plat::make_error("aucune mémoire n'a l'identifiant " + std::to_string(m.id));
    return plat::Status::success();
}

plat::Status delete_memory(int32_t id) {
    // Unlike an update, deleting an id that does not exist counts as success, because the row
    // count is not looked at.
    auto r = run_write("DELETE FROM memories WHERE id = ?1", [&](Db &db, Stmt &s) {
        return s.bind(1, int64_t{id}) ? plat::Status::success() : plat::Status(plat::make_error(db.error_text()));
    });
    return r.ok() ? plat::Status::success() : plat::Status(r.error());
}

std::vector<EibiStation> eibi_stations_near(Db &db, uint64_t hz) {
    // Both ends are included: 7100000 Hz searches 7098000 to 7102000.
    return stations_between(db, saturating_sub(hz, 2000), saturating_add(hz, 2000),
                            "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC");
}

std::vector<EibiStation> eibi_lookup(Db &db, std::string_view search, uint64_t hz) {
    constexpr const char *kWindow = "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC LIMIT 50";
    // Blank text shows what lies within 100 kHz of hz: 7100000 gives 7000000 to 7200000.
    if (trim_ws(search).empty())
        return stations_between(db, saturating_sub(hz, 100000), saturating_add(hz, 100000), kWindow);
    // A number is taken as a frequency before it can be taken as a name, and hz is then ignored. A
    // centre of 6070000 Hz searches 6060000 to 6080000.
    if (const auto khz = parse_decimal(search)) {
        const uint64_t centre = khz_to_hz(*khz);
        return stations_between(db, saturating_sub(centre, 10000), saturating_add(centre, 10000), kWindow);
    }
    // The text is bound as a parameter, so quotes in it cannot change the SQL. LIKE ignores case
    // for ASCII letters: "radio" finds "Radio".
    const std::string pattern = "%" + std::string(search) + "%";
    return query_stations(db, std::string(kEibiColumns) + "WHERE station LIKE ?1 ORDER BY frequency ASC LIMIT 50",
                          [&](Stmt &s) { return s.bind(1, pattern); });
}

std::vector<MemoryEntry> load_memories() {
    return on_own_connection([](Db &db) { return load_memories(db); });
}

std::vector<MemoryEntry> list_memories() {
    return on_own_connection([](Db &db) { return list_memories(db); });
}

std::vector<EibiStation> eibi_stations_near(uint64_t hz) {
    return on_own_connection([&](Db &db) { return eibi_stations_near(db, hz); });
}

std::vector<EibiStation> eibi_lookup(std::string_view search, uint64_t hz) {
    return on_own_connection([&](Db &db) { return eibi_lookup(db, search, hz); });
}

} // namespace orvalis
