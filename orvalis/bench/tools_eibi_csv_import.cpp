// Import of a 100,000-row EiBi backup file (the desk's own five-column CSV),
// timed side by side with the sqlite3 command-line tool's .import of the
// same file into a table of the same columns and index, both replacing the
// rows of the previous round in one transaction. Exits non-zero when the
// desk's import is more than twice as slow.
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "platform/sys.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRows = 100000;
constexpr int kRounds = 7;

std::string backup_file() {
    std::string s = orvalis::kEibiCsvHeader;
    s += '\n';
    for (int i = 0; i < kRows; ++i) {
        const int hz = 150000 + (i * 7919) % 26000000;
        const int h = i % 24;
        char time[16];
        std::snprintf(time, sizeof time, "%02d00-%02d00", h, (h + 1) % 24);
        s += std::to_string(hz) + ";Station " + std::to_string(i) + " Radio;" + time + ";" + (i % 3 ? "E" : "F") + ";" +
             (i % 5 ? "Eu" : "NAf") + "\n";
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "orvalis_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    fs::current_path(tmpl);

    orvalis::load_memories(); // schema and WAL journal
    {
        std::ofstream f("eibi_backup.csv", std::ios::binary);
        f << backup_file();
        std::ofstream sql("import.sql");
        // The same columns, index, journal and transaction as the desk's table.
        sql << "CREATE TABLE IF NOT EXISTS eibi_cli (frequency INTEGER NOT NULL, station TEXT NOT NULL, time TEXT NOT "
               "NULL, language TEXT NOT NULL, target TEXT NOT NULL);\n"
               "CREATE INDEX IF NOT EXISTS idx_eibi_cli_freq ON eibi_cli(frequency);\n"
               "BEGIN IMMEDIATE;\nDELETE FROM eibi_cli;\n"
               ".mode csv\n.separator \";\"\n.import --skip 1 eibi_backup.csv eibi_cli\nCOMMIT;\n";
    }

    std::vector<double> ours, cli;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = clock_type::now();
        const auto st = orvalis::import_eibi_csv("eibi_backup.csv");
        ours.push_back(ms_since(t0));
        if (!st.ok()) {
            std::fprintf(stderr, "import failed: %s\n", st.error().text.c_str());
            ++failures;
        }
        t0 = clock_type::now();
        const auto p = plat::run_process({"sqlite3", "memories.db", ".read import.sql"});
        cli.push_back(ms_since(t0));
        if (!p.ok() || p.value().exit_code != 0) {
            std::fprintf(stderr, "sqlite3 command-line tool failed\n");
            ++failures;
        }
    }
    const auto counted =
        plat::run_process({"sqlite3", "memories.db", "SELECT COUNT(*) FROM eibi; SELECT COUNT(*) FROM eibi_cli;"});
    fs::current_path(old);
    fs::remove_all(tmpl);
    if (counted.ok() && counted.value().out != std::to_string(kRows) + "\n" + std::to_string(kRows) + "\n") {
        std::fprintf(stderr, "row counts differ: %s", counted.value().out.c_str());
        ++failures;
    }

    const double a = median(ours), b = median(cli);
    std::printf("EiBi backup import of %d rows, one transaction (median of %d):\n", kRows, kRounds);
    std::printf("  orvalis import          %8.2f ms\n", a);
    std::printf("  sqlite3 .import         %8.2f ms\n", b);
    std::printf("  ratio                   %8.2f (goal: at most 2)\n", a / b);
    if (failures) return 2;
    return a <= 2.0 * b ? 0 : 1;
}
