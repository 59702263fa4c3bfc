#pragma once
// The bounded queue between a bridge's capture and playback callbacks: one
// producer, one consumer, storage reserved once. Taking never waits; putting
// waits for room, but only until a deadline or until the taking end goes.
// The taking end keeps a cushion and drops what has become a backlog.
#include "platform/audio.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orvalis {

inline constexpr size_t kBridgeQueueSamples = 48000;

class SampleQueue {
public:
    explicit SampleQueue(size_t capacity) : buf_(capacity), capacity_(capacity) {}

    // Producer side. False when full (or the taking end has gone).
    bool try_push(float v) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= capacity_ || !receiver_alive()) return false;
        buf_[head % capacity_] = v;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Producer side: waits until there is room, the taking end goes, or the
    // deadline passes; true when there is room.
    bool wait_for_room(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lk(m_);
        waiting_.store(true);
        const bool room = room_.wait_until(lk, deadline, [&] { return !full() || !receiver_alive(); });
        waiting_.store(false);
        return room && receiver_alive();
    }

    // Consumer side; never waits.
    std::optional<float> try_pop() {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return std::nullopt;
        const float v = buf_[tail % capacity_];
        // Ordered with the look at waiting_ as the producer orders its flag
        // with its look at tail_: one of the two always sees the other.
        tail_.store(tail + 1, std::memory_order_seq_cst);
        if (waiting_.load()) wake();
        return v;
    }
    // Consumer side: drops up to n of the oldest samples; how many went.
    size_t drop(size_t n) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        n = std::min(n, head_.load(std::memory_order_acquire) - tail);
        if (n == 0) return 0;
        tail_.store(tail + n, std::memory_order_seq_cst);
        if (waiting_.load()) wake();
        return n;
    }
    // The taking end has gone: a waiting producer returns at once.
    void close_receiver() {
        receiver_alive_.store(false);
        wake();
    }

    bool receiver_alive() const { return receiver_alive_.load(); }
    // A producer is in wait_for_room.
    bool producer_waiting() const { return waiting_.load(); }
    size_t size() const { return head_.load() - tail_.load(); }
    size_t capacity() const { return capacity_; }

private:
    bool full() const { return head_.load() - tail_.load() >= capacity_; }
    void wake() {
        std::lock_guard lk(m_);
        room_.notify_all();
    }

    std::vector<float> buf_;
    const size_t capacity_;
    std::atomic<size_t> head_{0}, tail_{0};
    std::atomic<bool> receiver_alive_{true};
    std::atomic<bool> waiting_{false};
    std::mutex m_;
    std::condition_variable room_;
};

// How a bridge's playback keeps its cushion, in samples of the queue
// (interleaved, at the capture's rate and channel count). The playback
// starts only once the queue holds the cushion beyond what it asks for; it
// then nudges its rate so that the lowest fill seen after each take stays
// at the cushion: the two devices' clocks never agree exactly, and a bridge
// at a fixed rate either starves or builds a delay. A take the queue cannot
// fill (a capture held up) hands the server the whole frames there are and
// leaves the rest to its next ask: the server plays on from what it keeps
// ahead, where silence written in their place would be heard.
//
// Its buffering follows the machine: the queue running short grows the
// cushion by as many steps as the take it lacked most; the server running
// the playback dry, or nearly (a playback ask so late that less than a
// request and a margin was left of what the server kept ahead: its stream
// thread waited behind a busy machine, and a longer wait is likely to
// follow), grows what the playback keeps ahead there by as many steps as
// that ask lacked, one at the least, once in a backlog window at the most;
// a machine seen busy (threads waiting for a processor) grows it at once
// to what a busy machine needs; each bounded. The server is handed only what
// the queue can spare, the rest built up by the rate loop. A quiet stretch
// with none of these takes a step of each back down (or half of what each
// grew by, when that is more), the rate loop playing off what was kept: no
// silence is played and nothing dropped for it. Each step is taken only
// where the stretch gone would have been as quiet with the buffering a step
// lower: a machine still busy would run it dry again.
struct CushionPlan {
    size_t frame = 1;          // channels: takes and drops are whole frames
    uint32_t rate = 48000;     // frames per second of the capture: the playback's nominal rate
    size_t cushion = 0;        // the lowest fill to keep after a take, at the least
    size_t cushion_step = 0;   // added to it after the queue ran dry
    size_t cushion_max = 0;    // the cushion never grows past it
    size_t ahead = 0;          // what the playback keeps queued at the server, at the least
    size_t ahead_step = 0;     // added to it after the server ran the playback dry
    size_t ahead_max = 0;      // it never grows past it
    size_t busy_ahead = 0;     // kept ahead at the least while the machine is busy
    size_t request = 0;        // what the server asks for at a time
    size_t margin = 0;         // and what an ask must leave beyond it for the machine to count as quiet
    size_t quiet = SIZE_MAX;   // samples played without running dry before a step back down
    size_t slack = 0;          // a fill above its aim + slack all through a backlog window is dropped
    size_t backlog_window = 0; // samples played
    size_t spare_window = 0;   // samples played between two looks at what the server is owed
    size_t rate_window = 0;    // samples played between two looks at the rate
};

// What a bridge did, kept up by its two stream threads and read by anyone.
struct BridgeCounts {
    std::atomic<uint64_t> captured{0}; // samples the capture handed over
    std::atomic<uint64_t> played{0};   // samples the playback took from the queue
    std::atomic<uint64_t> silence{0};  // samples played as silence once started
    std::atomic<uint64_t> dropped{0};  // samples dropped as a backlog
    std::atomic<uint64_t> underruns{0}; // takes the queue could not fill once started
    std::atomic<uint64_t> late_captures{0}; // deliveries that came after more than a fragment and a cushion
    std::atomic<uint64_t> late_plays{0};    // playback asks that came after more than a fragment and a cushion
    std::atomic<uint32_t> rate{0};          // the playback's rate in Hz
    std::atomic<size_t> cushion{0};         // in samples
    std::atomic<size_t> ahead{0};           // kept queued at the server, in samples
};

// Where the receiver reaches the playback stream (another rate, another
// buffering, the server's underflows): the stream is built after its
// callback, so it is put here once built, and taken away before it is
// released.
struct RateKnob {
    std::atomic<plat::audio::Stream *> stream{nullptr};
};

// The taking end: when the playback callback that holds it is released, the
// queue is closed so that the capture side never waits on it again.
class SampleReceiver {
public:
    SampleReceiver(std::shared_ptr<SampleQueue> q, CushionPlan plan, std::shared_ptr<BridgeCounts> counts,
                   std::shared_ptr<const RateKnob> knob)
        : q_(std::move(q)), plan_(plan), counts_(std::move(counts)), knob_(std::move(knob)), cushion_(plan.cushion),
          ahead_(plan.ahead), ahead_aim_(plan.ahead), rate_(plan.rate) {
        counts_->rate = rate_;
        counts_->cushion = cushion_;
        counts_->ahead = ahead_;
    }
    ~SampleReceiver() {
        if (q_) q_->close_receiver();
    }
    SampleReceiver(const SampleReceiver &) = delete;
    SampleReceiver &operator=(const SampleReceiver &) = delete;

    // Before each playback buffer of n samples (whole frames), asked for
    // `since` after the previous one: how many of them to play, taken with
    // try_pop. All n until the playback has started (silence while the
    // cushion fills); after that, at most the whole frames queued.
    size_t begin_buffer(size_t n, std::optional<plat::Duration> since = std::nullopt) {
        follow_server(n, since);
        size_t level = q_->size();
        if (level >= q_->capacity()) { // all backlog: back to the cushion at once
            drop_frames(level - std::min(level, cushion_ + n));
            level = q_->size();
            restart_windows();
        }
        if (priming_) {
            if (level < cushion_ + n) return n;
            priming_ = false;
            restart_windows();
        }
        if (level < n)
            ran_short(n - level);
        else if (lacked_)
            capture_back();
        take_window(n, level);
        const size_t queued = q_->size();
        return std::min(n, queued - queued % plan_.frame);
    }

    // The next sample to play; none plays silence (the cushion still filling
    // at the start). Silence once the playback has started is counted.
    std::optional<float> try_pop() {
        if (!priming_) {
            if (const auto v = q_->try_pop()) {
                started_ = true;
                counts_->played.fetch_add(1, std::memory_order_relaxed);
                return v;
            }
        }
        if (started_) counts_->silence.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }

    // Threads wait for a processor: the server's thread for client
    // streams is soon held up for longer than a quiet machine's buffering
    // covers, with nothing of it seen by the bridge before the first wait.
    // The buffering grows to a busy machine's at once (built up by the rate
    // loop, never by silence) and takes no step down while it lasts.
    void machine_busy() {
        ahead_aim_ = std::max(ahead_aim_, std::min(plan_.busy_ahead, ahead_most()));
        ran_dry();
    }

    size_t cushion() const { return cushion_; }
    size_t ahead() const { return ahead_; }
    uint32_t rate() const { return rate_; }

private:
    // The windows after a take of n from a fill of `level`: a take the queue
    // could not fill counts as a fill below zero.
    void take_window(size_t n, size_t level) {
        const int64_t after = int64_t(level) - int64_t(n);
        backlog_low_ = std::min(backlog_low_, after);
        rate_low_ = std::min(rate_low_, after);
        quiet_low_ = std::min(quiet_low_, after);
        spare_low_ = std::min(spare_low_, after);
        backlog_played_ += n;
        rate_played_ += n;
        spare_played_ += n;
        if (spare_played_ >= plan_.spare_window) {
            // The lowest fill of a window is what the queue can spare: a
            // single fill misses the asks the server made meanwhile.
            const int64_t low = std::exchange(spare_low_, INT64_MAX);
            spare_played_ = 0;
            if (low > int64_t(cushion_) && hand_over(size_t(low) - cushion_)) return;
        }
        if (backlog_played_ >= plan_.backlog_window) {
            const int64_t low = std::exchange(backlog_low_, INT64_MAX);
            backlog_played_ = 0;
            if (low > int64_t(aim() + coming_ + plan_.slack)) {
                drop_frames(size_t(low) - aim() - coming_);
                restart_windows();
                return;
            }
        }
        if (rate_played_ >= plan_.rate_window) {
            nudge(double(rate_low_ - int64_t(aim())) / double(plan_.frame), double(rate_played_));
            rate_played_ = 0;
            rate_low_ = INT64_MAX;
        }
    }

    // A fraction of the nominal rate at which a change of buffering is
    // built up or played off: about 2.5 ms a second, a pitch no ear follows.
    static constexpr double kRamp = 0.0025;

    plat::audio::Stream *stream() const { return knob_ ? knob_->stream.load() : nullptr; }

    // What the playback keeps ahead at the most: never less than its least.
    size_t ahead_most() const { return std::max(plan_.ahead_max, plan_.ahead); }
    // What the server still waits for of a step up.
    size_t owed() const { return ahead_aim_ - ahead_; }
    // The fill the rate loop keeps: the cushion, what the server is owed, and
    // what a step down left to play off.
    size_t aim() const { return cushion_ + owed() + settling_; }

    size_t samples_of(plat::Duration d) const {
        const double frames = std::chrono::duration<double>(d).count() * double(plan_.rate);
        return size_t(std::llround(frames)) * plan_.frame;
    }
    plat::Duration duration_of(size_t samples) const {
        return std::chrono::duration_cast<plat::Duration>(
            std::chrono::duration<double>(double(samples) / double(plan_.frame) / double(plan_.rate)));
    }
    // The longest wait between two asks that a buffering `held` at the
    // server sees through with a request and the margin still left.
    plat::Duration covers(size_t held) const {
        const size_t kept = plan_.request + plan_.margin;
        return duration_of(held > kept ? held - kept : 0);
    }

    // The server's underflows since the last buffer, an ask late enough to
    // nearly run it dry, and the quiet stretch.
    void follow_server(size_t n, std::optional<plat::Duration> since) {
        bool dry = false;
        if (auto *s = stream()) {
            const uint64_t under = s->stats().underruns;
            dry = under != underflows_;
            underflows_ = under;
        }
        // Just after a step down the server still held the buffering before it.
        const size_t held = std::max(ahead_aim_, std::exchange(stepped_from_, 0));
        // Before the playback has started, asks far apart tell nothing: the
        // stream's start waits on the server's replies, its first buffer
        // still whole at the server. No wait known counts as none.
        const plat::Duration ask = started_ && since ? *since : plat::Duration::zero();
        const bool nearly = ask > covers(held);
        if (ask > duration_of(2 * plan_.request))
            since_late_ask_ = 0;
        else
            since_late_ask_ += n;
        latest_ask_ = std::max(latest_ask_, ask);
        since_step_ += n;
        if (dry || nearly) {
            if (since_step_ >= plan_.backlog_window) {
                // As many steps as the late ask needed, one at the least:
                // the server had to keep more than the wait, a request and
                // the margin.
                const size_t most = ahead_most();
                const size_t need = samples_of(ask) + plan_.request + plan_.margin;
                size_t aim = ahead_aim_ + plan_.ahead_step;
                while (plan_.ahead_step > 0 && aim <= need && aim < most)
                    aim += plan_.ahead_step;
                ahead_aim_ = std::min(aim, most);
                since_step_ = 0;
            }
            ran_dry();
        }
        quiet_played_ += n;
        if (quiet_played_ >= plan_.quiet) step_down();
    }

    void set_cushion(size_t c) {
        cushion_ = std::min(c, std::max(plan_.cushion_max, plan_.cushion));
        counts_->cushion = cushion_;
    }
    // A take the queue could not fill by `lack` samples: a step more cushion
    // at once on the first, and the lack kept for when the capture is back.
    // Just after a late playback ask it is the server's thread for client
    // streams that held both streams: the server asked for the whole wait
    // before the capture's fragments of it came. More kept ahead is what
    // helps then; more cushion would only add delay.
    void ran_short(size_t lack) {
        if (!lacked_) {
            counts_->underruns.fetch_add(1, std::memory_order_relaxed);
            lack_after_late_ask_ = since_late_ask_ < plan_.backlog_window;
            if (!lack_after_late_ask_) set_cushion(cushion_ + plan_.cushion_step);
        }
        lacked_ = std::max(lacked_.value_or(0), lack);
        ran_dry();
    }
    // The capture is back: as many steps in all as the most a take lacked.
    void capture_back() {
        const size_t step = std::max<size_t>(plan_.cushion_step, 1);
        const size_t steps = (*std::exchange(lacked_, std::nullopt) + step - 1) / step;
        if (steps > 1 && !lack_after_late_ask_) set_cushion(cushion_ + (steps - 1) * plan_.cushion_step);
    }

    // The queue ran short or the server ran dry: a step down would take it again.
    void ran_dry() {
        restart_quiet();
        settling_ = coming_ = 0;
    }
    void restart_quiet() {
        quiet_played_ = 0;
        latest_ask_ = plat::Duration::zero();
        quiet_low_ = INT64_MAX;
    }

    // What a step down takes off a buffering `over` its least: a step, or
    // half of it when that is more, so that a long climb comes back in a few.
    static size_t step_off(size_t over, size_t step) { return std::min(over, std::max(step, over / 2)); }

    // A step less of each that the stretch gone allows: no playback ask so
    // late that the lower buffering would have nearly run dry, no take that
    // the lower cushion would have left short. What the server held beyond
    // its new buffering comes into the queue as the server stops asking for
    // it, so it is aimed at only from the rate loop's next window on.
    void step_down() {
        const auto latest = latest_ask_;
        const int64_t low = quiet_low_;
        restart_quiet();
        if (ahead_aim_ > plan_.ahead) {
            const size_t lower = ahead_aim_ - step_off(ahead_aim_ - plan_.ahead, plan_.ahead_step);
            if (latest <= covers(lower)) ahead_aim_ = lower;
            if (ahead_ > ahead_aim_) {
                stepped_from_ = ahead_;
                coming_ += ahead_ - ahead_aim_;
                ahead_ = ahead_aim_;
                tell_ahead();
            }
        }
        if (cushion_ > plan_.cushion) {
            const size_t less = step_off(cushion_ - plan_.cushion, plan_.cushion_step);
            if (low >= int64_t(less)) {
                set_cushion(cushion_ - less);
                settling_ += less;
            }
        }
    }

    // Hands what the queue can spare beyond the cushion to the server, up to
    // what it is owed, once that is a fifth of a step or the rest; true when
    // it did (the next asks take it, so the windows start again).
    bool hand_over(size_t spare) {
        const size_t owe = owed();
        if (owe == 0) return false;
        size_t give = std::min(owe, spare);
        give -= give % plan_.frame;
        if (give == 0 || (give < owe && give < plan_.ahead_step / 5)) return false;
        ahead_ += give;
        tell_ahead();
        restart_windows();
        return true;
    }

    void tell_ahead() {
        counts_->ahead = ahead_;
        const double frames = double(ahead_) / double(plan_.frame);
        if (auto *s = stream()) (void)s->set_buffer(std::chrono::microseconds(std::llround(frames * 1e6 / plan_.rate)));
    }

    // A proportional and integral step on the lowest fill's distance from
    // its aim, in frames: a fill above it plays faster, below it slower, by
    // at most 0.5 % of the nominal rate. Correction over about 8 s. While a
    // change of buffering is built up or played off, the rate moves by the
    // ramp on top, and the integral, which follows the clocks, holds still.
    void nudge(double error_frames, double played_samples) {
        constexpr double kSettle = 8.0;    // seconds
        constexpr double kIntegral = 60.0; // seconds
        constexpr double kMostOff = 0.005; // of the nominal rate
        const double nominal = plan_.rate;
        const double window_s = played_samples / double(plan_.frame) / nominal;
        const double bound = kMostOff * nominal * kSettle * kIntegral;
        double ramp = 0;
        if (owed() > 0) {
            ramp = -kRamp;
        } else if (settling_ > 0) {
            ramp = kRamp;
            settling_ -= std::min(settling_, size_t(kRamp * played_samples));
        } else {
            integral_ = std::clamp(integral_ + error_frames * window_s, -bound, bound);
        }
        settling_ += std::exchange(coming_, 0);
        const double off = std::clamp((error_frames + integral_ / kIntegral) / kSettle + ramp * nominal,
                                      -kMostOff * nominal, kMostOff * nominal);
        const auto hz = static_cast<uint32_t>(std::lround(nominal + off));
        if (hz == rate_) return;
        rate_ = hz;
        counts_->rate = hz;
        if (auto *s = stream()) (void)s->set_rate(hz);
    }
    // Counted by what the queue dropped: its size may grow meanwhile.
    void discard(size_t n) {
        const size_t gone = q_->drop(n);
        counts_->dropped.fetch_add(gone, std::memory_order_relaxed);
    }
    void drop_frames(size_t n) { discard(n - n % plan_.frame); }
    void restart_windows() {
        backlog_played_ = rate_played_ = spare_played_ = 0;
        backlog_low_ = rate_low_ = spare_low_ = INT64_MAX;
    }

    std::shared_ptr<SampleQueue> q_;
    CushionPlan plan_;
    std::shared_ptr<BridgeCounts> counts_;
    std::shared_ptr<const RateKnob> knob_;
    size_t cushion_;
    size_t ahead_, ahead_aim_; // kept at the server now, and to be
    size_t settling_ = 0;      // beyond the cushion, still to play off after a step down
    size_t coming_ = 0;        // and what the server is still to leave in the queue
    uint64_t underflows_ = 0;  // the server's count, as last seen
    std::optional<size_t> lacked_;  // the most a take lacked since the queue ran short, until the capture is back
    bool lack_after_late_ask_ = false; // and it ran short just after a late playback ask
    size_t since_late_ask_ = SIZE_MAX / 2; // samples played since an ask that came two requests late or more
    size_t quiet_played_ = 0;  // samples played since either ran dry or the last step down
    plat::Duration latest_ask_{}; // the longest between two playback asks meanwhile
    int64_t quiet_low_ = INT64_MAX; // and the lowest fill after a take
    size_t since_step_ = SIZE_MAX / 2; // samples played since the last step up
    size_t stepped_from_ = 0;          // what the server kept ahead before a step down, until the next ask
    uint32_t rate_;
    bool priming_ = true;
    bool started_ = false;
    size_t backlog_played_ = 0, rate_played_ = 0;
    size_t spare_played_ = 0;
    int64_t backlog_low_ = INT64_MAX, rate_low_ = INT64_MAX, spare_low_ = INT64_MAX;
    double integral_ = 0;
};

} // namespace orvalis
