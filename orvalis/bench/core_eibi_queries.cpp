// eibi_lookup and eibi_stations_near on a 20,000-row table. Prints the query
// plans first and stops when a frequency window does not use idx_eibi_freq.
#include "database/memories_db.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Moves the process into a temporary directory, has load_memories set up the database there and
// fills its eibi table. The plan check then opens the same memories.db by relative name, so it
// must run while the fixture is alive. Only when both plans pass do the benchmarks start; the
// fixture belongs to main, so its destructor cleans up on either return.
struct Fixture {
    fs::path old, dir;
    Fixture() : old(fs::current_path()) {
        std::string tmpl = (fs::temp_directory_path() / "orvalis_bench_XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so the directory's real name is read from
        // tmpl afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        fs::current_path(dir);
        orvalis::load_memories();
        sqlite3 *db = nullptr;
        sqlite3_open("memories.db", &db);
        // One transaction spares a separate commit for each of the 20,000 inserts.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, '0000-2400', 'E', 'Eu')",
            -1, &ins, nullptr);
        for (int i = 0; i < 20000; ++i) {
            const std::string name = "Station " + std::to_string(i);
            // The remainder applies before the sum: row 4000 gives 31,676,000 % 26,000,000 +
            // 150,000 = 5,826,000 Hz.
            sqlite3_bind_int64(ins, 1, 150000 + static_cast<int64_t>(i) * 7919 % 26000000);
            // SQLite takes its own copy, as the binding outlives name, which ends with this pass.
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            // A stepped statement must be reset before it can be bound again.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~Fixture() {
        std::error_code ec;
        // Leaves the directory before deleting it; the error codes keep the destructor from
        // throwing.
        fs::current_path(old, ec);
        fs::remove_all(dir, ec);
    }
};

// True when the plan of `sql` searches eibi through idx_eibi_freq.
bool uses_frequency_index(const char *sql) {
    sqlite3 *db = nullptr;
    sqlite3_open("memories.db", &db);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &s, nullptr);
    bool indexed = false;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Column 3 of a query plan row is its readable detail text.
        const std::string detail = reinterpret_cast<const char *>(sqlite3_column_text(s, 3));
        std::printf("  %s\n", detail.c_str());
        if (detail.find("USING INDEX idx_eibi_freq") != std::string::npos) indexed = true;
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return indexed;
}

void BM_EibiLookupBlank(benchmark::State &state) {
    uint64_t hz = 6000000;
    for (auto _ : state) {
        auto v = orvalis::eibi_lookup("", hz);
        benchmark::DoNotOptimize(v);
        // Moves to another frequency each pass, 6,000,000 to 9,123,457 to 12,246,914, and stays
        // from 3 MHz to just under 23 MHz, within the table's span.
        hz = 3000000 + (hz + 123457) % 20000000;
    }
}
void BM_EibiLookupTypedKhz(benchmark::State &state) {
    for (auto _ : state) {
        auto v = orvalis::eibi_lookup("9420", 0);
        benchmark::DoNotOptimize(v);
    }
}
void BM_EibiStationsNear(benchmark::State &state) {
    uint64_t hz = 6000000;
    for (auto _ : state) {
        auto v = orvalis::eibi_stations_near(hz);
        benchmark::DoNotOptimize(v);
        hz = 3000000 + (hz + 123457) % 20000000;
    }
}
BENCHMARK(BM_EibiLookupBlank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EibiLookupTypedKhz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EibiStationsNear)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    Fixture fixture;
    std::printf("Query plans on 20,000 rows:\n");
    // EXPLAIN QUERY PLAN does not run the select, so the bounds 1 and 2 need not match rows.
    const bool window = uses_frequency_index(
        "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= 1 AND frequency <= 2 ORDER BY "
        "frequency ASC LIMIT 50");
    const bool near = uses_frequency_index(
        "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= 1 AND frequency <= 2 ORDER BY "
        "frequency ASC");
    // Both checks have run by now, so both plans are printed even if the first fails.
    if (!window || !near) {
        std::fprintf(stderr, "a frequency window does not use idx_eibi_freq\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
