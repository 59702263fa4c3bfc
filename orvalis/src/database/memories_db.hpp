#pragma once
// The memories and eibi tables of memories.db: schema with its migration and
// seed, and the lists the windows show. Every call opens its own connection;
// failures give empty lists.
#include "comm/messages.hpp"
#include "database/sqlite_db.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct MemoryEntry {
    int32_t id = 0;
    std::string category;
    std::string name;
    uint64_t frequency = 0; // Hz
    Mode mode = Mode::Am;
    bool is_data = false;
    uint8_t filter = 1;
    uint8_t preamp = 0;

    friend bool operator==(const MemoryEntry &, const MemoryEntry &) = default;
};

struct EibiStation {
    uint64_t frequency = 0; // Hz
    std::string station;
    std::string time;
    std::string language;
    std::string target;

    friend bool operator==(const EibiStation &, const EibiStation &) = default;
};

// The three tables, the index and the added memories columns. Each failing
// statement is passed over.
void ensure_schema(Db &db);
bool memories_has_column(Db &db, std::string_view name);

// Schema, seed of an empty memories table, then list_memories().
std::vector<MemoryEntry> load_memories();
// All memories by category, then frequency.
std::vector<MemoryEntry> list_memories();
// The same, with SQLite's text when the table cannot be read.
plat::Result<std::vector<MemoryEntry>> read_memories(Db &db);

// One memory written from the desk (the entry's id is ignored on insert).
// A frequency beyond the table's signed 64-bit range is refused; an update
// that finds no row with the id fails.
plat::Status insert_memory(const MemoryEntry &m);
plat::Status update_memory(const MemoryEntry &m);
plat::Status delete_memory(int32_t id);
// The insert of memories rows, shared by the seed, the form and the restore.
inline constexpr const char *kInsertMemorySql =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7)";

// Stations within 2 kHz of hz.
std::vector<EibiStation> eibi_stations_near(uint64_t hz);
// At most 50 stations: around hz for a blank text, around a typed kHz
// number, else those whose name contains the text.
std::vector<EibiStation> eibi_lookup(std::string_view search, uint64_t hz);

// The same on a connection the caller holds (the desk's start reads
// everything through one).
std::vector<MemoryEntry> load_memories(Db &db);
std::vector<MemoryEntry> list_memories(Db &db);
std::vector<EibiStation> eibi_stations_near(Db &db, uint64_t hz);
std::vector<EibiStation> eibi_lookup(Db &db, std::string_view search, uint64_t hz);

// Mode of a memories row: the exact upper-case texts, anything else is AM.
Mode memory_mode_from_text(std::string_view s);

} // namespace orvalis
