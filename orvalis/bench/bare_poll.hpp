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

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

namespace orvalis::bench {

// The link's polls when idle: a meter each 40 ms, 1C 00 each 150 ms, the cycle each 250 ms.
inline const std::chrono::nanoseconds kLinkPollInterval(static_cast<long>(1e9 /
                                                                          (1000.0 / 40 + 1000.0 / 150 + 1000.0 / 250)));

// Polls `path` every `interval` until it goes; counts its round trips.
struct BarePollLoop {
    std::atomic<bool> stop{false};
    std::atomic<long> trips{0};
    std::thread thread;
    clockid_t clock{};

    explicit BarePollLoop(const std::string &path, std::chrono::nanoseconds interval = kLinkPollInterval) {
        thread = std::thread([this, path, interval] { run(path, interval); });
        if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) clock = CLOCK_THREAD_CPUTIME_ID;
    }
    BarePollLoop(const BarePollLoop &) = delete;
    BarePollLoop &operator=(const BarePollLoop &) = delete;
    double cpu_seconds() const {
        timespec ts{};
        clock_gettime(clock, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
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
