#pragma once
// A reference for what a poll costs the kernel of the machine measured: a
// thread that polls a simulated radio over its pseudo-terminal as plainly
// as it can be done (one frame written and drained, its answer waited for
// and read, then a wait to the next poll), at the serial link's own rate.
// That cost swings with the machine's load; the link's CPU per frame over
// the loop's per round trip, over the same time, is what the link adds.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "bench_proc.hpp"
#include "comm/poll_schedule.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

namespace orvalis::bench {

// The time between the link's polls when idle (a meter, 1C 00 and the cycle,
// each at its own interval), from the link's own schedule.
inline std::chrono::nanoseconds link_poll_interval() {
    const plat::Instant now = plat::Instant{} + std::chrono::hours(1);
    const PollIntervals iv = poll_intervals(now, plat::Instant{}, false);
    const auto per_second = [](plat::Duration d) { return 1.0 / std::chrono::duration<double>(d).count(); };
    return std::chrono::nanoseconds(
        static_cast<long>(1e9 / (per_second(iv.meter) + per_second(iv.tx_state) + per_second(iv.cycle))));
}

// Polls `path` every `interval` until it goes; counts its round trips.
struct BarePollLoop {
    std::atomic<bool> stop{false};
    std::atomic<long> trips{0};
    std::thread thread;
    clockid_t clock{};

    explicit BarePollLoop(const std::string &path, std::chrono::nanoseconds interval = link_poll_interval()) {
        thread = std::thread([this, path, interval] { run(path, interval); });
        if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) clock = CLOCK_THREAD_CPUTIME_ID;
    }
    BarePollLoop(const BarePollLoop &) = delete;
    BarePollLoop &operator=(const BarePollLoop &) = delete;
    double cpu_seconds() const { return ::bench::clock_seconds(clock); }
    ~BarePollLoop() {
        stop = true;
        thread.join();
    }
    void run(const std::string &path, std::chrono::nanoseconds interval) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        const uint8_t poll_frame[] = {0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x02, 0xFD};
        const auto wait = [fd](std::chrono::nanoseconds d) {
            pollfd p{fd, POLLIN, 0};
            const timespec limit{static_cast<time_t>(d.count() / 1'000'000'000),
                                 static_cast<long>(d.count() % 1'000'000'000)};
            return ::ppoll(&p, 1, &limit, nullptr) > 0;
        };
        auto next = std::chrono::steady_clock::now();
        uint8_t buf[1024];
        while (!stop) {
            if (::write(fd, poll_frame, sizeof poll_frame) == static_cast<ssize_t>(sizeof poll_frame)) tcdrain(fd);
            if (wait(std::chrono::milliseconds(100)) && ::read(fd, buf, sizeof buf) > 0) ++trips;
            next += interval;
            const auto left = next - std::chrono::steady_clock::now();
            if (left > std::chrono::nanoseconds{}) {
                // A stray byte ends the wait early; the read drops it.
                if (wait(std::chrono::duration_cast<std::chrono::nanoseconds>(left))) (void)::read(fd, buf, sizeof buf);
            }
        }
        ::close(fd);
    }
};

} // namespace orvalis::bench
