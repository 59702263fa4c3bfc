#pragma once
// A monotonic clock that tests can replace.
#include <atomic>
#include <chrono>

namespace plat {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SteadyClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

// Process-wide real clock.
const Clock& steady_clock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start = Instant{} + std::chrono::hours(1)) : t_(start.time_since_epoch().count()) {}
    Instant now() const override { return Instant(Duration(t_.load())); }
    void advance(Duration d) { t_ += d.count(); }
    void set(Instant t) { t_ = t.time_since_epoch().count(); }

private:
    std::atomic<Duration::rep> t_;
};

// Sleeps with sub-millisecond precision (nanosleep on CLOCK_MONOTONIC).
void sleep_for(Duration d);

} // namespace plat
