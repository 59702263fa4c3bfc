// Import of a 100,000-row EiBi backup file (the desk's own five-column CSV),
// timed side by side with the sqlite3 command-line tool's .import of the
// same file into a table of the same columns and index, both replacing the
// rows of the previous round in one transaction. Exits non-zero when the
// desk's import is more than twice as slow.
#include "bench_sqlite3.hpp"
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "platform/sys.hpp"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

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

} // namespace

int main() {
    orvalis::bench::ScratchDir dir;
    if (!dir.ok()) return 2;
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
    auto r = orvalis::bench::time_beside_sqlite3(
        kRounds,
        [] {
            const auto st = orvalis::import_eibi_csv("eibi_backup.csv");
            if (!st.ok()) std::fprintf(stderr, "import failed: %s\n", st.error().text.c_str());
            return st.ok();
        },
        "import.sql");
    const auto counted =
        plat::run_process({"sqlite3", "memories.db", "SELECT COUNT(*) FROM eibi; SELECT COUNT(*) FROM eibi_cli;"});
    if (!counted.ok() || counted.value().out != std::to_string(kRows) + "\n" + std::to_string(kRows) + "\n") {
        std::fprintf(stderr, "row counts differ: %s", counted.ok() ? counted.value().out.c_str() : "?\n");
        ++r.failures;
    }
    const std::string title = "EiBi backup import of " + std::to_string(kRows) + " rows, one transaction";
    return orvalis::bench::report_beside_sqlite3(title.c_str(), r);
}
