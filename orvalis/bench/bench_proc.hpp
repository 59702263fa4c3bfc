#pragma once
// CPU time of a process and of its threads, read from /proc.
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace bench {

// User and system CPU seconds in a /proc stat file (a process's or a thread's); 0 when unreadable.
inline double stat_cpu_seconds(const std::filesystem::path &stat_file) {
    std::ifstream f(stat_file);
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of this whole process, at the clock's own resolution.
inline double own_process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double process_cpu_seconds(pid_t pid) {
    return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

// CPU seconds of the process's threads whose name starts with `prefix`
// (Mesa's software rasteriser runs in threads named llvmpipe-N).
inline double thread_cpu_seconds(pid_t pid, std::string_view prefix) {
    double total = 0;
    std::error_code ec;
    for (const auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) total += stat_cpu_seconds(t.path() / "stat");
    }
    return total;
}

} // namespace bench
