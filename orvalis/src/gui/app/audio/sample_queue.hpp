#pragma once
// The bounded queue between a bridge's capture and playback callbacks: one
// producer, one consumer, storage reserved once. Taking never waits; putting
// waits for room, but only until a deadline or until the taking end goes.
// The taking end keeps a cushion and drops what has become a backlog.
#include "platform/audio.hpp"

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
// starts, and starts again after running dry, only once the queue holds the
// cushion beyond what it asks for; it then nudges its rate so that the
// lowest fill seen after each take stays at the cushion: the two devices'
// clocks never agree exactly, and a bridge at a fixed rate either starves
// or builds a delay.
struct CushionPlan {
    size_t frame = 1;          // channels: drops and realignments are whole frames
    uint32_t rate = 48000;     // frames per second of the capture: the playback's nominal rate
    size_t cushion = 0;        // the lowest fill to keep after a take
    size_t cushion_step = 0;   // added to it after the queue ran dry
    size_t cushion_max = 0;    // the cushion never grows past it
    size_t slack = 0;          // a fill above cushion + slack all through a backlog window is dropped
    size_t backlog_window = 0; // samples played
    size_t rate_window = 0;    // samples played between two looks at the rate
};

// What a bridge did, kept up by its two stream threads and read by anyone.
struct BridgeCounts {
    std::atomic<uint64_t> captured{0}; // samples the capture handed over
    std::atomic<uint64_t> played{0};   // samples the playback took from the queue
    std::atomic<uint64_t> silence{0};  // samples played as silence once started (ran dry)
    std::atomic<uint64_t> dropped{0};  // samples dropped as a backlog or to realign a frame
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> late_captures{0}; // deliveries that came after more than a fragment and a cushion
    std::atomic<uint64_t> late_plays{0};    // playback asks that came after more than a fragment and a cushion
    std::atomic<uint32_t> rate{0};          // the playback's rate in Hz
    std::atomic<size_t> cushion{0};         // in samples
};

// Where the receiver asks the playback stream for another rate: the stream
// is built after its callback, so it is put here once built, and taken away
// before it is released.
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
          rate_(plan.rate) {
        counts_->rate = rate_;
        counts_->cushion = cushion_;
    }
    ~SampleReceiver() {
        if (q_) q_->close_receiver();
    }
    SampleReceiver(const SampleReceiver &) = delete;
    SampleReceiver &operator=(const SampleReceiver &) = delete;

    // Before each playback buffer of n samples (whole frames).
    void begin_buffer(size_t n) {
        size_t level = q_->size();
        if (level >= q_->capacity()) { // all backlog: back to the cushion at once
            drop_frames(level - std::min(level, cushion_ + n));
            level = q_->size();
            restart_windows();
        }
        if (priming_) {
            if (level < cushion_ + n) return;
            priming_ = false;
            align(); // a frame cut by running dry is not played on shifted channels
            level = q_->size();
            restart_windows();
        }
        const int64_t after = int64_t(level) - int64_t(n);
        backlog_low_ = std::min(backlog_low_, after);
        rate_low_ = std::min(rate_low_, after);
        backlog_played_ += n;
        rate_played_ += n;
        if (backlog_played_ >= plan_.backlog_window) {
            if (backlog_low_ > int64_t(cushion_ + plan_.slack)) {
                drop_frames(size_t(backlog_low_) - cushion_);
                restart_windows();
                return;
            }
            backlog_played_ = 0;
            backlog_low_ = INT64_MAX;
        }
        if (rate_played_ >= plan_.rate_window) {
            nudge(double(rate_low_ - int64_t(cushion_)) / double(plan_.frame), double(rate_played_));
            rate_played_ = 0;
            rate_low_ = INT64_MAX;
        }
    }

    // The next sample to play; none plays silence (still filling the cushion,
    // or run dry: the cushion is then filled again, a step larger). Silence
    // once the playback has started is counted.
    std::optional<float> try_pop() {
        if (!priming_) {
            if (const auto v = q_->try_pop()) {
                ++taken_;
                started_ = true;
                counts_->played.fetch_add(1, std::memory_order_relaxed);
                return v;
            }
            priming_ = true;
            counts_->underruns.fetch_add(1, std::memory_order_relaxed);
            cushion_ = std::min(cushion_ + plan_.cushion_step, std::max(plan_.cushion_max, plan_.cushion));
            counts_->cushion = cushion_;
        }
        if (started_) counts_->silence.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }

    size_t cushion() const { return cushion_; }
    uint32_t rate() const { return rate_; }

private:
    // A proportional and integral step on the lowest fill's distance from
    // the cushion, in frames: a fill above it plays faster, below it slower,
    // by at most 0.5 % of the nominal rate. Correction over about 8 s.
    void nudge(double error_frames, double played_samples) {
        constexpr double kSettle = 8.0;    // seconds
        constexpr double kIntegral = 60.0; // seconds
        constexpr double kMostOff = 0.005; // of the nominal rate
        const double nominal = plan_.rate;
        const double window_s = played_samples / double(plan_.frame) / nominal;
        const double bound = kMostOff * nominal * kSettle * kIntegral;
        integral_ = std::clamp(integral_ + error_frames * window_s, -bound, bound);
        const double off =
            std::clamp((error_frames + integral_ / kIntegral) / kSettle, -kMostOff * nominal, kMostOff * nominal);
        const auto hz = static_cast<uint32_t>(std::lround(nominal + off));
        if (hz == rate_) return;
        rate_ = hz;
        counts_->rate = hz;
        if (auto *s = knob_ ? knob_->stream.load() : nullptr) (void)s->set_rate(hz);
    }
    // Counted by what the queue dropped: its size may grow meanwhile.
    void discard(size_t n) {
        const size_t gone = q_->drop(n);
        taken_ += gone;
        counts_->dropped.fetch_add(gone, std::memory_order_relaxed);
    }
    void drop_frames(size_t n) { discard(n - n % plan_.frame); }
    void align() {
        if (const size_t part = taken_ % plan_.frame) discard(plan_.frame - part);
    }
    void restart_windows() {
        backlog_played_ = rate_played_ = 0;
        backlog_low_ = rate_low_ = INT64_MAX;
    }

    std::shared_ptr<SampleQueue> q_;
    CushionPlan plan_;
    std::shared_ptr<BridgeCounts> counts_;
    std::shared_ptr<const RateKnob> knob_;
    size_t cushion_;
    uint32_t rate_;
    bool priming_ = true;
    bool started_ = false;
    uint64_t taken_ = 0; // samples taken from the queue, dropped ones included
    size_t backlog_played_ = 0, rate_played_ = 0;
    int64_t backlog_low_ = INT64_MAX, rate_low_ = INT64_MAX;
    double integral_ = 0;
};

} // namespace orvalis
