#pragma once
// CPU time of a process and of its threads, read from /proc; starting the
// program measured.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace bench {

// User and system CPU seconds apart in a /proc stat file (a process's or a
// thread's); 0 when unreadable.
inline std::pair<double, double> stat_user_sys_seconds(const std::filesystem::path &stat_file) {
    std::ifstream f(stat_file);
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return {0, 0};
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    return {double(utime) / tick, double(stime) / tick};
}

inline double stat_cpu_seconds(const std::filesystem::path &stat_file) {
    const auto [user, sys] = stat_user_sys_seconds(stat_file);
    return user + sys;
}

// Starts `exe` with this process's environment, each "NAME=value" of `set`
// in the place of the variable it names, and its console output (standard
// output, and errors when `quiet_errors`) on /dev/null. -1 when it could not start.
inline pid_t spawn_quiet(const std::string &exe, const std::vector<std::string> &set, bool quiet_errors) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string_view var(*e);
        bool replaced = false;
        for (const auto &s : set)
            replaced |= var.substr(0, var.find('=') + 1) == s.substr(0, s.find('=') + 1);
        if (!replaced) env.emplace_back(var);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char *> envp, argv{const_cast<char *>(exe.c_str()), nullptr};
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (quiet_errors) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Whether child `pid` has ended, and is reaped, within `within`.
inline bool exited(pid_t pid, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Ends a child not reaped yet as a session would, with SIGTERM, and kills
// it if it has not ended 15 s later.
inline void stop_child(pid_t pid) {
    if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) return;
    kill(pid, SIGTERM);
    if (exited(pid, std::chrono::seconds(15))) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Seconds on clock `id` (a CPU-time clock of a thread or of the process).
inline double clock_seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU seconds of this whole process, at the clock's own resolution.
inline double own_process_cpu_seconds() {
    return clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

inline double process_cpu_seconds(pid_t pid) {
    return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

// CPU seconds of the process's first thread, which runs a GUI program's windows.
inline double gui_thread_cpu_seconds(pid_t pid) {
    const std::string id = std::to_string(pid);
    return stat_cpu_seconds("/proc/" + id + "/task/" + id + "/stat");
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

// The scheduler's count of a thread's CPU seconds in its schedstat file, to
// the nanosecond; 0 when unreadable (a thread that has ended).
inline double schedstat_seconds(const std::filesystem::path &schedstat_file) {
    std::ifstream f(schedstat_file);
    unsigned long long ns = 0;
    return f >> ns ? double(ns) * 1e-9 : 0;
}

// Ids of the process's threads living now.
inline std::vector<pid_t> thread_ids(pid_t pid) {
    std::vector<pid_t> ids;
    std::error_code ec;
    for (const auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string name = t.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(name));
    }
    return ids;
}

// CPU seconds of these threads of the process (0 for one that has ended), to
// the nanosecond: an idle thread runs for a few clock ticks in a phase.
inline double thread_cpu_seconds(pid_t pid, const std::vector<pid_t> &threads) {
    double total = 0;
    for (pid_t t : threads)
        total += schedstat_seconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(t) + "/schedstat");
    return total;
}

// One thread's CPU time: the scheduler's own count in seconds (to the
// nanosecond), the user and system seconds (to the clock tick), and the
// times it went to sleep of its own accord (each one a wake-up later).
struct ThreadSample {
    std::string name;
    double run = 0, user = 0, sys = 0;
    long long sleeps = 0;
};

// Every thread of process `pid` by its id, as /proc shows it now.
inline std::map<long, ThreadSample> thread_samples(pid_t pid) {
    std::map<long, ThreadSample> out;
    for (pid_t tid : thread_ids(pid)) {
        const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
        ThreadSample s;
        std::ifstream comm(dir / "comm");
        std::getline(comm, s.name);
        std::tie(s.user, s.sys) = stat_user_sys_seconds(dir / "stat");
        s.run = schedstat_seconds(dir / "schedstat");
        std::ifstream status(dir / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.sleeps = std::stoll(line.substr(24));
        out[tid] = std::move(s);
    }
    return out;
}

// What each thread used between two samples, over `wall` seconds: one row a
// thread, the busiest first, those alive at both samples. The system share
// is the ticks' split of the scheduler's count.
struct ThreadShare {
    long tid;
    std::string name;
    double pct, sys_pct, wakes_per_s;
};
inline std::vector<ThreadShare> thread_shares(const std::map<long, ThreadSample> &before,
                                              const std::map<long, ThreadSample> &after, double wall) {
    std::vector<ThreadShare> out;
    for (const auto &[tid, a] : after) {
        const auto b = before.find(tid);
        if (b == before.end() || wall <= 0) continue;
        const ThreadSample &p = b->second;
        const double ticks = (a.user - p.user) + (a.sys - p.sys);
        const double run = a.run - p.run;
        out.push_back({tid, a.name, 100.0 * run / wall, ticks > 0 ? 100.0 * run * (a.sys - p.sys) / ticks / wall : 0,
                       double(a.sleeps - p.sleeps) / wall});
    }
    std::sort(out.begin(), out.end(), [](const ThreadShare &x, const ThreadShare &y) { return x.pct > y.pct; });
    return out;
}

} // namespace bench
