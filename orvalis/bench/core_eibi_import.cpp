// EiBi import of a synthetic 12,000-line season file, timed side by side
// with the sqlite3 command-line tool importing the same rows in one
// transaction. Exits non-zero when the import is more than twice as slow.
#include "database/eibi_download.hpp"
#include "database/memories_db.hpp"
#include "platform/sys.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kLines = 12000;
constexpr int kRounds = 7;

struct Row {
    std::string khz, time, station, language, target;
};

std::vector<Row> synthetic_rows() {
    std::vector<Row> rows;
    rows.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        const int khz10 = 1500 + (i * 7919) % 260000; // 150 kHz .. 26.15 MHz in 0.1 kHz steps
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
    for (const auto &r : rows)
        s += r.khz + ";" + r.time + ";;USA;" + r.station + ";" + r.language + ";" + r.target + ";;1;;\n";
    return s;
}

std::string sql_script(const std::vector<Row> &rows) {
    std::string s = "BEGIN;\nDELETE FROM eibi;\n";
    for (const auto &r : rows) {
        const auto hz = static_cast<long long>(std::llround(std::stod(r.khz) * 1000.0));
        s += "INSERT INTO eibi (frequency, station, time, language, target) VALUES (" + std::to_string(hz) + ", '" +
             r.station + "', '" + r.time + "', '" + r.language + "', '" + r.target + "');\n";
    }
    s += "COMMIT;\n";
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "orvalis_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    fs::current_path(tmpl);

    orvalis::load_memories(); // schema and WAL journal
    const auto rows = synthetic_rows();
    const std::string body = season_file(rows);
    {
        std::ofstream f("import.sql");
        f << sql_script(rows);
    }

    std::vector<double> ours, cli;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = clock_type::now();
        const auto r = orvalis::eibi_import_body(body);
        ours.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        if (!r.ok || r.count != kLines) {
            std::fprintf(stderr, "import failed: %s\n", r.text.c_str());
            ++failures;
        }
        t0 = clock_type::now();
        const auto p = plat::run_process({"sqlite3", "memories.db", ".read import.sql"});
        cli.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        if (!p.ok() || p.value().exit_code != 0) {
            std::fprintf(stderr, "sqlite3 command-line tool failed\n");
            ++failures;
        }
    }
    fs::current_path(old);
    fs::remove_all(tmpl);

    const double a = median(ours), b = median(cli);
    std::printf("EiBi import of %d lines, one transaction (median of %d):\n", kLines, kRounds);
    std::printf("  orvalis import       %8.2f ms\n", a);
    std::printf("  sqlite3 command line %8.2f ms\n", b);
    std::printf("  ratio                %8.2f (goal: at most 2)\n", a / b);
    if (failures) return 2;
    return a <= 2.0 * b ? 0 : 1;
}
