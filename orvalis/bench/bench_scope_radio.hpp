#pragma once
// A simulated IC-7300 streaming its scope, in a child process so that only
// the desk's own work is measured, and the CPU counters of the desk's
// benchmarks.
#include "bench_proc.hpp"
#include "civsim/civsim.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace orvalis::bench {

inline bool write_all(int fd, const void *p, size_t n) {
    const char *c = static_cast<const char *>(p);
    while (n > 0) {
        const ssize_t w = ::write(fd, c, n);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

inline bool read_all(int fd, void *p, size_t n) {
    char *c = static_cast<char *>(p);
    while (n > 0) {
        const ssize_t r = ::read(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The radio's process: answers 'c' with the sweep count, ends on 'q' or EOF.
[[noreturn]] inline void scope_radio_process(int in, int out, int sweeps_per_second) {
    civsim::Options o;
    o.scope_rate_hz = sweeps_per_second;
    civsim::Simulator sim(o);
    std::string err;
    if (!sim.start(&err)) {
        std::fprintf(stderr, "civsim : %s\n", err.c_str());
        std::_Exit(2);
    }
    const std::string path = sim.device_path();
    const uint32_t len = static_cast<uint32_t>(path.size());
    write_all(out, &len, sizeof len);
    write_all(out, path.data(), path.size());
    char cmd = 0;
    while (read_all(in, &cmd, 1) && cmd == 'c') {
        const uint64_t n = sim.sweeps_sent();
        write_all(out, &n, sizeof n);
    }
    sim.stop();
    std::_Exit(0);
}

struct ScopeRadio {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string path; // its serial port
    uint64_t sweeps() {
        const char c = 'c';
        uint64_t n = 0;
        if (!write_all(to, &c, 1) || !read_all(from, &n, sizeof n)) return 0;
        return n;
    }
    void stop() {
        if (pid <= 0) return;
        const char q = 'q';
        write_all(to, &q, 1);
        int st = 0;
        waitpid(pid, &st, 0);
        close(to);
        close(from);
        pid = -1;
    }
};

// The radio, once it has opened its port.
inline std::optional<ScopeRadio> start_scope_radio(int sweeps_per_second) {
    int down[2], up[2];
    if (pipe(down) != 0) return std::nullopt;
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        return std::nullopt;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        scope_radio_process(down[0], up[1], sweeps_per_second);
    }
    close(down[0]);
    close(up[1]);
    ScopeRadio radio{pid, down[1], up[0], {}};
    uint32_t len = 0;
    bool ok = read_all(radio.from, &len, sizeof len) && len <= 4096;
    if (ok) {
        radio.path.resize(len);
        ok = read_all(radio.from, radio.path.data(), len);
    }
    if (!ok) {
        radio.stop();
        return std::nullopt;
    }
    return radio;
}

// This process's threads of Mesa's software rasteriser (llvmpipe-N, for
// OpenGL and Vulkan alike), which a display with a GPU does not have.
inline double rasteriser_cpu_seconds() {
    return ::bench::thread_cpu_seconds(getpid(), "llvmpipe");
}

// User and system CPU seconds of this process, all its threads.
inline double own_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace orvalis::bench
