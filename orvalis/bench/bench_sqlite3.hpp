#pragma once
// A write of the desk into memories.db timed round by round beside the
// sqlite3 command-line tool running a script on the same file, in a fresh
// working folder; the goal is at most twice the tool's time.
#include "platform/sys.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::bench {

// A temporary folder made the working directory while it lives.
class ScratchDir {
public:
    ScratchDir() : old_(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis_bench_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    bool ok() const { return !dir_.empty(); }

private:
    std::filesystem::path old_, dir_;
};

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct SideBySide {
    std::vector<double> ours_ms, tool_ms;
    int failures = 0;
};

// Each round runs `ours` (false when it failed) and then the tool's
// `.read script_file` on memories.db.
inline SideBySide time_beside_sqlite3(int rounds, const std::function<bool()> &ours, const std::string &script_file) {
    using clock_type = std::chrono::steady_clock;
    const auto ms_since = [](clock_type::time_point t0) {
        return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    };
    SideBySide r;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = clock_type::now();
        if (!ours()) ++r.failures;
        r.ours_ms.push_back(ms_since(t0));
        t0 = clock_type::now();
        const auto p = plat::run_process({"sqlite3", "memories.db", ".read " + script_file});
        r.tool_ms.push_back(ms_since(t0));
        if (!p.ok() || p.value().exit_code != 0) {
            std::fprintf(stderr, "sqlite3 command-line tool failed\n");
            ++r.failures;
        }
    }
    return r;
}

// Prints both medians and their ratio. Exit code: 0 within twice the tool's
// time, 1 slower, 2 when a round failed.
inline int report_beside_sqlite3(const char *title, const SideBySide &r) {
    const double a = median(r.ours_ms), b = median(r.tool_ms);
    std::printf("%s (median of %zu):\n", title, r.ours_ms.size());
    std::printf("  orvalis              %8.2f ms\n", a);
    std::printf("  sqlite3 command line %8.2f ms\n", b);
    std::printf("  ratio                %8.2f (goal: at most 2)\n", a / b);
    if (r.failures) return 2;
    return a <= 2.0 * b ? 0 : 1;
}

} // namespace orvalis::bench
