/*
 * Shares one clock object and puts the calling thread to sleep.
 */
#include "platform/clock.hpp"

#include <cerrno>
#include <ctime>

namespace plat {

const Clock& steady_clock() {
    static SteadyClock c;
    return c;
}

void sleep_for(Duration d) {
    if (d <= Duration::zero()) return;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // A signal leaves the unslept time in ts, so a retry sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

} // namespace plat
