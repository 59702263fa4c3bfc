// EiBi import of a synthetic 12,000-line season file, timed side by side
// with the sqlite3 command-line tool importing the same rows in one
// transaction. Exits non-zero when the import is more than twice as slow.
#include "bench_sqlite3.hpp"
#include "database/eibi_download.hpp"
#include "database/memories_db.hpp"
#include "platform/sys.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Generates one set of rows and renders it twice, as season-file text for eibi_import_body and as
// an SQL script for sqlite3, so both sides store equal data. The scratch directory and the schema
// come first, since the script only deletes from and inserts into an existing table. Both inputs
// are built before the timing call, which leaves their generation out of the figures.
constexpr int kLines = 12000;
constexpr int kRounds = 7;

struct Row {
    std::string khz, time, station, language, target;
};

std::vector<Row> synthetic_rows() {
    std::vector<Row> rows;
    rows.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        // 7919 shares no factor with 260000, so all rows get different frequencies, in scattered
        // order.
        const int khz10 = 1500 + (i * 7919) % 260000; // 150 kHz .. 26.15 MHz in 0.1 kHz steps
        // Row 1 gives 9419, written "941.9"; row 0 gives 1500, written "150" without a decimal.
        // Hours are padded on each side separately: hour 9 becomes "0900-1000".
        rows.push_back({std::to_string(khz10 / 10) + (khz10 % 10 ? "." + std::to_string(khz10 % 10) : ""),
                        (i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + "00-" + (i % 24 < 9 ? "0" : "") +
                            std::to_string(i % 24 + 1) + "00",
                        "Station " + std::to_string(i) + " Radio", i % 3 ? "E" : "F", i % 5 ? "Eu" : "NAf"});
    }
    return rows;
}

std::string season_file(const std::vector<Row> &rows) {
    std::string s =
        "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\n";
    // Fields follow the header's order, with days, remarks, start and stop left empty.
    for (const auto &r : rows)
        s += r.khz + ";" + r.time + ";;USA;" + r.station + ";" + r.language + ";" + r.target + ";;1;;\n";
    return s;
}

std::string sql_script(const std::vector<Row> &rows) {
    // The delete lets a repeated run replace the rows instead of adding another 12,000.
    std::string s = "BEGIN;\nDELETE FROM eibi;\n";
    for (const auto &r : rows) {
        // Rounded because 941.9 has no exact binary form and a cut product could lose 1 Hz.
        const auto hz = static_cast<long long>(std::llround(std::stod(r.khz) * 1000.0));
        s += "INSERT INTO eibi (frequency, station, time, language, target) VALUES (" + std::to_string(hz) + ", '" +
             r.station + "', '" + r.time + "', '" + r.language + "', '" + r.target + "');\n";
    }
    s += "COMMIT;\n";
    return s;
}

} // namespace

int main() {
    orvalis::bench::ScratchDir dir;
    if (!dir.ok()) return 2;
    orvalis::load_memories(); // schema and WAL journal
    const auto rows = synthetic_rows();
    const std::string body = season_file(rows);
    {
        std::ofstream f("import.sql");
        f << sql_script(rows);
    }
    const auto r = orvalis::bench::time_beside_sqlite3(
        kRounds,
        [&] {
            const auto imported = orvalis::eibi_import_body(body);
            if (!imported.ok || imported.count != kLines)
                std::fprintf(stderr, "import failed: %s\n", imported.text.c_str());
            // A short import would time less work than the script does, so the full count is
            // required.
            return imported.ok && imported.count == kLines;
        },
        "import.sql");
    const std::string title = "EiBi import of " + std::to_string(kLines) + " lines, one transaction";
    return orvalis::bench::report_beside_sqlite3(title.c_str(), r);
}
