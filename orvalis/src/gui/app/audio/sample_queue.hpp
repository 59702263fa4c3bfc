#pragma once
// The bounded queue between a bridge's capture and playback callbacks: one
// producer, one consumer, storage reserved once. Taking never waits; putting
// waits for room, but only until a deadline or until the taking end goes.
// The taking end drops what has become a backlog.
#include <algorithm>
#include <atomic>
#include <chrono>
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
    // Consumer side: drops up to n of the oldest samples.
    void drop(size_t n) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        n = std::min(n, head_.load(std::memory_order_acquire) - tail);
        if (n == 0) return;
        tail_.store(tail + n, std::memory_order_seq_cst);
        if (waiting_.load()) wake();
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

// What a bridge's playback counts as a backlog, in samples: a full queue,
// or one that never ran lower than `slack` all through a `window` of samples
// played. Dropped a whole number of `frame`s at a time, so that the channels
// stay in place.
struct BacklogLimits {
    size_t frame = 1;
    size_t slack = 0;
    size_t window = 0;
};

// The taking end: when the playback callback that holds it is released, the
// queue is closed so that the capture side never waits on it again. It keeps
// the playback live: the two streams run at one rate, so a backlog that a
// stall of the sound server left (or that the devices' clocks build up)
// would otherwise never shrink.
class SampleReceiver {
public:
    SampleReceiver(std::shared_ptr<SampleQueue> q, BacklogLimits limits) : q_(std::move(q)), limits_(limits) {}
    ~SampleReceiver() {
        if (q_) q_->close_receiver();
    }
    SampleReceiver(const SampleReceiver &) = delete;
    SampleReceiver &operator=(const SampleReceiver &) = delete;

    // Before each playback buffer: drops the backlog, oldest first. A full
    // queue goes whole, at once; else at the end of each window what stayed
    // queued all through it, when that is more than the slack.
    void begin_buffer() {
        const size_t level = q_->size();
        if (level >= q_->capacity()) {
            drop_frames(level);
            restart();
            return;
        }
        lowest_ = std::min(lowest_, level);
        if (played_ < limits_.window) return;
        if (lowest_ > limits_.slack) drop_frames(lowest_);
        restart();
    }
    std::optional<float> try_pop() {
        ++played_;
        return q_->try_pop();
    }

private:
    void drop_frames(size_t n) { q_->drop(n - n % limits_.frame); }
    void restart() {
        played_ = 0;
        lowest_ = SIZE_MAX;
    }

    std::shared_ptr<SampleQueue> q_;
    BacklogLimits limits_;
    size_t played_ = 0;
    size_t lowest_ = SIZE_MAX;
};

} // namespace orvalis
