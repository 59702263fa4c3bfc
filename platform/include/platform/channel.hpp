#pragma once
// Multi-producer channels. Senders are copyable (each copy is a producer);
// the receiver is move-only. When the last sender or the receiver goes away,
// the other side sees the disconnection. A receiver can also wait with poll()
// beside other files, through its ready descriptor.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace plat {

enum class RecvStatus { Value, Empty, Disconnected };

namespace detail {
// An eventfd rung by senders, made only for a receiver that asks for it.
class Doorbell {
public:
    Doorbell() = default;
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;
    ~Doorbell();
    // Made on first call; -1 when the system gives none.
    int fd();
    int made() const { return fd_; }
    static void ring(int fd);
    void clear();

private:
    int fd_ = -1;
};

template <class T> struct ChannelState {
    std::mutex m;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> q;
    size_t capacity = 0; // 0: unbounded
    size_t senders = 0;
    bool receiver_alive = true;
    Doorbell bell; // made and read under m
};

template <class T> struct SenderToken {
    std::shared_ptr<ChannelState<T>> s;
    explicit SenderToken(std::shared_ptr<ChannelState<T>> st) : s(std::move(st)) {
        std::lock_guard lk(s->m);
        ++s->senders;
    }
    ~SenderToken() {
        int bell = -1;
        {
            std::lock_guard lk(s->m);
            if (--s->senders == 0) bell = s->bell.made();
        }
        s->readable.notify_all();
        Doorbell::ring(bell);
    }
};
} // namespace detail

template <class T> class Receiver;

template <class T> class Sender {
public:
    Sender() = default;
    // Blocks while a bounded channel is full. False when the receiver is gone.
    bool send(T value) const {
        if (!tok_) return false;
        auto& s = *tok_->s;
        std::unique_lock lk(s.m);
        if (s.capacity) s.writable.wait(lk, [&] { return !s.receiver_alive || s.q.size() < s.capacity; });
        if (!s.receiver_alive) return false;
        s.q.push_back(std::move(value));
        const int bell = s.bell.made();
        lk.unlock();
        s.readable.notify_one();
        detail::Doorbell::ring(bell);
        return true;
    }
    // Never blocks; false when full or when the receiver is gone.
    bool try_send(T value) const {
        if (!tok_) return false;
        auto& s = *tok_->s;
        std::unique_lock lk(s.m);
        if (!s.receiver_alive || (s.capacity && s.q.size() >= s.capacity)) return false;
        s.q.push_back(std::move(value));
        const int bell = s.bell.made();
        lk.unlock();
        s.readable.notify_one();
        detail::Doorbell::ring(bell);
        return true;
    }
    bool connected() const {
        if (!tok_) return false;
        std::lock_guard lk(tok_->s->m);
        return tok_->s->receiver_alive;
    }
    bool valid() const { return tok_ != nullptr; }
    void reset() { tok_.reset(); }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s)
        : tok_(std::make_shared<detail::SenderToken<T>>(std::move(s))) {}
    // Copies share one token per original, so count a copy as a producer of its own.
    std::shared_ptr<detail::SenderToken<T>> tok_;

public:
    Sender(const Sender& o) : tok_(o.tok_ ? std::make_shared<detail::SenderToken<T>>(o.tok_->s) : nullptr) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) tok_ = o.tok_ ? std::make_shared<detail::SenderToken<T>>(o.tok_->s) : nullptr;
        return *this;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    RecvStatus try_recv(T& out) {
        if (!s_) return RecvStatus::Disconnected;
        std::unique_lock lk(s_->m);
        return pop(lk, out);
    }
    std::optional<T> try_recv() {
        T v;
        if (try_recv(v) == RecvStatus::Value) return std::optional<T>(std::move(v));
        return std::nullopt;
    }
    // Waits up to `timeout` for a value.
    template <class Rep, class Period> RecvStatus recv_timeout(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!s_) return RecvStatus::Disconnected;
        std::unique_lock lk(s_->m);
        s_->readable.wait_for(lk, timeout, [&] { return !s_->q.empty() || s_->senders == 0; });
        return pop(lk, out);
    }
    // Blocks until a value comes or every sender is gone.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lk(s_->m);
        s_->readable.wait(lk, [&] { return !s_->q.empty() || s_->senders == 0; });
        T v;
        if (pop(lk, v) == RecvStatus::Value) return std::optional<T>(std::move(v));
        return std::nullopt;
    }
    // A descriptor that poll() finds readable once a value may be waiting or
    // the last sender has gone; call clear_ready() before draining, so that a
    // value sent after the drain rings it again. -1 when none could be made.
    int ready_fd() {
        if (!s_) return -1;
        std::lock_guard lk(s_->m);
        const bool made = s_->bell.made() >= 0;
        const int fd = s_->bell.fd();
        if (!made && (!s_->q.empty() || s_->senders == 0)) detail::Doorbell::ring(fd);
        return fd;
    }
    void clear_ready() {
        if (!s_) return;
        std::lock_guard lk(s_->m);
        s_->bell.clear();
    }
    bool disconnected() const {
        if (!s_) return true;
        std::lock_guard lk(s_->m);
        return s_->q.empty() && s_->senders == 0;
    }
    bool valid() const { return s_ != nullptr; }
    void close() {
        if (!s_) return;
        {
            std::lock_guard lk(s_->m);
            s_->receiver_alive = false;
            s_->q.clear();
        }
        s_->writable.notify_all();
        s_.reset();
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    RecvStatus pop(std::unique_lock<std::mutex>& lk, T& out) {
        if (s_->q.empty()) return s_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
        out = std::move(s_->q.front());
        s_->q.pop_front();
        lk.unlock();
        s_->writable.notify_one();
        return RecvStatus::Value;
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity) {
    auto s = std::make_shared<detail::ChannelState<T>>();
    s->capacity = capacity;
    return {Sender<T>(s), Receiver<T>(s)};
}
template <class T> std::pair<Sender<T>, Receiver<T>> unbounded_channel() { return make_channel<T>(0); }
template <class T> std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
    return make_channel<T>(capacity ? capacity : 1);
}

} // namespace plat
